// Opening the loopback TLS channel of the AI agents: a fresh identity per start, 127.0.0.1 with a
// port the system picks, and the TLS server of the HTTP layer (TLS 1.3 only) on top.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "http/router.h"
#include "http/server.h"

namespace norrin::ai {

struct Channel {
  std::unique_ptr<http::Listener> listener;  // bound and listening, not yet served
  std::string address;                       // https://127.0.0.1:PORT
  std::string cert_der;                      // what the profile carries
  http::TlsConfig tls;                       // certificate and key for Server::CreateTLS
};

core::Result<Channel> Listen();

// How the channel's server runs the AI router: 10 s for a request's header, 30 s for an idle
// connection, no overall limit (a pairing waits for the user), the router's body limits, and the
// server's usual io threads: a TLS exchange is one read and one write, as a plain one, and each
// connection stays on its thread, so a second thread serves other agents instead of being woken
// for each step. A slow handler, such as the approval dialog, still gets threads added by the
// pool's monitor.
http::ServerOptions ChannelServerOptions(const http::Router& ai_router);

}  // namespace norrin::ai
