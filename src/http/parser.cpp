/*
 * Turns incoming bytes into one request's method, target, headers and body, under size limits and
 * a body budget that parsers can share. Feed() hands data to the Beast base parser, which calls
 * the on_*_impl methods as it recognises each part; body bytes, chunked or not, go through
 * Append(), which asks Reserve() for budget before it stores them. A callback refuses input
 * through ec, and Failure() turns that and failure_ into one answer. SetBodyLimit() has to come
 * between the head and the body.
 */
#include "http/parser.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <limits>

#include "core/strings.h"

namespace norrin::http {
namespace {

namespace bhttp = boost::beast::http;
using error_code = boost::system::error_code;

std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

// A line of the head that starts with white space continues the line before it (obs-fold);
// proxies differ on how to read it, so such a head is refused.
bool HasFoldedLine(std::string_view head) {
  for (size_t i = head.find("\r\n"); i != std::string_view::npos; i = head.find("\r\n", i + 2)) {
    if (i + 2 < head.size() && (head[i + 2] == ' ' || head[i + 2] == '\t')) return true;
  }
  return false;
}

}  // namespace

// A body whose total stays within kSmallBody is counted without a look at limit_, so held_ can go
// above it: with a limit of 100 KiB and 90 KiB held, a 20 KiB body still passes and makes 110.
bool BodyBudget::TryTake(size_t n, size_t already_held) {
  if (already_held + n <= kSmallBody) {
    held_.fetch_add(n, std::memory_order_relaxed);
    return true;
  }
  size_t held = held_.load(std::memory_order_relaxed);
  // A failed exchange reloads held, so the limit is checked again against the new count.
  do {
    if (held + n > limit_) return false;
  } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
  return true;
}

RequestParser::RequestParser(const Limits& limits, BodyBudget* budget)
    : limits_(limits), budget_(budget) {
  header_limit(static_cast<std::uint32_t>(
      std::min<size_t>(limits_.header_bytes, std::numeric_limits<std::uint32_t>::max())));
  // The limits are applied here, per route; the base parser's own is off.
  body_limit(boost::none);
}

RequestParser::~RequestParser() { GiveBack(); }

// Zeroing reserved_ lets the destructor run after an explicit call without returning the same
// bytes twice.
void RequestParser::GiveBack() {
  if (budget_ != nullptr && reserved_ > 0) budget_->Give(reserved_);
  reserved_ = 0;
}

size_t RequestParser::Feed(std::string_view data, error_code& ec) {
  if (!is_header_done()) {
    const size_t end = data.find("\r\n\r\n");
    // The slice keeps the CRLF of the last field but not the blank line, so a body that starts
    // with a space is not taken for a folded line.
    if (HasFoldedLine(data.substr(0, end == std::string_view::npos ? data.size() : end + 2))) {
      failure_ = ReadFailure::kMalformed;
      ec = bhttp::error::bad_field;
      return 0;
    }
  }
  // Stop after the head, so the route's limit is known before the body starts; then take as much
  // of the body as there is.
  eager(is_header_done());
  return put(boost::asio::const_buffer(data.data(), data.size()), ec);
}

ReadFailure RequestParser::Failure(const error_code& ec) const {
  // failure_ goes first because ec is ambiguous: Reserve() also reports body_limit when the budget
  // is spent, which must give kBusy. A truncated body leaves failure_ unset and reads as
  // kBodyTooLarge here; Truncated() tells it apart.
  if (failure_ != ReadFailure::kNone) return failure_;
  if (!ec || ec == bhttp::error::need_more) return ReadFailure::kNone;
  if (ec == bhttp::error::header_limit) return ReadFailure::kHeaderTooLarge;
  if (ec == bhttp::error::body_limit) return ReadFailure::kBodyTooLarge;
  return ReadFailure::kMalformed;
}

void RequestParser::SetBodyLimit(size_t limit, bool truncate) {
  limits_.body_bytes = limit;
  truncate_ = truncate;
}

void RequestParser::MoveInto(Request& req) {
  req.method = std::move(method_);
  req.target = std::move(target_);
  req.headers = std::move(headers_);
  req.body = std::move(body_);
}

void RequestParser::on_request_impl(bhttp::verb method, boost::beast::string_view method_str,
                                    boost::beast::string_view target, int version, error_code&) {
  connect_ = method == bhttp::verb::connect;
  method_.assign(View(method_str));
  target_.assign(View(target));
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_response_impl(int, boost::beast::string_view, int, error_code& ec) {
  ec = bhttp::error::bad_method;
}

void RequestParser::on_field_impl(bhttp::field name, boost::beast::string_view name_string,
                                  boost::beast::string_view value, error_code& ec) {
  if (name_string.size() > limits_.field_bytes || value.size() > limits_.field_bytes) {
    failure_ = ReadFailure::kHeaderTooLarge;
    ec = bhttp::error::header_limit;
    return;
  }
  if (is_header_done()) return;  // a trailer of a chunked body: nothing here reads those
  if (name == bhttp::field::host) ++host_fields_;
  if (name == bhttp::field::transfer_encoding) {
    ++coding_fields_;
    // The whole value has to be "chunked": a list such as "gzip, chunked" counts as unsupported.
    if (!core::EqualFoldASCII(core::TrimSpace(View(value)), "chunked")) coding_unsupported_ = true;
  }
  headers_.emplace_back(View(name_string), View(value));
}

void RequestParser::on_header_impl(error_code& ec) {
  if (host_fields_ > 1) {
    failure_ = ReadFailure::kMalformed;
    ec = bhttp::error::bad_field;
  } else if (coding_unsupported_ || coding_fields_ > 1) {
    failure_ = ReadFailure::kCodingUnsupported;
    ec = bhttp::error::bad_transfer_encoding;
  }
}

// total is the whole amount wanted, not an increase: with 65536 reserved, a total of 70000 takes
// 4464 more. On refusal reserved_ keeps its old value, so GiveBack() returns just what was taken.
bool RequestParser::Reserve(size_t total, error_code& ec) {
  if (budget_ == nullptr || total <= reserved_) return true;
  if (!budget_->TryTake(total - reserved_, reserved_)) {
    failure_ = ReadFailure::kBusy;
    ec = bhttp::error::body_limit;
    return false;
  }
  reserved_ = total;
  return true;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      error_code& ec) {
  if (!content_length) return;
  if (*content_length > limits_.body_bytes && !truncate_) {
    failure_ = ReadFailure::kBodyTooLarge;
    ec = bhttp::error::body_limit;
    return;
  }
  // Take the whole declared size at once, so that a large upload is refused before it is read.
  const size_t keep = static_cast<size_t>(std::min<std::uint64_t>(
      *content_length, truncate_ ? limits_.body_bytes + 1 : limits_.body_bytes));
  if (!Reserve(keep, ec)) return;
  // At most 1 MiB is set aside up front, so a declared length alone cannot force a larger
  // allocation.
  body_.reserve(std::min<size_t>(keep, 1u << 20));
}

size_t RequestParser::Append(std::string_view bytes, error_code& ec) {
  // Compares with the room left rather than a sum, which could overflow; the min stops the
  // subtraction from wrapping when the body already holds limit + 1 bytes.
  if (bytes.size() > limits_.body_bytes - std::min(body_.size(), limits_.body_bytes)) {
    if (!truncate_) {
      failure_ = ReadFailure::kBodyTooLarge;
      ec = bhttp::error::body_limit;
      return 0;
    }
    // With a limit of 10, 8 bytes held and 5 arriving, room is 3: the body ends at 11 bytes, and
    // the extra one shows that it was too long.
    const size_t room = limits_.body_bytes + 1 - body_.size();
    if (!Reserve(body_.size() + room, ec)) return 0;
    body_.append(bytes.substr(0, room));
    truncated_ = true;
    ec = bhttp::error::body_limit;
    return room;
  }
  if (!Reserve(body_.size() + bytes.size(), ec)) return 0;
  body_.append(bytes);
  return bytes.size();
}

size_t RequestParser::on_body_impl(boost::beast::string_view body, error_code& ec) {
  return Append(View(body), ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) {}

size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                         error_code& ec) {
  return Append(View(body), ec);
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace norrin::http
