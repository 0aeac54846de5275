// The server's TLS stream: OpenSSL with its records in memory, in front of a Beast TCP stream.
// An answer handed to one write is encrypted whole (in 256 KiB slices) and leaves in one socket
// write per slice, and a read takes every record the socket has at once; a TLS exchange then
// costs the same asynchronous steps as a plain one, where the stock asio stream pushes each
// 16 KiB record through a write and a completion of its own. Only the session includes this.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>

#include <array>
#include <boost/asio/append.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace norrin::http {

class TlsStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  using error_code = boost::system::error_code;

  TlsStream(next_layer_type next, boost::asio::ssl::context& ctx)
      : next_(std::move(next)), io_(std::make_unique<Io>()), ssl_(SSL_new(ctx.native_handle())) {
    if (!ssl_) return;
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(OutMethod());
    if (in == nullptr || out == nullptr) {
      BIO_free(in);
      BIO_free(out);
      ssl_.reset();
      return;
    }
    BIO_set_mem_eof_return(in, -1);  // empty means "no bytes yet", not the end of the stream
    BIO_set_data(out, &io_->out);
    SSL_set_bio(ssl_.get(), in, out);  // the SSL owns both from here
    SSL_set_accept_state(ssl_.get());
  }
  TlsStream(TlsStream&&) = default;

  executor_type get_executor() { return next_.get_executor(); }
  next_layer_type& next_layer() { return next_; }
  const next_layer_type& next_layer() const { return next_; }

  template <class Token>
  auto async_handshake(boost::asio::ssl::stream_base::handshake_type, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code)>(HandshakeOp{this, Step::kStart, {}},
                                                               token, next_);
  }

  // Reads into the first buffer of the sequence (the session hands it one).
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, size_t)>(
        ReadOp{this, *boost::asio::buffer_sequence_begin(buffers)}, token, next_);
  }

  // Encrypts up to kSliceBytes of the buffers and writes the records in one go.
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    error_code ec;
    const size_t taken = EncryptSlice(buffers, ec);
    return boost::asio::async_compose<Token, void(error_code, size_t)>(WriteOp{this, taken, ec},
                                                                       token, next_);
  }

  // Encrypts all of buffers (at most kSliceBytes) and hands the records to the socket at once, as
  // the plain stream writes a small answer: no asynchronous write, whose completion would send the
  // thread through the scheduler once more before it reads the next request. False when the
  // socket took only part; async_flush then sends the rest.
  template <class ConstBuffers>
  bool WriteNow(const ConstBuffers& buffers, error_code& ec) {
    if (EncryptSlice(buffers, ec) != boost::asio::buffer_size(buffers) || ec) {
      if (!ec) ec = boost::asio::error::message_size;
      return true;
    }
    std::string& out = io_->out;
    const int fd = next_.socket().native_handle();
    size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        ec = error_code(n < 0 ? errno : EPIPE, boost::system::system_category());
        return true;
      }
    }
    if (sent == out.size()) {
      Sent();
      return true;
    }
    out.erase(0, sent);
    return false;
  }

  // Writes the records still held (after a WriteNow the socket did not take whole).
  template <class Token>
  auto async_flush(Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, size_t)>(WriteOp{this, 0, {}}, token,
                                                                       next_);
  }

  // Sends close_notify; the peer's own is not waited for.
  template <class Token>
  auto async_shutdown(Token&& token) {
    return boost::asio::async_compose<Token, void(error_code)>(ShutdownOp{this}, token, next_);
  }

  // The plaintext one write_some encrypts at most, so the ciphertext held for a large answer
  // stays bounded while it still leaves in few, large writes.
  static constexpr size_t kSliceBytes = 256u << 10;

 private:
  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  // The most plaintext one TLS record carries.
  static constexpr size_t kRecordBytes = 16384;

  // Encrypts up to kSliceBytes of the buffers into the output records; the plaintext taken.
  template <class ConstBuffers>
  size_t EncryptSlice(const ConstBuffers& buffers, error_code& ec) {
    size_t taken = 0;
    // Pieces shorter than a record (an answer's head, a small body) are gathered into one, so a
    // small answer is one record and a large one starts with a full record, not one per piece.
    std::string& stage = io_->stage;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && taken < kSliceBytes && !ec; ++it) {
      const boost::asio::const_buffer b(*it);
      const char* p = static_cast<const char*>(b.data());
      size_t n = std::min(b.size(), kSliceBytes - taken);
      while (n > 0 && !ec) {
        if (stage.empty() && n >= kRecordBytes) {
          if (!Encrypt(p, n)) ec = TakeError();
          taken += n;
          break;
        }
        const size_t m = std::min(n, kRecordBytes - stage.size());
        stage.append(p, m);
        p += m;
        n -= m;
        taken += m;
        if (stage.size() == kRecordBytes) ec = EncryptStage();
      }
    }
    if (!ec && !stage.empty()) ec = EncryptStage();
    stage.clear();
    return taken;
  }

  error_code EncryptStage() {
    const bool ok = Encrypt(io_->stage.data(), io_->stage.size());
    io_->stage.clear();
    return ok ? error_code() : TakeError();
  }

  bool Encrypt(const void* data, size_t n) {
    size_t written = 0;
    return ssl_ && SSL_write_ex(ssl_.get(), data, n, &written) == 1 && written == n;
  }

  // The error of the last failed OpenSSL call; the queue is left empty for the next one.
  static error_code TakeError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return boost::asio::ssl::error::stream_truncated;
    return error_code(static_cast<int>(e), boost::asio::error::get_ssl_category());
  }

  // Records made by OpenSSL and not yet on the socket.
  size_t Pending() const { return io_->out.size(); }
  // After a write: drops what was sent, and a buffer grown by a large answer with it.
  void Sent() {
    if (io_->out.capacity() > kKeepBufferBytes) {
      std::string().swap(io_->out);
    } else {
      io_->out.clear();
    }
  }
  static constexpr size_t kKeepBufferBytes = 64u << 10;

  // The output BIO: OpenSSL's records are appended to a string, which one socket write sends.
  static BIO_METHOD* OutMethod() {
    static BIO_METHOD* const method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "norrin-tls-out");
      BIO_meth_set_write_ex(m, [](BIO* b, const char* data, size_t n, size_t* written) -> int {
        static_cast<std::string*>(BIO_get_data(b))->append(data, n);
        *written = n;
        return 1;
      });
      BIO_meth_set_ctrl(m, [](BIO* b, int cmd, long, void*) -> long {
        switch (cmd) {
          case BIO_CTRL_FLUSH:
            return 1;
          case BIO_CTRL_WPENDING:
          case BIO_CTRL_PENDING:
            return static_cast<long>(static_cast<std::string*>(BIO_get_data(b))->size());
          default:
            return 0;
        }
      });
      BIO_meth_set_create(m, [](BIO* b) -> int {
        BIO_set_init(b, 1);
        return 1;
      });
      return m;
    }();
    return method;
  }

  // Completes the operation; through the executor when it has not waited for anything yet, so
  // the caller is never resumed inside its own initiating call.
  template <class Self, class... Args>
  static void Finish(Self& self, bool waited, Args... args) {
    if (waited) return self.complete(args...);
    boost::asio::post(boost::asio::append(std::move(self), Done{}, args...));
  }
  struct Done {};

  // Writes every pending record to the socket, then calls self(ec).
  template <class Self>
  void Flush(Self& self) {
    boost::asio::async_write(
        next_, boost::asio::buffer(io_->out),
        [](const error_code& ec, size_t) -> size_t { return ec ? 0 : kSliceBytes * 2; },
        std::move(self));
  }
  // Reads what the socket has into the input BIO; then calls self(ec, n).
  template <class Self>
  void Fill(Self& self) {
    next_.async_read_some(boost::asio::buffer(io_->in), std::move(self));
  }
  bool Feed(size_t n) {
    return BIO_write(SSL_get_rbio(ssl_.get()), io_->in.data(), static_cast<int>(n)) ==
           static_cast<int>(n);
  }

  enum class Step { kStart, kFlushed, kFilled };

  struct HandshakeOp {
    TlsStream* s;
    Step step = Step::kStart;
    template <class Self>
    void operator()(Self& self, Done, error_code ec) {
      self.complete(ec);
    }
    template <class Self>
    void operator()(Self& self, error_code ec = {}, size_t n = 0) {
      const bool waited = step != Step::kStart;
      if (!s->ssl_) return Finish(self, waited, error_code(boost::asio::error::no_memory));
      if (ec) return self.complete(ec);
      if (step == Step::kFlushed) {
        s->Sent();
        if (failed_) return self.complete(failed_);
      }
      if (step == Step::kFilled && !s->Feed(n)) {
        return self.complete(error_code(boost::asio::error::no_memory));
      }
      const int r = SSL_do_handshake(s->ssl_.get());
      const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(s->ssl_.get(), r);
      // The handshake's own records (and at the end the session tickets) go out first; so does
      // an alert that explains a failure.
      if (s->Pending() > 0) {
        if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ) {
          failed_ = TakeError();
        }
        step = Step::kFlushed;
        return s->Flush(self);
      }
      if (err == SSL_ERROR_NONE) return Finish(self, waited, error_code());
      if (err == SSL_ERROR_WANT_READ) {
        step = Step::kFilled;
        return s->Fill(self);
      }
      return Finish(self, waited, TakeError());
    }
    error_code failed_;
  };

  struct ReadOp {
    TlsStream* s;
    boost::asio::mutable_buffer buf;
    Step step = Step::kStart;
    template <class Self>
    void operator()(Self& self, Done, error_code ec, size_t n) {
      self.complete(ec, n);
    }
    template <class Self>
    void operator()(Self& self, error_code ec = {}, size_t n = 0) {
      const bool waited = step != Step::kStart;
      if (!s->ssl_)
        return Finish(self, waited, error_code(boost::asio::error::no_memory), size_t{0});
      if (ec) return self.complete(ec, 0);
      if (step == Step::kFlushed) s->Sent();
      if (step == Step::kFilled && !s->Feed(n)) {
        return self.complete(error_code(boost::asio::error::no_memory), 0);
      }
      // Nothing held in TLS or the input BIO (the usual state between requests): a read could
      // only fail and set an error to clear, so the socket is read at once.
      if (step == Step::kStart && buf.size() > 0 && SSL_has_pending(s->ssl_.get()) == 0 &&
          BIO_ctrl_pending(SSL_get_rbio(s->ssl_.get())) == 0 && s->Pending() == 0) {
        step = Step::kFilled;
        return s->Fill(self);
      }
      size_t got = 0;
      const int r = buf.size() == 0 ? 1 : SSL_read_ex(s->ssl_.get(), buf.data(), buf.size(), &got);
      if (r == 1) return Finish(self, waited, error_code(), got);
      const int err = SSL_get_error(s->ssl_.get(), r);
      if (err == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return Finish(self, waited, error_code(boost::asio::error::eof), size_t{0});
      }
      // Records that reading made (the answer to a key update) go out before waiting for more.
      if (s->Pending() > 0 && err == SSL_ERROR_WANT_READ) {
        step = Step::kFlushed;
        return s->Flush(self);
      }
      if (err == SSL_ERROR_WANT_READ) {
        step = Step::kFilled;
        return s->Fill(self);
      }
      return Finish(self, waited, TakeError(), size_t{0});
    }
  };

  struct WriteOp {
    TlsStream* s;
    size_t taken;
    error_code failed;
    bool started = false;
    template <class Self>
    void operator()(Self& self, Done, error_code ec, size_t n) {
      self.complete(ec, n);
    }
    template <class Self>
    void operator()(Self& self, error_code ec = {}, size_t = 0) {
      if (!started) {
        started = true;
        if (failed) return Finish(self, false, failed, size_t{0});
        if (s->Pending() == 0) return Finish(self, false, error_code(), taken);
        return s->Flush(self);
      }
      if (ec) return self.complete(ec, 0);
      s->Sent();
      self.complete(error_code(), taken);
    }
  };

  struct ShutdownOp {
    TlsStream* s;
    bool started = false;
    template <class Self>
    void operator()(Self& self, Done, error_code ec) {
      self.complete(ec);
    }
    template <class Self>
    void operator()(Self& self, error_code ec = {}, size_t = 0) {
      if (!started) {
        started = true;
        if (s->ssl_) {
          (void)SSL_shutdown(s->ssl_.get());
          ERR_clear_error();
        }
        if (s->Pending() > 0) return s->Flush(self);
        return Finish(self, false, error_code());
      }
      if (!ec) s->Sent();
      self.complete(ec);
    }
  };

  struct Io {
    std::array<char, 64u << 10> in;  // socket bytes on their way into OpenSSL; one read's worth
    std::string out;                 // records on their way to the socket
    std::string stage;               // small pieces gathered into one record
  };

  next_layer_type next_;
  std::unique_ptr<Io> io_;  // on the heap: the output BIO points into it, and the stream moves
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace norrin::http
