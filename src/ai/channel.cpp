#include "ai/channel.h"

#include "aiconnect/tls.h"

namespace norrin::ai {

http::ServerOptions ChannelServerOptions(const http::Router& ai_router) {
  http::ServerOptions opts;
  opts.header_timeout = std::chrono::seconds(10);
  opts.idle_timeout = std::chrono::seconds(30);
  opts.body_limit = ai_router.AsBodyLimit();
  return opts;
}

core::Result<Channel> Listen() {
  TRY_ASSIGN(aiconnect::Identity id, aiconnect::NewIdentity());
  TRY_ASSIGN(auto listener, http::Listener::Bind("127.0.0.1:0"));
  Channel ch;
  ch.address = "https://127.0.0.1:" + std::to_string(listener->Port());
  ch.listener = std::move(listener);
  ch.cert_der = std::move(id.cert_der);
  ch.tls = http::TlsConfig{std::move(id.cert_pem), std::move(id.key_pem)};
  return ch;
}

}  // namespace norrin::ai
