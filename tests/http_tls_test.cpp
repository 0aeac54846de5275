// The same server speaking TLS: a self-signed certificate made for the test, a real handshake and
// request over 127.0.0.1, answers and bodies of every size on a kept connection, pipelining and
// close_notify, and the refusals (bad key material, a plain-text client).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "http/envelope.h"
#include "http/server.h"
#include "support/http_client.h"

namespace norrin {
namespace {

using namespace std::chrono_literals;

template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string ToPEM(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

http::TlsConfig SelfSigned() {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {ToPEM([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }), ToPEM([&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

// One HTTPS request over a raw connection; the certificate is not verified (it is the test's own).
std::string TlsRoundTrip(uint16_t port, const std::string& request, int& tls_version) {
  auto conn = testing::RawConn::Dial(port);
  if (!conn) return "dial failed";
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> ctx(SSL_CTX_new(TLS_client_method()));
  std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), conn->fd());
  if (SSL_connect(ssl.get()) != 1) return "handshake failed";
  tls_version = SSL_version(ssl.get());
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return "write";
  std::string answer;
  char buf[4096];
  int n;
  while ((n = SSL_read(ssl.get(), buf, sizeof(buf))) > 0)
    answer.append(buf, static_cast<size_t>(n));
  return answer;
}

TEST(HttpTls, ServesRequestsOverTLS13) {
  std::atomic<bool> saw_tls{false};
  http::ServerOptions opts;
  opts.header_timeout = 300ms;
  auto created = http::Server::CreateTLS(
      [&](http::Request& req) {
        saw_tls = req.tls;
        return http::OKWith([&](core::JsonWriter& w) { w.String(req.path); });
      },
      SelfSigned(), opts);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  auto server = std::move(*created);
  auto listener = http::Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));

  int version = 0;
  const std::string answer = TlsRoundTrip(
      port, "GET /api/v1/ai/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", version);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"code":0,"message":"ok","data":"/api/v1/ai/health"})"))
      << answer;
  EXPECT_EQ(version, TLS1_3_VERSION);
  EXPECT_TRUE(saw_tls.load());

  // A plain-text client gets no answer and is closed within the header limit.
  auto plain = testing::RawConn::Dial(port);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(plain->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(plain->WaitClosed(2s));
  EXPECT_TRUE(server->Shutdown(std::chrono::steady_clock::now() + 1s).has_value());
}

// A blocking TLS client on one kept connection, reading answers by their Content-Length.
class TlsClient {
 public:
  explicit TlsClient(uint16_t port) : conn_(testing::RawConn::Dial(port)) {
    if (!conn_) return;
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    // Counts the session tickets the server sends.
    SSL_CTX_set_session_cache_mode(ctx_.get(), SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_new_cb(ctx_.get(), [](SSL* ssl, SSL_SESSION*) {
      ++static_cast<TlsClient*>(SSL_get_app_data(ssl))->tickets_;
      return 0;
    });
    // Counts the records that arrive (each one's header passes by).
    SSL_CTX_set_msg_callback(ctx_.get(), [](int write_p, int, int content_type, const void* buf,
                                            size_t len, SSL* ssl, void*) {
      if (write_p == 0 && content_type == SSL3_RT_HEADER && len >= 1 &&
          static_cast<const unsigned char*>(buf)[0] == SSL3_RT_APPLICATION_DATA) {
        ++static_cast<TlsClient*>(SSL_get_app_data(ssl))->records_;
      }
    });
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_app_data(ssl_.get(), this);
    SSL_set_fd(ssl_.get(), conn_->fd());
    ok_ = SSL_connect(ssl_.get()) == 1;
    records_ = 0;
  }
  bool ok() const { return ok_; }
  bool Write(std::string_view bytes) {
    size_t written = 0;
    return SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) == 1 &&
           written == bytes.size();
  }
  // One answer's status line and body; "" when the connection ends first.
  std::pair<std::string, std::string> Read() {
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return {};
    }
    const std::string head = in_.substr(0, end);
    in_.erase(0, end + 4);
    size_t length = 0;
    if (const size_t at = head.find("Content-Length: "); at != std::string::npos) {
      length = std::stoul(head.substr(at + 16));
    }
    while (in_.size() < length) {
      if (!Fill()) return {};
    }
    std::string body = in_.substr(0, length);
    in_.erase(0, length);
    return {head.substr(0, head.find("\r\n")), std::move(body)};
  }
  // Sends close_notify.
  void Shutdown() { SSL_shutdown(ssl_.get()); }
  int fd() const { return conn_->fd(); }
  int tickets() const { return tickets_; }
  // Records received since the handshake.
  int records() const { return records_; }

 private:
  bool Fill() {
    char buf[16384];
    size_t n = 0;
    if (SSL_read_ex(ssl_.get(), buf, sizeof buf, &n) != 1) return false;
    in_.append(buf, n);
    return true;
  }
  core::Result<testing::RawConn> conn_;
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> ctx_;
  std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl_;
  std::string in_;
  bool ok_ = false;
  int tickets_ = 0;
  int records_ = 0;
};

// A byte pattern that shows a lost, doubled or misplaced record.
std::string Pattern(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed + i / 16384) % 251);
  return out;
}

