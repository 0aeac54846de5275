// Requests read the way a session reads them: the bytes arrive in pieces (sizes from the input's
// first byte), each parser takes what it can, a finished request frees the rest for the next one.
// Checked on every input: no crash, the field and body limits hold, the body budget comes back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/beast/http/error.hpp>

#include "http/parser.h"

namespace {

using norrin::http::BodyBudget;
using norrin::http::ReadFailure;
using norrin::http::RequestParser;

// Small limits, so the fuzzer reaches them with small inputs.
constexpr RequestParser::Limits kLimits{2048, 256, 4096};
constexpr size_t kRouteLimit = 300;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const bool route_limit = data[0] & 0x80;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  BodyBudget budget(8192);
  std::string buffer;
  size_t given = 0;
  for (int request = 0; request < 16; ++request) {
    auto parser = std::make_unique<RequestParser>(kLimits, &budget);
    boost::system::error_code ec;
    bool limit_set = false;
    while (true) {
      ec = {};
      const size_t used = parser->Feed(buffer, ec);
      Check(used <= buffer.size());
      buffer.erase(0, used);
      if (parser->is_header_done() && !limit_set && !ec) {
        limit_set = true;
        if (route_limit) parser->SetBodyLimit(kRouteLimit, /*truncate=*/true);
      }
      if (parser->is_done() || parser->Truncated()) break;
      if (ec && ec != boost::beast::http::error::need_more) break;
      if (given == input.size()) break;
      const std::string_view next = input.substr(given, piece);
      given += next.size();
      buffer.append(next);
    }
    const ReadFailure failure = parser->Failure(ec);
    for (const auto& [name, value] : parser->Fields()) {
      Check(name.size() <= kLimits.field_bytes && value.size() <= kLimits.field_bytes);
    }
    if (!parser->is_done() || failure != ReadFailure::kNone) {
      parser.reset();
      Check(budget.Held() == 0);
      return 0;
    }
    norrin::http::Request req;
    parser->MoveInto(req);
    Check(!req.method.empty());
    Check(req.body.size() <= kLimits.body_bytes);
    parser.reset();
    Check(budget.Held() == 0);
  }
  return 0;
}
