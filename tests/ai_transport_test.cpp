// The agents' client against the real TLS listener: it talks only to the server holding the
// profile's certificate, keeps its connection alive, notices a connection the server closed, and
// bounds time and answer size.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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
    server->Serve(std::move(ch->listener));
  }
  ~TlsServer() { server->Close(); }
  std::string address;
  std::string cert_der;
  std::unique_ptr<http::Server> server;
};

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
  std::string ca_der;
  http::TlsConfig leaf;
};

SignedLeaf MakeCaAndLeaf() {
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
  };
  auto make = [](EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    X509* c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), ca ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(ca ? "ca" : "leaf"), -1, -1,
                               0);
    X509_set_subject_name(c, name);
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
      X509_add_ext(c, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(c, issuer_key ? issuer_key : key, nullptr);
    return c;
  };
  EVP_PKEY* ca_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  EVP_PKEY* leaf_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* ca = make(ca_key, nullptr, nullptr, true);
  X509* leaf = make(leaf_key, ca, ca_key, false);
  SignedLeaf out;
  unsigned char* der = nullptr;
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

TEST(AiTransport, KeepAliveRequestsToThePinnedServer) {
  TlsServer srv(Echo);
  auto t = Transport::New(srv.address, srv.cert_der);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  for (int i = 0; i < 3; ++i) {
    ClientRequest req;
    req.method = i == 1 ? "POST" : "GET";
    req.target = "/api/v1/ai/health?x=" + std::to_string(i);
    req.headers = {{"Authorization", "Bearer nr_abc"}, {"Content-Type", "application/json"}};
    req.body = i == 1 ? R"({"a":1})" : "";
    auto r = (*t)->Do(req);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->Header("content-type"), "application/json; charset=utf-8");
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
  ASSERT_TRUE((*t)->Do({}).has_value());
  std::this_thread::sleep_for(400ms);
  for (const char* method : {"POST", "GET"}) {
    ClientRequest req;
    req.method = method;
    auto r = (*t)->Do(req);
    ASSERT_TRUE(r.has_value()) << method << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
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
    std::atomic<int> served{0};
    TlsServer srv(
        [&](http::Request& r) {
          ++served;
          return Echo(r);
        },
        c.server_tls);
    auto t = Transport::New(srv.address, c.pinned.empty() ? srv.cert_der : c.pinned);
    ASSERT_TRUE(t.has_value()) << c.name;
    auto r = (*t)->Do({});
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().message().starts_with("本机服务证书校验失败")) << r.error().message();
    EXPECT_EQ(served.load(), 0) << c.name << ": no request may reach a server it does not trust";
  }
}

TEST(AiTransport, BoundsTimeAndAnswerSize) {
  TlsServer srv([](http::Request& req) {
    if (req.path == "/slow") std::this_thread::sleep_for(1500ms);
    http::Response r;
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

TEST(AiTransport, HeaderWithALineBreakIsNotSent) {
  TlsServer srv(Echo);
  auto t = Transport::New(srv.address, srv.cert_der);
  ClientRequest req;
  req.headers = {{"X-A", "1\r\nX-Injected: 1"}};
  EXPECT_FALSE((*t)->Do(req).has_value());
}

}  // namespace
}  // namespace norrin
