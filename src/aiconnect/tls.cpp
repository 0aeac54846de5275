#include "aiconnect/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "aiconnect/profile.h"
#include "core/strings.h"

namespace norrin::aiconnect {
namespace {

using Clock = std::chrono::steady_clock;

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using NamePtr = std::unique_ptr<X509_NAME, Free<X509_NAME, X509_NAME_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION, X509_EXTENSION_free>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Free<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Free<SSL, SSL_free>>;

std::string OpenSSLError(std::string_view what) {
  std::string msg(what);
  if (unsigned long e = ERR_get_error(); e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    msg += ": ";
    msg += buf;
  }
  ERR_clear_error();
  return msg;
}

std::string ToPEM(int (*write)(BIO*, void*), void* obj) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), obj) != 1) return {};
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

X509Ptr ParseDER(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes after the certificate make it something else.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) cert.reset();
  return cert;
}

std::string ToDER(X509* cert) {
  const int len = i2d_X509(cert, nullptr);
  if (len <= 0) return {};
  std::string der(static_cast<size_t>(len), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &p);
  return der;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
}

// Waits until fd is ready for reading or writing; false once the deadline has passed.
bool WaitFor(int fd, bool for_write, Clock::time_point deadline) {
  for (;;) {
    const int ms = RemainingMs(deadline);
    if (ms == 0) return false;
    pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // let the next call report the error
  }
}

