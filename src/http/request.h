// The request and response records that handlers see: plain data, no socket types, so handlers
// and services compile quickly and are testable without a listener.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"

namespace norrin::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as received
  std::string path;    // decoded path without the query
  std::string query;   // raw query text after '?', may be empty
  Headers headers;
  std::string body;
  bool tls = false;
  std::string remote_addr;  // peer IP address text
  // Filled by the router: values of :params of the matched route.
  std::vector<std::pair<std::string, std::string>> params;
  std::shared_ptr<core::Context> ctx = std::make_shared<core::Context>();

  // Case-insensitive header lookup; empty when absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The host the request names, with its port: an absolute-form target carries its own and the
  // Host header is then ignored; otherwise the Host header's value (empty when absent).
  std::string_view Host() const;
  // Value of a path parameter; empty when absent.
  std::string_view Param(std::string_view name) const;
  // Value of a query parameter (decoded); empty when absent.
  std::string QueryParam(std::string_view name) const;
  const core::Context& Ctx() const { return ctx ? *ctx : core::Context::Background(); }
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // Static content served without a copy (embedded files); used when body is empty.
  std::string_view static_body;
  // A body shared with other answers (a cached snapshot), kept alive by this pointer and sent
  // without a copy; used when body is empty, before static_body.
  std::shared_ptr<const std::string> shared_body = nullptr;
  // Runs once the answer has been written, or could not be: work that must not delay it.
  std::function<void()> after_send = nullptr;

  void SetHeader(std::string_view name, std::string_view value);
  std::string_view GetHeader(std::string_view name) const;
  std::string_view Body() const {
    if (!body.empty()) return body;
    if (shared_body) return *shared_body;
    return static_body;
  }
};

using Handler = std::function<Response(Request&)>;

}  // namespace norrin::http