// Answers /size/N with N pattern bytes and POST /echo with its body.
struct PatternServer {
  PatternServer() {
    auto created = http::Server::CreateTLS(
        [](http::Request& req) {
          http::Response res;
          res.status = 200;
          res.SetHeader("Content-Type", "application/octet-stream");
          if (req.path.starts_with("/size/")) {
            res.shared_body = std::make_shared<const std::string>(
                Pattern(std::stoul(std::string(req.path.substr(6))), 7));
          } else {
            res.body = req.body;
          }
          return res;
        },
        SelfSigned());
    if (!created) return;
    server = std::move(*created);
    auto listener = http::Listener::Bind("127.0.0.1:0");
    if (!listener) return;
    port = (*listener)->Port();
    server->Serve(std::move(*listener));
  }
  ~PatternServer() {
    if (server) server->Close();
  }
  std::unique_ptr<http::Server> server;
  uint16_t port = 0;
};

// Answers around the record size (16 KiB) and the stream's write slice (256 KiB), and a large
// snapshot-sized one, arrive whole and in order on one kept connection; so do request bodies
// larger than one socket read.
TEST(HttpTls, AnswersAndBodiesOfEverySizeArriveWhole) {
  PatternServer srv;
  ASSERT_NE(srv.port, 0);
  TlsClient client(srv.port);
  ASSERT_TRUE(client.ok());
  for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385},
                      size_t{262143}, size_t{262144}, size_t{262145}, size_t{1250000}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(client.Write("GET /size/" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const int records_before = client.records();
    auto [status, body] = client.Read();
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == Pattern(size, 7)) << "the bytes differ";
    // The head rides in the first record with the body's start: only full records but the last.
    const size_t head = 200;  // about; any head below a record's room gives the same count
    EXPECT_EQ(client.records() - records_before, static_cast<int>((head + size + 16383) / 16384));
  }
  for (size_t size : {size_t{0}, size_t{70000}, size_t{1000000}}) {
    SCOPED_TRACE(size);
    const std::string sent = Pattern(size, 3);
    ASSERT_TRUE(client.Write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(size) + "\r\n\r\n" + sent));
    auto [status, body] = client.Read();
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == sent) << "the bytes differ";
  }
}

// A client that sends many requests before it reads anything: the socket soon takes only part of
// an answer, and the rest must follow in order, without a byte lost or sent twice.
TEST(HttpTls, AnswersTheSocketTakesInPartsArriveWhole) {
  PatternServer srv;
  ASSERT_NE(srv.port, 0);
  TlsClient client(srv.port);
  ASSERT_TRUE(client.ok());
  constexpr int kRequests = 24;  // 24 answers of 200 kB: far more than the socket buffers hold
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    requests += "GET /size/" + std::to_string(200000 + i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  ASSERT_TRUE(client.Write(requests));
  std::this_thread::sleep_for(200ms);  // the server fills the buffers and waits for the client
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    auto [status, body] = client.Read();
    ASSERT_EQ(status, "HTTP/1.1 200 OK");
    ASSERT_EQ(body.size(), static_cast<size_t>(200000 + i));
    EXPECT_TRUE(body == Pattern(body.size(), 7)) << "the bytes differ";
  }
}

// Requests that arrive in one record, or with the next one's start in the same read, are each
// answered in order; no session ticket comes; close_notify from the client ends the connection.
TEST(HttpTls, PipelinedRequestsNoTicketsAndCloseNotify) {
  PatternServer srv;
  ASSERT_NE(srv.port, 0);
  TlsClient client(srv.port);
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(
      client.Write("GET /size/5 HTTP/1.1\r\nHost: x\r\n\r\nGET /size/70000 HTTP/1.1\r\nHost: x\r\n"
                   "\r\nPOST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nab"));
  ASSERT_TRUE(client.Write("c"));
  EXPECT_EQ(client.Read().second, Pattern(5, 7));
  EXPECT_EQ(client.Read().second, Pattern(70000, 7));
  EXPECT_EQ(client.Read().second, "abc");
  // Nobody resumes a session (every client starts afresh, and the certificate changes with each
  // start), so none is offered: making and taking tickets was a large part of a handshake.
  EXPECT_EQ(client.tickets(), 0);

  client.Shutdown();
  char byte;
  // The server answers close_notify with its own and closes: the socket reads to its end.
  auto ends = [&] {
    for (int i = 0; i < 100; ++i) {
      const ssize_t n = ::recv(client.fd(), &byte, 1, 0);
      if (n == 0) return true;
      if (n < 0) return false;
    }
    return false;
  };
  EXPECT_TRUE(ends());
}

TEST(HttpTls, RefusesUnusableKeyMaterial) {
  const http::TlsConfig good = SelfSigned();
  const http::TlsConfig other = SelfSigned();
  const std::vector<http::TlsConfig> bad = {
      {"not a certificate", good.private_key_pem},
      {good.certificate_pem, "not a key"},
      {good.certificate_pem, other.private_key_pem},  // key of another certificate
  };
  for (const auto& cfg : bad) {
    auto created = http::Server::CreateTLS([](http::Request&) { return http::Response{}; }, cfg);
    EXPECT_FALSE(created.has_value());
  }
}

}  // namespace
}  // namespace norrin
