// The same server speaking TLS: a self-signed certificate made for the test, a real handshake and
// request over 127.0.0.1, and the refusals (bad key material, a plain-text client).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>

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
