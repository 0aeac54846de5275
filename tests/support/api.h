// Calls a router in-process the way a client would, so API tests need no socket.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/router.h"

namespace norrin::testing {

struct ApiResult {
  int status = 0;
  http::Headers headers;
  std::string body;
  // The body parsed as JSON; null when it is not JSON.
  boost::json::value json;

  // Case-insensitive header lookup; empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Envelope fields; 0 / "" when absent.
  int64_t Code() const;
  std::string Message() const;
  bool HasData() const;
  const boost::json::value& Data() const;
};

// target is path plus optional "?query"; the path is percent-decoded as the server does.
ApiResult Call(const http::Router& router, std::string method, std::string target,
               std::string body = "", http::Headers headers = {});

// Sends one HTTP/1.1 request over a real TCP connection to host:port ("Connection: close") and
// reads the whole answer. status is 0 and body holds the reason when the exchange failed.
ApiResult Fetch(const std::string& host, int port, const std::string& method,
                const std::string& target, const std::string& body = "",
                http::Headers headers = {});

// A port free on every address a moment ago, outside the range the kernel hands out by itself,
// and handed to no other test process while this one runs.
int FreePort();

}  // namespace norrin::testing
