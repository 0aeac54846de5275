// Opening the loopback TLS channel of the AI agents: a fresh identity per start, 127.0.0.1 with a
// port the system picks, and the TLS server of the HTTP layer (TLS 1.3 only) on top.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "http/server.h"

namespace norrin::ai {

struct Channel {
  std::unique_ptr<http::Listener> listener;  // bound and listening, not yet served
  std::string address;                       // https://127.0.0.1:PORT
  std::string cert_der;                      // what the profile carries
  http::TlsConfig tls;                       // certificate and key for Server::CreateTLS
};

core::Result<Channel> Listen();

}  // namespace norrin::ai
