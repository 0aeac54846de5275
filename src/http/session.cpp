#include "http/session.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>

#include "core/strings.h"
#include "http/envelope.h"
#include "http/target.h"
#include "http/tls_stream.h"

namespace norrin::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr size_t kReadChunk = 16u << 10;
// After an error answer the rest of the request is read and dropped for a moment, so that closing
// does not reset the connection before the client has read the answer.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr size_t kLingerBytes = 4u << 20;

template <class Stream>
constexpr bool kIsTLS = !std::is_same_v<Stream, beast::tcp_stream>;

bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The Date field, formatted once a second per thread (the clock read is no system call).
std::string_view DateField() {
  thread_local std::time_t cached_second = 0;
  thread_local char text[64];
  thread_local size_t size = 0;
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached_second = now;
  }
  return {text, size};
}

// Status line and fields of an answer, in one buffer, so the whole answer leaves in one write.
std::string SerializeHead(const Response& res, unsigned version, size_t body_size,
                          bool keep_alive) {
  std::string out;
  out.reserve(320 + res.headers.size() * 48);
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(res.status);
  out += ' ';
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(res.status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (const auto& [name, value] : res.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // Sent with every answer: no content sniffing, no framing by other pages, no full address in
  // the Referer of links leaving this site.
  out +=
      "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
      "Referrer-Policy: same-origin\r\nDate: ";
  out += DateField();
  out += "\r\n";
  if (!StatusHasNoBody(res.status)) {
    out += "Content-Length: ";
    out += std::to_string(body_size);
    out += "\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

template <class Stream>
asio::awaitable<error_code> WriteResponse(Stream& stream, const Response& res, unsigned version,
                                          bool head, bool keep_alive) {
  const std::string_view body = StatusHasNoBody(res.status) ? std::string_view() : res.Body();
  const std::string head_text = SerializeHead(res, version, body.size(), keep_alive);
  std::array<asio::const_buffer, 2> buffers{
      asio::buffer(head_text),
      head ? asio::const_buffer() : asio::const_buffer(body.data(), body.size())};
  if constexpr (kIsTLS<Stream>) {
    if (asio::buffer_size(buffers) <= TlsStream::kSliceBytes) {
      error_code ec;
      if (stream.WriteNow(buffers, ec)) co_return ec;
      auto [fec, n] = co_await stream.async_flush(kTuple);
      co_return fec;
    }
    // The whole answer in one call (not asio's 64 KiB steps): the stream encrypts it in large
    // slices, each leaving in one socket write.
    auto whole = [](const error_code& ec, size_t) -> size_t { return ec ? 0 : SIZE_MAX; };
    auto [ec, n] = co_await asio::async_write(stream, buffers, whole, kTuple);
    co_return ec;
  } else {
    // Most answers fit the socket's send buffer at once. Written here (the socket does not
    // block, see Serve), they need no asynchronous write, whose completion would send the
    // thread through the reactor once more before it reads the next request.
    error_code ec;
    const size_t written = stream.socket().write_some(buffers, ec);
    if (!ec && written == asio::buffer_size(buffers)) co_return ec;
    if (ec && ec != asio::error::would_block) co_return ec;
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    rest.consume(written);
    auto [rec, n] = co_await asio::async_write(stream, rest, kTuple);
    co_return rec;
  }
}

Response FailureAnswer(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::kHeaderTooLarge:
      return Envelope(431, 43101, "请求头过大");
    case ReadFailure::kBodyTooLarge:
      return Envelope(413, 41301, "请求体过大");
    case ReadFailure::kCodingUnsupported:
      return Envelope(501, 50101, "不支持的传输编码");
    case ReadFailure::kBusy:
      return Envelope(503, 50301, "服务器繁忙，请稍后重试");
    case ReadFailure::kNone:
    case ReadFailure::kMalformed:
      break;
  }
  return Envelope(400, 40001, "请求格式错误");
}

// Sends an error answer before closing, then drains what the client still sends for a moment.
template <class Stream>
asio::awaitable<void> AnswerAndLinger(Stream& stream, beast::flat_buffer& buffer, Response res) {
  const error_code ec = co_await WriteResponse(stream, res, 11, false, false);
  if (ec) co_return;
  auto& lowest = beast::get_lowest_layer(stream);
  if constexpr (!kIsTLS<Stream>) {
    error_code sec;
    lowest.socket().shutdown(tcp::socket::shutdown_send, sec);
  }
  lowest.expires_after(kLingerTime);
  size_t drained = 0;
  while (drained < kLingerBytes) {
    buffer.clear();
    auto [rec, n] = co_await stream.async_read_some(buffer.prepare(64 * 1024), kTuple);
    if (rec) break;
    drained += n;
  }
  lowest.expires_never();
}

// Runs a response's after_send hook when the request's turn ends, however it ends.
struct AfterSend {
  std::function<void()> hook;
  ~AfterSend() {
    if (!hook) return;
    try {
      hook();
    } catch (...) {
    }
  }
};

std::string_view Unread(const beast::flat_buffer& buffer) {
  const auto data = buffer.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

void SetDeadline(Conn& conn, std::chrono::milliseconds limit) {
  conn.deadline.store(
      limit.count() > 0 ? SteadyNanos() + std::chrono::nanoseconds(limit).count() : 0,
      std::memory_order_relaxed);
}

// Runs the handler; once it has run for a while the reaper watches the socket, and a client that
// went away (EOF, reset) cancels the request's context.
template <class Stream>
asio::awaitable<Response> Handle(SessionHost& host, Conn& conn, Stream& stream, Request& req) {
  auto& lowest = beast::get_lowest_layer(stream);
  const bool watch = host.Options().client_watch_delay.count() >= 0;
  {
    std::lock_guard lk(conn.mu);
    conn.ctx = req.ctx;
    conn.in_handler = true;
  }
  if (watch) conn.handler_since.store(SteadyNanos(), std::memory_order_relaxed);
  conn.Enter(Conn::Step::kHandling);
  Response res = host.Call(req);
  conn.Enter(Conn::Step::kAnswering);
  conn.handler_since.store(0, std::memory_order_relaxed);
  bool waiting = false;
  {
    std::lock_guard lk(conn.mu);
    conn.in_handler = false;
    conn.ctx = nullptr;
    conn.watch_started = false;
    waiting = conn.watching;
    if (waiting) {
      error_code ec;
      lowest.socket().cancel(ec);
    }
  }
  // Let the cancelled wait finish before the socket is read again.
  while (waiting) {
    asio::steady_timer tick(conn.strand, std::chrono::milliseconds(0));
    co_await tick.async_wait(kTuple);
    std::lock_guard lk(conn.mu);
    waiting = conn.watching;
  }
  co_return res;
}

template <class Stream>
void InstallWatch(Conn& conn, Stream& stream, asio::io_context& ioc) {
  auto& lowest = beast::get_lowest_layer(stream);
  // Runs under conn.mu (see Conn::MaybeWatch); completes on the plain io context of the
  // connection's lane, because the strand is busy with the handler.
  conn.start_watch = [&conn, &lowest, &ioc] {
    auto on_ready = [&conn, &lowest](const error_code& wec) {
      std::lock_guard lk(conn.mu);
      conn.watching = false;
      if (!conn.in_handler || wec == asio::error::operation_aborted || !conn.ctx) return;
      if (wec) {
        conn.ctx->Cancel();
        return;
      }
      char byte;
      const ssize_t n = ::recv(lowest.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      // 0 is an orderly close; data is a pipelined request, so the client is still there.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        conn.ctx->Cancel();
      }
    };
    lowest.socket().async_wait(tcp::socket::wait_read,
                               asio::bind_executor(ioc.get_executor(), on_ready));
  };
}

template <class Stream>
asio::awaitable<void> Serve(SessionHost& host, std::shared_ptr<Conn> conn, Stream stream) {
  const ServerOptions& opts = host.Options();
  auto& lowest = beast::get_lowest_layer(stream);
  conn->close = [&lowest] {
    error_code ec;
    lowest.socket().shutdown(tcp::socket::shutdown_both, ec);
    lowest.close();
  };
  InstallWatch(*conn, stream, conn->strand.get_inner_executor().context());
  if constexpr (!kIsTLS<Stream>) {
    // Writes on this thread return at once instead of waiting for a full send buffer to drain.
    error_code nbec;
    lowest.socket().non_blocking(true, nbec);
  }
  error_code peer_ec;
  const auto peer = lowest.socket().remote_endpoint(peer_ec);
  const std::string remote_addr = peer_ec ? std::string() : peer.address().to_string();
  beast::flat_buffer buffer;
  bool handshake_ok = true;

  if constexpr (kIsTLS<Stream>) {
    lowest.expires_after(opts.header_timeout);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    lowest.expires_never();
    handshake_ok = !ec;
  }

  RequestParser::Limits limits;
  limits.body_bytes = opts.max_body_bytes;
  while (handshake_ok) {
    conn->Enter(Conn::Step::kIdle);
    if (host.Closing() || conn->close_after) break;
    if (buffer.size() == 0) {
      // Waiting for a request's first byte: no limit, or the idle limit of the listener.
      SetDeadline(*conn, opts.idle_timeout);
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kReadChunk), kTuple);
      if (ec) break;
      buffer.commit(n);
    }
    conn->Enter(Conn::Step::kReading);

    RequestParser parser(limits, &host.Budget());
    SetDeadline(*conn, opts.header_timeout);
    error_code pec;
    bool gone = false;
    while (true) {
      buffer.consume(parser.Feed(Unread(buffer), pec));
      if (parser.is_header_done() || (pec && pec != bhttp::error::need_more)) break;
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kReadChunk), kTuple);
      if (ec) {
        gone = true;
        break;
      }
      buffer.commit(n);
    }
    if (gone) break;
    if (!parser.is_header_done() || (pec && pec != bhttp::error::need_more)) {
      co_await AnswerAndLinger(stream, buffer, FailureAnswer(parser.Failure(pec)));
      break;
    }

    Request req;
    if (parser.IsConnect() || !SplitTarget(parser.Method(), parser.Target(), req.path, req.query)) {
      co_await AnswerAndLinger(stream, buffer, FailureAnswer(ReadFailure::kMalformed));
      break;
    }
    if (opts.body_limit && !parser.is_done()) {  // a request without a body needs no lookup
      const size_t route_limit = opts.body_limit(parser.Method(), req.path);
      if (route_limit > 0 && route_limit < opts.max_body_bytes) {
        parser.SetBodyLimit(route_limit, /*truncate=*/true);
      }
    }

    if (!parser.is_done()) {
      bool expects_continue = false;
      for (const auto& [name, value] : parser.Fields()) {
        if (core::EqualFoldASCII(name, "Expect") && core::EqualFoldASCII(value, "100-continue"))
          expects_continue = true;
      }
      // Starts the body even with nothing read yet: the limits and the budget apply to the
      // declared length before anything is sent on.
      pec = {};
      buffer.consume(parser.Feed(Unread(buffer), pec));
      const auto refused = [&] {
        return !parser.is_done() && !parser.Truncated() && pec && pec != bhttp::error::need_more;
      };
      if (!refused() && expects_continue && !parser.is_done() && !parser.Truncated() &&
          buffer.size() == 0) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [cec, cn] = co_await asio::async_write(
            stream, asio::buffer(kContinue.data(), kContinue.size()), kTuple);
        if (cec) break;
      }
      while (!refused() && !parser.is_done() && !parser.Truncated()) {
        SetDeadline(*conn, opts.body_timeout);
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kReadChunk), kTuple);
        if (ec) {
          gone = true;
          break;
        }
        buffer.commit(n);
        pec = {};
        buffer.consume(parser.Feed(Unread(buffer), pec));
      }
      if (gone) break;
      if (refused()) {
        co_await AnswerAndLinger(stream, buffer, FailureAnswer(parser.Failure(pec)));
        break;
      }
    }
    SetDeadline(*conn, std::chrono::milliseconds(0));

    const bool truncated = parser.Truncated();
    const bool client_keep_alive = parser.keep_alive() && !truncated;
    const unsigned version = parser.Version();
    parser.MoveInto(req);
    const bool head = req.method == "HEAD";
    req.tls = kIsTLS<Stream>;
    req.remote_addr = remote_addr;

    Response res = co_await Handle(host, *conn, stream, req);
    const AfterSend after_send{std::move(res.after_send)};
    // The body is done with: its memory and its share of the budget go back before the answer
    // is written, so a client that sends its next upload on reading the answer finds it free.
    std::string().swap(req.body);
    parser.GiveBack();
    if (!conn->alive) break;

    const bool keep_alive = client_keep_alive && !host.Closing() && !conn->close_after;
    if (truncated) {
      // The rest of the body is still on its way: answer, then drain and close.
      co_await AnswerAndLinger(stream, buffer, std::move(res));
      break;
    }
    const error_code wec = co_await WriteResponse(stream, res, version, head, keep_alive);
    if (wec || !keep_alive) break;
  }

  SetDeadline(*conn, std::chrono::milliseconds(0));
  if constexpr (kIsTLS<Stream>) {
    if (handshake_ok && lowest.socket().is_open()) {
      lowest.expires_after(std::chrono::seconds(1));
      co_await stream.async_shutdown(kTuple);
    }
  }
  {
    std::lock_guard lk(conn->mu);
    conn->start_watch = nullptr;
  }
  conn->close();
  conn->alive = false;
  conn->close = nullptr;
  host.Unregister(conn);
}

}  // namespace

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

asio::awaitable<void> RunSession(SessionHost& host, std::shared_ptr<Conn> conn, tcp::socket socket,
                                 ssl::context* tls) {
  beast::tcp_stream tcp_stream(std::move(socket));
  if (tls != nullptr) {
    co_await Serve(host, std::move(conn), TlsStream(std::move(tcp_stream), *tls));
  } else {
    co_await Serve(host, std::move(conn), std::move(tcp_stream));
  }
}

}  // namespace norrin::http
