// The agents' client against the real TLS listener: it talks only to the server holding the
// profile's certificate, keeps its connection alive, notices a connection the server closed, and
// bounds time and answer size.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ai/channel.h"
#include "aiconnect/tls.h"
#include "http/envelope.h"
#include "http/server.h"

namespace norrin {
namespace {

using namespace std::chrono_literals;
using aiconnect::ClientRequest;
using aiconnect::Transport;

// A running TLS server on its own channel identity (or on the given key material).
struct TlsServer {
  // With tls given, the server presents that certificate while cert_der still holds the one of the
  // fresh channel, so a test can make the two disagree. Without it, both come from the same
  // channel and a client pinned to cert_der is accepted.
  explicit TlsServer(http::Handler h, std::optional<http::TlsConfig> tls = std::nullopt,
                     std::chrono::milliseconds idle = 30s) {
    auto ch = ai::Listen();
    EXPECT_TRUE(ch.has_value());
    address = ch->address;
    cert_der = ch->cert_der;
    http::ServerOptions opts;
    opts.idle_timeout = idle;
    auto created = http::Server::CreateTLS(std::move(h), tls ? *tls : ch->tls, opts);
    EXPECT_TRUE(created.has_value()) << created.error().message();
    server = std::move(*created);
    // Serve has to return while the server goes on answering, because the test body continues on
    // this same thread once the constructor ends.
    server->Serve(std::move(ch->listener));
  }
  ~TlsServer() { server->Close(); }
  std::string address;
  std::string cert_der;
  std::unique_ptr<http::Server> server;
};

// The order of the fields matters: the keep-alive test compares the whole answer as one string,
// including the code, message and data wrapper that OKWith puts around this object.
http::Response Echo(http::Request& req) {
  return http::OKWith([&](core::JsonWriter& w) {
    w.BeginObject();
    w.Field("method", req.method);
    w.Field("path", req.path);
    w.Field("body", req.body);
    w.Field("auth", std::string(req.Header("Authorization")));
    w.Field("tls", req.tls);
    w.EndObject();
  });
}

// A certificate authority and a leaf for 127.0.0.1 signed by it (PEM), to show that being signed
// by a trusted certificate is not enough.
struct SignedLeaf {
  // The authority's certificate in DER, the form Transport::New takes as the pin; the leaf below
  // stays in PEM, the form the server takes.
  std::string ca_der;
  http::TlsConfig leaf;
};

// Builds the self-signed authority first and then the leaf, which needs the authority's name and
// key. The leaf is correct in address, dates and server purpose, so a client that refuses it can
// only be objecting that it is not the pinned certificate itself.
SignedLeaf MakeCaAndLeaf() {
  // Runs the given writer against a memory BIO and returns the text. The data pointer belongs to
  // the BIO, so the bytes are copied out before it is freed.
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
  };
  // A null issuer makes the certificate self-signed: its own name becomes the issuer name and its
  // own key signs it. The caller owns the result.
  auto make = [](EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    X509* c = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which is the version that allows
    // the extensions added below.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), ca ? 1 : 2);
    // Starting a minute in the past keeps the certificate valid if clocks differ slightly; it then
    // lasts one hour from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(ca ? "ca" : "leaf"), -1, -1,
                               0);
    X509_set_subject_name(c, name);
    // Both setters copy the name, which is why it can be freed right after.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    X509_set_pubkey(c, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
    for (auto [nid, value] : ca ? std::vector<std::pair<int, const char*>>{
                                      {NID_basic_constraints, "critical,CA:TRUE"},
                                      {NID_key_usage, "critical,keyCertSign,digitalSignature"},
                                      {NID_subject_alt_name, "IP:127.0.0.1"}}
                                : std::vector<std::pair<int, const char*>>{
                                      {NID_subject_alt_name, "IP:127.0.0.1"},
                                      {NID_key_usage, "critical,digitalSignature"},
                                      {NID_ext_key_usage, "serverAuth"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // Position -1 appends. The certificate takes a copy, so the extension made here still has to
      // be freed.
      X509_add_ext(c, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field set above. The digest is null
    // because Ed25519 takes no separate one.
    X509_sign(c, issuer_key ? issuer_key : key, nullptr);
    return c;
  };
  EVP_PKEY* ca_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  EVP_PKEY* leaf_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* ca = make(ca_key, nullptr, nullptr, true);
  X509* leaf = make(leaf_key, ca, ca_key, false);
  SignedLeaf out;
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, so it must go back through
  // OPENSSL_free.
  int n = i2d_X509(ca, &der);
  out.ca_der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  out.leaf.certificate_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, leaf); });
  out.leaf.private_key_pem = pem(
      [&](BIO* b) { PEM_write_bio_PrivateKey(b, leaf_key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
  return out;
}

// Sends GET, POST, GET through one Transport. Only the second has a body, and the third must echo
// an empty one, so nothing of an earlier exchange may carry over into the next.
TEST(AiTransport, KeepAliveRequestsToThePinnedServer) {
  TlsServer srv(Echo);
  auto t = Transport::New(srv.address, srv.cert_der);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  for (int i = 0; i < 3; ++i) {
    ClientRequest req;
    req.method = i == 1 ? "POST" : "GET";
    // The query is sent, but the echoed path is expected without it.
    req.target = "/api/v1/ai/health?x=" + std::to_string(i);
    req.headers = {{"Authorization", "Bearer nr_abc"}, {"Content-Type", "application/json"}};
    req.body = i == 1 ? R"({"a":1})" : "";
    auto r = (*t)->Do(req);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->Header("content-type"), "application/json; charset=utf-8");
    // The body {"a":1} travels back inside a JSON string, so its quotes are expected escaped, as
    // {\"a\":1}.
    EXPECT_EQ(r->body, std::string(R"({"code":0,"message":"ok","data":{"method":")") + req.method +
                           R"(","path":"/api/v1/ai/health","body":")" +
                           (i == 1 ? R"({\"a\":1})" : "") +
                           R"(","auth":"Bearer nr_abc","tls":true}})");
  }
}

TEST(AiTransport, ReopensAConnectionTheServerClosed) {
  TlsServer srv(Echo, std::nullopt, 100ms);  // the server drops idle connections quickly
  auto t = Transport::New(srv.address, srv.cert_der);
  ASSERT_TRUE(t.has_value());
  // The first request opens the connection that the server then drops: the idle limit is 100 ms
  // and the pause 400 ms.
  ASSERT_TRUE((*t)->Do({}).has_value());
  std::this_thread::sleep_for(400ms);
  // POST is tried as well as GET because it is not idempotent, so a client cannot simply send it
  // again after a failure; both must still succeed on the first call.
  for (const char* method : {"POST", "GET"}) {
    ClientRequest req;
    req.method = method;
    auto r = (*t)->Do(req);
    ASSERT_TRUE(r.has_value()) << method << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
    // Leaves the connection idle past the limit again, so that GET also meets a closed one.
    std::this_thread::sleep_for(400ms);
  }
}

TEST(AiTransport, RefusesEveryOtherCertificate) {
  const SignedLeaf signed_leaf = MakeCaAndLeaf();
  auto other = aiconnect::NewIdentity();
  ASSERT_TRUE(other.has_value());
  struct Case {
    const char* name;
    std::optional<http::TlsConfig> server_tls;  // nullopt: the channel's own
    std::string pinned;                         // empty: the channel's own
  } cases[] = {
      {"another channel certificate", http::TlsConfig{other->cert_pem, other->key_pem}, ""},
      {"a leaf signed by the pinned certificate", signed_leaf.leaf, signed_leaf.ca_der},
      {"a profile naming another server's certificate", std::nullopt, other->cert_der},
  };
  for (const auto& c : cases) {
    // Atomic because the handler runs on a server thread, and declared before srv so that it
    // outlives the server that refers to it.
    std::atomic<int> served{0};
    TlsServer srv(
        [&](http::Request& r) {
          ++served;
          return Echo(r);
        },
        c.server_tls);
    auto t = Transport::New(srv.address, c.pinned.empty() ? srv.cert_der : c.pinned);
    // Creating the transport succeeds even with the wrong pin; the mismatch shows only when Do
    // connects.
    ASSERT_TRUE(t.has_value()) << c.name;
    auto r = (*t)->Do({});
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().message().starts_with("本机服务证书校验失败")) << r.error().message();
    EXPECT_EQ(served.load(), 0) << c.name << ": no request may reach a server it does not trust";
  }
}

