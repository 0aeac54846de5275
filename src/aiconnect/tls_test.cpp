// The channel certificate carries exactly its documented fields; the transport refuses what is not
// a certificate or not the loopback address. (The handshake itself is tested against the real
// listener in tests/ai_transport_test.cpp.)
#include "aiconnect/tls.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <ctime>

#include "aiconnect/profile.h"

namespace norrin::aiconnect {
namespace {

// Frees the certificate on each way out of a test, including the early return of a failed ASSERT.
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};

// Null when the bytes do not parse. d2i_X509 moves the pointer it is given past what it read, so
// it gets the local p.
std::unique_ptr<X509, CertDeleter> Parse(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return std::unique_ptr<X509, CertDeleter>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// timegm reads the fields as UTC, as certificate times are; mktime would shift them by the
// machine's time zone.
time_t AsTime(const ASN1_TIME* t) {
  std::tm tm{};
  ASN1_TIME_to_tm(t, &tm);
  return timegm(&tm);
}

TEST(AiConnectIdentity, CertificateHasExactlyTheChannelFields) {
  // Read before the call, so that it is a lower bound for the serial.
  const auto before = std::chrono::system_clock::now();
  auto id = NewIdentity();
  ASSERT_TRUE(id.has_value()) << id.error().message();
  auto cert = Parse(id->cert_der);
  ASSERT_TRUE(cert);

  EVP_PKEY* pub = X509_get0_pubkey(cert.get());
  EXPECT_EQ(EVP_PKEY_get_id(pub), EVP_PKEY_ED25519);
  EXPECT_EQ(X509_verify(cert.get(), pub), 1) << "signed with its own key";
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(cert.get())), 0);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_issuer_name(cert.get())), 0);

  // Serial: creation time in nanoseconds.
  int64_t serial = 0;
  ASSERT_EQ(ASN1_INTEGER_get_int64(&serial, X509_get0_serialNumber(cert.get())), 1);
  const int64_t before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  EXPECT_GE(serial, before_ns);
  // Five seconds leave room for key generation on a slow machine.
  EXPECT_LT(serial - before_ns, int64_t{5'000'000'000});

  // Certificate times hold whole seconds, so the fraction is dropped: serial
  // 1'700'000'000'900'000'000 gives 1'700'000'000, and notBefore is 1'699'999'940.
  const time_t created = static_cast<time_t>(serial / 1'000'000'000);
  EXPECT_EQ(AsTime(X509_get0_notBefore(cert.get())), created - 60);
  std::tm tm{};
  gmtime_r(&created, &tm);
  // A calendar year, not 365 days. timegm normalises a day that does not exist: 29 February 2028
  // becomes 1 March 2029.
  tm.tm_year += 1;
  EXPECT_EQ(AsTime(X509_get0_notAfter(cert.get())), timegm(&tm));

  // One IP name, 127.0.0.1, and no DNS name.
  auto* sans = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(sans, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(sans), 1);
  const GENERAL_NAME* gn = sk_GENERAL_NAME_value(sans, 0);
  ASSERT_EQ(gn->type, GEN_IPADD);
  // An IPv4 name is four raw bytes; the length is settled before ip + 4 is read.
  ASSERT_EQ(ASN1_STRING_length(gn->d.iPAddress), 4);
  const unsigned char* ip = ASN1_STRING_get0_data(gn->d.iPAddress);
  EXPECT_EQ(std::vector<int>(ip, ip + 4), (std::vector<int>{127, 0, 0, 1}));
  // The list belongs to the test, and gn and ip point into it, so it is freed only after the last
  // comparison.
  GENERAL_NAMES_free(sans);

  // Both getters return UINT32_MAX when the extension is absent, so equality proves that it is
  // present and carries no further usage.
  EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
  // The search starts at the front with -1, and a negative result means not found.
  EXPECT_LT(X509_get_ext_by_NID(cert.get(), NID_basic_constraints, -1), 0);
  EXPECT_EQ(X509_check_ca(cert.get()), 0);

  EXPECT_NE(id->cert_pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(id->key_pem.find("BEGIN PRIVATE KEY"), std::string::npos);
}

TEST(AiConnectIdentity, EveryStartMakesANewKeyAndCertificate) {
  auto a = NewIdentity();
  auto b = NewIdentity();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->cert_der, b->cert_der);
  EXPECT_NE(a->key_pem, b->key_pem);
}

TEST(AiConnectTransport, RefusesWhatIsNotACertificateOrNotLoopback) {
  auto id = NewIdentity();
  ASSERT_TRUE(id.has_value());
  // The first five rows keep a good address so that only the certificate can be at fault: a byte
  // missing, a byte too many and PEM text are all refused. The last row pairs a good certificate
  // with a host name.
  struct Case {
    std::string address;
    std::string cert;
    std::string_view message;
  } cases[] = {
      {"https://127.0.0.1:1", "", kMsgBadCert},
      {"https://127.0.0.1:1", "not a certificate", kMsgBadCert},
      {"https://127.0.0.1:1", id->cert_der.substr(0, id->cert_der.size() - 1), kMsgBadCert},
      {"https://127.0.0.1:1", id->cert_der + "x", kMsgBadCert},
      {"https://127.0.0.1:1", id->cert_pem, kMsgBadCert},
      {"https://localhost:1", id->cert_der, kMsgBadAddress},
  };
  for (const auto& c : cases) {
    auto t = Transport::New(c.address, c.cert);
    ASSERT_FALSE(t.has_value()) << c.address;
    EXPECT_EQ(t.error().message(), c.message) << c.address;
  }
  // The control case: the same address with the untouched certificate is accepted.
  EXPECT_TRUE(Transport::New("https://127.0.0.1:1", id->cert_der).has_value());
}

TEST(AiConnectTransport, NoServerIsAConnectionError) {
  auto id = NewIdentity();
  // Port 1 on loopback: nothing listens there for an unprivileged test.
  auto t = Transport::New("https://127.0.0.1:1", id->cert_der);
  // New succeeds with no server there; the failure shows only in Do, which opens the connection.
  ASSERT_TRUE(t.has_value());
  auto r = (*t)->Do({});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("连接本机服务失败")) << r.error().message();
}

}  // namespace
}  // namespace norrin::aiconnect