// The client's socket as OpenSSL reads and writes it. Writes are sends with MSG_NOSIGNAL: a write
// to a connection the server has closed must come back as an error, not end the program with
// SIGPIPE, for the client is a library and nr keeps the default disposition. (Blocking the signal
// around each call instead cost four system calls per request. macOS sets SO_NOSIGPIPE on the
// socket.)
struct Socket {
  int fd = -1;
  bool eof = false;
  bool dont_wait = false;  // reads must not wait (the socket blocks once the handshake is done)
};

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nr-socket");
    BIO_meth_set_write_ex(m, [](BIO* b, const char* data, size_t n, size_t* done) -> int {
      BIO_clear_retry_flags(b);
      const int fd = static_cast<Socket*>(BIO_get_data(b))->fd;
      for (;;) {
        const ssize_t r = ::send(fd, data, n, kSendFlags);
        if (r >= 0) {
          *done = static_cast<size_t>(r);
          return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
        return 0;
      }
    });
    BIO_meth_set_read_ex(m, [](BIO* b, char* data, size_t n, size_t* done) -> int {
      BIO_clear_retry_flags(b);
      Socket* sock = static_cast<Socket*>(BIO_get_data(b));
      for (;;) {
        const ssize_t r = ::recv(sock->fd, data, n, sock->dont_wait ? MSG_DONTWAIT : 0);
        if (r > 0) {
          *done = static_cast<size_t>(r);
          return 1;
        }
        if (r == 0) {
          sock->eof = true;
          return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
        return 0;
      }
    });
    BIO_meth_set_ctrl(m, [](BIO* b, int cmd, long, void* ptr) -> long {
      const Socket* sock = static_cast<Socket*>(BIO_get_data(b));
      switch (cmd) {
        case BIO_CTRL_FLUSH:
          return 1;
        case BIO_CTRL_EOF:
          return sock->eof ? 1 : 0;
        case BIO_C_GET_FD:
          if (ptr != nullptr) *static_cast<int*>(ptr) = sock->fd;
          return sock->fd;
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

// How long one read or write on a connected socket waits before the deadline is looked at.
constexpr suseconds_t kBlockSliceMicros = 20'000;

constexpr const char* kGroups = "X25519:P-256:P-384:P-521";

// An answer's header, and a chunked body's trailer, may not be longer.
constexpr size_t kMaxHeader = 64u << 10;

const core::Error kTimeout{"本机服务响应超时"};
const core::Error kBrokenAnswer{"本机服务响应无效"};
const core::Error kClosed{"本机服务连接中断"};

class transportImpl final : public Transport {
 public:
  transportImpl(uint16_t port, std::string pinned, CtxPtr ctx)
      : port_(port), pinned_(std::move(pinned)), ctx_(std::move(ctx)) {}
  ~transportImpl() override { CloseIdle(); }

  core::Result<ClientResponse> Do(const ClientRequest& req, const RequestLimits& limits) override {
    const auto deadline = Clock::now() + limits.timeout;
    const bool reused = ssl_ && StillOpen();
    if (!reused) {
      Drop();
      TRY_STATUS(Connect(deadline));
    }
    bool got_bytes = false;
    auto answer = Exchange(req, limits, deadline, got_bytes);
    // A kept connection the server closed just as it was reused: the request never arrived, and a
    // read may safely go again on a fresh connection.
    const bool idempotent = req.method == "GET" || req.method == "HEAD";
    if (!answer && reused && !got_bytes && idempotent && Clock::now() < deadline) {
      Drop();
      TRY_STATUS(Connect(deadline));
      answer = Exchange(req, limits, deadline, got_bytes);
    }
    if (!answer) {
      Drop();
    } else if (!keep_alive_) {
      CloseIdle();
    }
    return answer;
  }

  void CloseIdle() override {
    if (ssl_) SSL_shutdown(ssl_.get());  // best effort close_notify; waits one slice at most
    Drop();
  }

 private:
  // Closes without close_notify. After a failed or abandoned request the server must see the
  // connection end at once, and a bare close is what it watches for while a handler runs.
  void Drop() {
    ssl_.reset();
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    in_.clear();
  }

  // A kept connection is usable when nothing but TLS housekeeping (session tickets) has arrived
  // on it since the last answer.
  bool StillOpen() {
    pollfd p{fd_, POLLIN, 0};
    if (SSL_has_pending(ssl_.get()) == 0 && ::poll(&p, 1, 0) <= 0) return true;
    char byte;
    sock_.dont_wait = true;
    const int n = SSL_read(ssl_.get(), &byte, 1);
    sock_.dont_wait = false;
    if (n > 0) return false;  // stray data: the connection is out of step
    const int err = SSL_get_error(ssl_.get(), n);
    ERR_clear_error();
    return err == SSL_ERROR_WANT_READ;
  }

  core::Status Connect(Clock::time_point deadline) {
#if defined(__APPLE__)
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ >= 0) {
      ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
#else
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#endif
    if (fd_ < 0) return core::Err(core::Error(std::string("连接本机服务失败: ") + std::strerror(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (errno != EINPROGRESS) return Fail(std::string("连接本机服务失败: ") + std::strerror(errno));
      if (!WaitFor(fd_, true, deadline)) return Fail(kTimeout);
      int so_error = 0;
      socklen_t len = sizeof so_error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
      if (so_error != 0) return Fail(std::string("连接本机服务失败: ") + std::strerror(so_error));
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#if defined(__APPLE__)
    ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif

    ssl_.reset(SSL_new(ctx_.get()));
    sock_ = Socket{fd_, false};
    BIO* bio = ssl_ ? BIO_new(SocketMethod()) : nullptr;
    if (bio == nullptr) return Fail(OpenSSLError("TLS 初始化失败"));
    BIO_set_data(bio, &sock_);
    SSL_set_bio(ssl_.get(), bio, bio);  // the SSL owns it; the socket stays this object's
    for (;;) {
      const int r = SSL_connect(ssl_.get());
      if (r == 1) break;
      const int err = SSL_get_error(ssl_.get(), r);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_WRITE, deadline)) return Fail(kTimeout);
        continue;
      }
      const long verify = SSL_get_verify_result(ssl_.get());
      if (verify != X509_V_OK) {
        ERR_clear_error();
        return Fail(std::string("本机服务证书校验失败: ") + X509_verify_cert_error_string(verify));
      }
      return Fail(OpenSSLError("TLS 握手失败"));
    }
    // The chain check accepted the certificate; it must also be the profile's very certificate.
    X509Ptr peer(SSL_get1_peer_certificate(ssl_.get()));
    if (!peer || ToDER(peer.get()) != pinned_) return Fail("本机服务证书校验失败: 证书与连接文件不符");
    // From here the socket blocks for at most a short slice per call: the read that waits for an
    // answer is then one system call instead of a poll and a read. A call that runs out of its
    // slice reports "try again", and the deadline is then waited for with poll as before.
    const timeval slice{0, kBlockSliceMicros};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice) != 0 ||
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      return Fail(std::string("连接本机服务失败: ") + std::strerror(errno));
    }
    keep_alive_ = true;
    return core::Ok();
  }

  core::Status Fail(const core::Error& e) {
    Drop();
    return core::Err(e);
  }
  core::Status Fail(std::string msg) { return Fail(core::Error(std::move(msg))); }

  core::Status WriteAll(std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
      const int n = SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size()));
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      const int err = SSL_get_error(ssl_.get(), n);
      ERR_clear_error();
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_WRITE, deadline)) return core::Err(kTimeout);
        continue;
      }
      return core::Err(kClosed);
    }
    return core::Ok();
  }

  // Appends what arrives to in_; Err(kClosed) at the end of the stream.
  core::Status Fill(Clock::time_point deadline) {
    char buf[16384];
    for (;;) {
      const int n = SSL_read(ssl_.get(), buf, sizeof buf);
      if (n > 0) {
        in_.append(buf, static_cast<size_t>(n));
        return core::Ok();
      }
      const int err = SSL_get_error(ssl_.get(), n);
      ERR_clear_error();
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_WRITE, deadline)) return core::Err(kTimeout);
        continue;
      }
      return core::Err(kClosed);
    }
  }

  core::Result<ClientResponse> Exchange(const ClientRequest& req, const RequestLimits& limits,
                                        Clock::time_point deadline, bool& got_bytes) {
    std::string wire;
    wire.reserve(256 + req.body.size());
    wire += req.method + " " + req.target + " HTTP/1.1\r\n";
    bool has_host = false;
    for (const auto& h : req.headers) has_host = has_host || core::EqualFoldASCII(h.first, "Host");
    if (!has_host) wire += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    for (const auto& [k, v] : req.headers) {
      // A header value with a line break would let a caller smuggle a second request.
      if (k.find_first_of("\r\n:") != std::string::npos ||
          v.find_first_of("\r\n") != std::string::npos) {
        return core::Err(core::Error("请求头无效"));
      }
      wire += k + ": " + v + "\r\n";
    }
    if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
      wire += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
    }
    wire += "\r\n";
    wire += req.body;
    if (auto sent = WriteAll(wire, deadline); !sent) {
      // A server that refuses a body early answers and closes while the rest is on its way: its
      // answer is still there to read.
      if (sent.error().message() != kClosed.message()) return core::Err(sent.error());
      auto early = ReadAnswer(req.method == "HEAD", limits, deadline, got_bytes);
      if (!early) return core::Err(kClosed);
      keep_alive_ = false;
      return early;
    }

    for (;;) {
      auto answer = ReadAnswer(req.method == "HEAD", limits, deadline, got_bytes);
      if (!answer) return answer;
      if (answer->status >= 100 && answer->status < 200) continue;  // 100 Continue and friends
      return answer;
    }
  }

  core::Result<ClientResponse> ReadAnswer(bool head, const RequestLimits& limits,
                                          Clock::time_point deadline, bool& got_bytes) {
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (in_.size() > kMaxHeader) return core::Err(kBrokenAnswer);
      TRY_STATUS(Fill(deadline));
      got_bytes = true;
    }
    got_bytes = true;
    std::string_view head_text(in_.data(), end);
    ClientResponse resp;
    bool http11 = false;
    {
      const size_t eol = head_text.find("\r\n");
      std::string_view status_line = head_text.substr(0, eol);
      if (status_line.starts_with("HTTP/1.1 ")) {
        http11 = true;
      } else if (!status_line.starts_with("HTTP/1.0 ")) {
        return core::Err(kBrokenAnswer);
      }
      std::string_view code = status_line.substr(9, 3);
      auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), resp.status);
      if (ec != std::errc() || p != code.data() + 3 || resp.status < 100) {
        return core::Err(kBrokenAnswer);
      }
      size_t pos = eol == std::string_view::npos ? head_text.size() : eol + 2;
      while (pos < head_text.size()) {
        size_t next = head_text.find("\r\n", pos);
        if (next == std::string_view::npos) next = head_text.size();
        std::string_view line = head_text.substr(pos, next - pos);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return core::Err(kBrokenAnswer);
        resp.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(core::TrimSpace(line.substr(colon + 1))));
        pos = next + 2;
      }
    }
    in_.erase(0, end + 4);

    const std::string connection = core::ToLowerASCII(resp.Header("Connection"));
    keep_alive_ = http11 ? connection != "close" : connection == "keep-alive";
    if (head || resp.status < 200 || resp.status == 204 || resp.status == 304) return resp;

    if (core::EqualFoldASCII(resp.Header("Transfer-Encoding"), "chunked")) {
      TRY_STATUS(ReadChunked(resp.body, limits.max_body_bytes, deadline));
      return resp;
    }
    if (std::string_view cl = resp.Header("Content-Length"); !cl.empty()) {
      uint64_t length = 0;
      auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), length);
      if (ec != std::errc() || p != cl.data() + cl.size()) return core::Err(kBrokenAnswer);
      if (length > limits.max_body_bytes) return core::Err(core::Error("本机服务响应过大"));
      while (in_.size() < length) TRY_STATUS(Fill(deadline));
      resp.body = in_.substr(0, length);
      in_.erase(0, length);
      return resp;
    }
    // No length: the body runs to the end of the connection.
    keep_alive_ = false;
    for (;;) {
      if (in_.size() > limits.max_body_bytes) return core::Err(core::Error("本机服务响应过大"));
      if (!Fill(deadline)) break;
    }
    resp.body = std::move(in_);
    in_.clear();
    return resp;
  }

  core::Status ReadChunked(std::string& body, size_t max_body, Clock::time_point deadline) {
    for (;;) {
      size_t eol;
      while ((eol = in_.find("\r\n")) == std::string::npos) {
        if (in_.size() > 4096) return core::Err(kBrokenAnswer);
        TRY_STATUS(Fill(deadline));
      }
      std::string_view size_text(in_.data(), eol);
      size_text = size_text.substr(0, size_text.find(';'));
      uint64_t size = 0;
      auto [p, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
      if (ec != std::errc() || size_text.empty()) return core::Err(kBrokenAnswer);
      in_.erase(0, eol + 2);
      if (size == 0) {
        // Trailer lines up to the empty line.
        for (;;) {
          while ((eol = in_.find("\r\n")) == std::string::npos) {
            if (in_.size() > kMaxHeader) return core::Err(kBrokenAnswer);
            TRY_STATUS(Fill(deadline));
          }
          const bool last = eol == 0;
          in_.erase(0, eol + 2);
          if (last) return core::Ok();
        }
      }
      // Compared this way round, a size near the top of the range cannot wrap the sum.
      if (size > max_body || body.size() > max_body - size) {
        return core::Err(core::Error("本机服务响应过大"));
      }
      while (in_.size() < size + 2) TRY_STATUS(Fill(deadline));
      if (in_.compare(size, 2, "\r\n") != 0) return core::Err(kBrokenAnswer);
      body.append(in_, 0, size);
      in_.erase(0, size + 2);
    }
  }

  uint16_t port_;
  std::string pinned_;
  CtxPtr ctx_;
  int fd_ = -1;
  SslPtr ssl_;
  Socket sock_;  // what ssl_'s BIO reads and writes
  std::string in_;
  bool keep_alive_ = false;
};

}  // namespace

