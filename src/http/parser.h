// Reads one request (head and body) from bytes under the server's limits. It keeps its own copy of
// the fields, so no field size can break the parser's storage, and it refuses framing that a
// front proxy and this server could read differently (two Host fields, folded lines, transfer
// codings other than chunked): a body is never run as a request of its own.
#pragma once

#include <atomic>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/request.h"

namespace norrin::http {

// Body bytes held by all connections of a server. Bodies up to kSmallBody always pass, so small
// writes keep working while large uploads are pending; a larger one that does not fit is refused.
class BodyBudget {
 public:
  static constexpr size_t kSmallBody = 64u << 10;
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  bool TryTake(size_t n, size_t already_held);
  void Give(size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
  size_t Held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};
};

// Why a request could not be read; each maps to one answer.
enum class ReadFailure {
  kNone,
  kMalformed,          // 400
  kHeaderTooLarge,     // 431
  kBodyTooLarge,       // 413
  kCodingUnsupported,  // 501
  kBusy,               // 503: the body budget is spent
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  struct Limits {
    size_t header_bytes = 1u << 20;  // request line and fields together
    size_t field_bytes = 32u << 10;  // one field's name or value
    size_t body_bytes = 32u << 20;
  };
  RequestParser(const Limits& limits, BodyBudget* budget);
  ~RequestParser() override;
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Parses as much of data as it can and tells how many bytes it used. need_more is not a
  // failure; any other error is, and Failure() then says which answer it gets.
  size_t Feed(std::string_view data, boost::system::error_code& ec);
  ReadFailure Failure(const boost::system::error_code& ec) const;

  // Before the body is read (after the head): the route's own limit. With truncate, a longer body
  // is cut at limit + 1 bytes and marked, so the route answers as it does for any long body while
  // no more than that is ever read.
  void SetBodyLimit(size_t limit, bool truncate);
  bool Truncated() const { return truncated_; }

  std::string_view Method() const { return method_; }
  std::string_view Target() const { return target_; }
  unsigned Version() const { return version_; }
  bool IsConnect() const { return connect_; }
  const Headers& Fields() const { return headers_; }
  // Moves the head and body into req (method, target, headers, body).
  void MoveInto(Request& req);
  // Returns the body's share of the budget (once the body moved out has been dropped).
  void GiveBack();

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_str,
                       boost::beast::string_view target, int version,
                       boost::system::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int,
                        boost::system::error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::system::error_code& ec) override;
  void on_header_impl(boost::system::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         boost::system::error_code& ec) override;
  size_t on_body_impl(boost::beast::string_view body, boost::system::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::system::error_code& ec) override;
  size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                            boost::system::error_code& ec) override;
  void on_finish_impl(boost::system::error_code& ec) override;

  size_t Append(std::string_view bytes, boost::system::error_code& ec);
  bool Reserve(size_t total, boost::system::error_code& ec);

  Limits limits_;
  BodyBudget* budget_;
  size_t reserved_ = 0;  // taken from the budget, given back at destruction
  ReadFailure failure_ = ReadFailure::kNone;
  bool truncate_ = false;
  bool truncated_ = false;
  bool connect_ = false;
  int host_fields_ = 0;
  int coding_fields_ = 0;
  bool coding_unsupported_ = false;
  std::string method_;
  std::string target_;
  unsigned version_ = 11;
  Headers headers_;
  std::string body_;
};

}  // namespace norrin::http