// The three requests share one Transport on purpose: after a timeout and after an oversized answer
// it must still work, and the late reply to /slow must not be taken for the answer to /big.
TEST(AiTransport, BoundsTimeAndAnswerSize) {
  TlsServer srv([](http::Request& req) {
    if (req.path == "/slow") std::this_thread::sleep_for(1500ms);
    http::Response r;
    // 5000 bytes exceed the 4096 allowed below, while 10 fit.
    r.body = std::string(req.path == "/big" ? 5000 : 10, 'x');
    return r;
  });
  auto t = Transport::New(srv.address, srv.cert_der);
  ASSERT_TRUE(t.has_value());
  aiconnect::RequestLimits limits;
  limits.timeout = 300ms;
  limits.max_body_bytes = 4096;
  ClientRequest req;
  req.target = "/slow";
  auto slow = (*t)->Do(req, limits);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message(), "本机服务响应超时");
  req.target = "/big";
  auto big = (*t)->Do(req, limits);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "本机服务响应过大");
  req.target = "/small";
  auto small = (*t)->Do(req, limits);
  ASSERT_TRUE(small.has_value()) << small.error().message();
  EXPECT_EQ(small->body, std::string(10, 'x'));
}

// A TLS server on a fresh channel identity that answers one connection with the given bytes
// as they are, whatever the request, and then closes it.
struct RawTlsServer {
  explicit RawTlsServer(std::string answer) {
    auto id = aiconnect::NewIdentity();
    EXPECT_TRUE(id.has_value());
    cert_der = id->cert_der;
    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // the address.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before the constructor returns, so a client may connect at once, even if
    // the thread has not reached accept yet.
    EXPECT_EQ(::listen(fd, 1), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    address = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    timeval limit{5, 0};  // accept gives up if the client never comes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cert = BIO_new_mem_buf(id->cert_pem.data(), static_cast<int>(id->cert_pem.size()));
    BIO* key = BIO_new_mem_buf(id->key_pem.data(), static_cast<int>(id->key_pem.size()));
    X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and key, so the local ones are
    // released below. The context itself passes to the thread, which frees it.
    SSL_CTX_use_certificate(ctx, x);
    SSL_CTX_use_PrivateKey(ctx, k);
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cert);
    BIO_free(key);
    thread = std::thread([this, ctx, answer = std::move(answer)] {
      // The client may hang up before it has read everything.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      // The mask holds for this thread only. A write to a closed connection then returns an error,
      // where the signal would by default end the whole test program.
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const int conn = ::accept(fd, nullptr, nullptr);
      if (conn >= 0) {
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &kLimit, sizeof kLimit);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, conn);
        if (SSL_accept(ssl) == 1) {
          std::string request;
          char buf[4096];
          int n;
          // Reads up to the blank line that ends the headers before answering, since closing a
          // socket with unread input can reset the connection and lose the answer on its way. The
          // loop also stops when a read fails or times out.
          while (request.find("\r\n\r\n") == std::string::npos &&
                 (n = SSL_read(ssl, buf, sizeof buf)) > 0) {
            request.append(buf, static_cast<size_t>(n));
          }
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
          // Sends the TLS close notice, so the client sees an orderly end of the stream after the
          // last byte.
          SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(conn);
      }
      SSL_CTX_free(ctx);
    });
  }
  ~RawTlsServer() {
    // The thread uses fd, so it must finish before the descriptor is closed. The five-second
    // limits on accept and on reads keep a missing or silent client from blocking this join.
    thread.join();
    ::close(fd);
  }
  static constexpr timeval kLimit{5, 0};
  int fd = -1;
  std::string address;
  std::string cert_der;
  std::thread thread;
};