std::string_view ClientResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (core::EqualFoldASCII(k, name)) return v;
  }
  return {};
}

core::Result<Identity> NewIdentity() {
  PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return core::Err(core::Error(OpenSSLError("生成密钥失败")));

  // One reading of the clock for the serial and the validity.
  const auto now = std::chrono::system_clock::now();
  const int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  tm.tm_year += 1;  // one calendar year later (29 February rolls over to 1 March)
  const time_t year_later = timegm(&tm);

  X509Ptr cert(X509_new());
  NamePtr empty(X509_NAME_new());
  const bool built =
      cert && empty && X509_set_version(cert.get(), 2) == 1 &&
      ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), nanos) == 1 &&
      ASN1_TIME_set(X509_getm_notBefore(cert.get()), secs - 60) != nullptr &&
      ASN1_TIME_set(X509_getm_notAfter(cert.get()), year_later) != nullptr &&
      X509_set_subject_name(cert.get(), empty.get()) == 1 &&
      X509_set_issuer_name(cert.get(), empty.get()) == 1 &&
      X509_set_pubkey(cert.get(), key.get()) == 1 &&
      // With an empty subject the alternative name carries the identity, so it is critical.
      AddExtension(cert.get(), NID_subject_alt_name, "critical,IP:127.0.0.1") &&
      AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
      AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
      X509_sign(cert.get(), key.get(), nullptr) > 0;  // Ed25519 signs without a digest
  if (!built) return core::Err(core::Error(OpenSSLError("生成证书失败")));

  Identity id;
  id.cert_der = ToDER(cert.get());
  id.cert_pem = ToPEM([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); },
                      cert.get());
  id.key_pem = ToPEM(
      [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr,
                                        nullptr);
      },
      key.get());
  if (id.cert_der.empty() || id.cert_pem.empty() || id.key_pem.empty()) {
    return core::Err(core::Error(OpenSSLError("生成证书失败")));
  }
  return id;
}

