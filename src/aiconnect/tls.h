// The two ends of the loopback TLS channel: the certificate the server makes at every start, and
// the client that trusts exactly the certificate named in the profile.
//
// Use:
//   server: NewIdentity() -> DER (for the profile) and PEM certificate + key (for the TLS
//           listener); the server binds 127.0.0.1:0 itself (see ai/channel.h).
//   nr:     auto t = Transport::New(profile.address, profile.cert);   // "本机服务证书不可用"
//           auto r = (*t)->Do({.method = "GET", .target = "/api/v1/ai/health",
//                              .headers = {{"Authorization", "Bearer " + key}}});
//           r->status, r->body, r->Header("Content-Type"). One connection is kept alive between
//           calls and re-opened when the server has closed it; nothing is ever sent through a
//           proxy, and a server with any other certificate fails the handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace norrin::aiconnect {

inline constexpr std::string_view kMsgBadCert = "本机服务证书不可用";

// A fresh Ed25519 key and its self-signed certificate: serial = creation time in nanoseconds,
// empty subject and issuer, valid from one minute before creation to one calendar year after,
// one IP name 127.0.0.1 and no DNS name, key usage digital signature, extended key usage server
// authentication, no basic constraints.
struct Identity {
  std::string cert_der;
  std::string cert_pem;
  std::string key_pem;
};
core::Result<Identity> NewIdentity();

using ClientHeaders = std::vector<std::pair<std::string, std::string>>;

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";  // path and query
  // Content-Length is added, and Host (127.0.0.1:PORT) unless given here.
  ClientHeaders headers;
  std::string body;
};

struct ClientResponse {
  int status = 0;
  ClientHeaders headers;
  std::string body;
  // Case-insensitive; empty when absent.
  std::string_view Header(std::string_view name) const;
};

struct RequestLimits {
  // For the whole exchange: connect, handshake, sending and the complete answer.
  std::chrono::milliseconds timeout{20000};
  // A longer answer body fails the request.
  size_t max_body_bytes = 64u << 20;
};

// An HTTPS client for one profile: TLS 1.3 only, the profile's certificate as the one trust
// anchor (no system roots), the certificate's IP name checked against 127.0.0.1, no proxy, no
// redirects followed (a 3xx answer is returned like any other). Not thread-safe: one request at a
// time.
class Transport {
 public:
  // Fails with kMsgBadCert when cert_der is not an X.509 certificate, or with kMsgBadAddress
  // (profile.h) when the address is not https://127.0.0.1:PORT.
  static core::Result<std::unique_ptr<Transport>> New(std::string_view address,
                                                      std::string_view cert_der);
  virtual ~Transport() = default;
  // Sends one request over the kept connection (opening it when needed) and reads the answer.
  virtual core::Result<ClientResponse> Do(const ClientRequest& req,
                                          const RequestLimits& limits = {}) = 0;
  // Closes the kept connection, if any.
  virtual void CloseIdle() = 0;
};

}  // namespace norrin::aiconnect