// Whatever a server sends back, the client answers with an error and never fails otherwise.
TEST(AiTransport, MalformedAnswersAreErrors) {
  // A valid status line with the header block still open; the cases built on it add their own
  // headers and the blank line.
  const std::string head = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    // 18446744073709551615 and ffffffffffffffff are both 2^64-1: well-formed numbers, hence "too
    // large" and not "invalid". In the wrap-around case one byte has already arrived, and 1 +
    // (2^64-1) is 0 in 64 bits, so a limit checked on that sum would let the chunk through. With
    // Content-Length 10 only the three bytes abc come, which counts as a broken connection.
    std::string answer;
    std::string error;
  } cases[] = {
      {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", "本机服务响应无效"},
      {"not HTTP", "SSH-2.0-x\r\n\r\n", "本机服务响应无效"},
      {"header line without a colon", head + "Broken\r\n\r\n", "本机服务响应无效"},
      {"length not a number", head + "Content-Length: 1x\r\n\r\n", "本机服务响应无效"},
      {"length beyond every limit", head + "Content-Length: 18446744073709551615\r\n\r\n",
       "本机服务响应过大"},
      {"length beyond what arrives", head + "Content-Length: 10\r\n\r\nabc", "本机服务连接中断"},
      {"chunk size not hexadecimal", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       "本机服务响应无效"},
      {"chunk beyond every limit", head + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
       "本机服务响应过大"},
      {"chunk sizes that wrap around", head +
           "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\nffffffffffffffff\r\nyy\r\n0\r\n\r\n",
       "本机服务响应过大"},
      {"trailer without an end", head + "Transfer-Encoding: chunked\r\n\r\n0\r\n" +
           std::string(100000, 'x'),
       "本机服务响应无效"},
      {"chunk without its line end", head + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n",
       "本机服务响应无效"},
  };
  for (const auto& c : cases) {
    // Each case needs its own server, because one instance answers a single connection.
    RawTlsServer srv(c.answer);
    auto t = Transport::New(srv.address, srv.cert_der);
    ASSERT_TRUE(t.has_value()) << c.name;
    // Starts as an error whose text matches none of the expected ones, so if Do throws before
    // assigning, the message check fails too.
    core::Result<aiconnect::ClientResponse> r = core::Err(core::Error("not sent"));
    EXPECT_NO_THROW(r = (*t)->Do({})) << c.name;
    ASSERT_FALSE(r.has_value()) << c.name << ": " << r->body;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
}

TEST(AiTransport, HeaderWithALineBreakIsNotSent) {
  TlsServer srv(Echo);
  auto t = Transport::New(srv.address, srv.cert_der);
  ClientRequest req;
  // Written out as it stands, this value would end its own line and become a second header,
  // X-Injected, so Do must return an error.
  req.headers = {{"X-A", "1\r\nX-Injected: 1"}};
  EXPECT_FALSE((*t)->Do(req).has_value());
}

}  // namespace
}  // namespace norrin