core::Result<std::unique_ptr<Transport>> Transport::New(std::string_view address,
                                                        std::string_view cert_der) {
  X509Ptr cert = ParseDER(cert_der);
  if (!cert) {
    ERR_clear_error();
    return core::Err(core::Error(std::string(kMsgBadCert)));
  }
  if (!ValidAddress(address)) return core::Err(core::Error(std::string(kMsgBadAddress)));
  const std::string_view port_text = address.substr(address.rfind(':') + 1);
  unsigned port = 0;
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);

  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return core::Err(core::Error(OpenSSLError("TLS 初始化失败")));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  // One read takes what the socket has, not a record's header and then its body apart.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  // The usual preference, whatever the system's TLS policy lists first: X25519 costs a fraction
  // of a generic-curve key share, and it is what the handshake's first flight carries.
  if (SSL_CTX_set1_groups_list(ctx.get(), kGroups) != 1) {
    return core::Err(core::Error(OpenSSLError("TLS 初始化失败")));
  }
  // The one trust anchor: no system roots are ever loaded into this context.
  X509_STORE* store = X509_STORE_new();
  if (!store || X509_STORE_add_cert(store, cert.get()) != 1) {
    X509_STORE_free(store);
    return core::Err(core::Error(OpenSSLError("TLS 初始化失败")));
  }
  SSL_CTX_set_cert_store(ctx.get(), store);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set1_ip_asc(param, "127.0.0.1");
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // The pinned certificate is a complete chain by itself, even if it names another issuer.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  return std::unique_ptr<Transport>(
      new transportImpl(static_cast<uint16_t>(port), ToDER(cert.get()), std::move(ctx)));
}

}  // namespace norrin::aiconnect
