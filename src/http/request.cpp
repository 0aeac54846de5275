/*
 * Looks up headers, parameters and the host in the request and response records by scanning in
 * order, so the first match wins. Header names compare without case, parameter names exactly. A
 * returned string_view points into the record and lasts only until that data changes.
 */
#include "http/request.h"

#include <string>

#include "core/strings.h"
#include "http/target.h"

namespace norrin::http {
namespace {

// found separates a header with an empty value from an absent one; the returned view is empty for
// both.
std::string_view FindHeader(const Headers& headers, std::string_view name, bool* found) {
  for (const auto& [k, v] : headers) {
    if (core::EqualFoldASCII(k, name)) {
      if (found) *found = true;
      return v;
    }
  }
  if (found) *found = false;
  return {};
}

}  // namespace

std::string_view Request::Header(std::string_view name) const {
  return FindHeader(headers, name, nullptr);
}

bool Request::HasHeader(std::string_view name) const {
  bool found = false;
  FindHeader(headers, name, &found);
  return found;
}

std::string_view Request::Host() const {
  const std::string_view t = target;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (t.size() >= scheme.size() && core::EqualFoldASCII(t.substr(0, scheme.size()), scheme)) {
      std::string_view authority = t.substr(scheme.size());
      authority = authority.substr(0, authority.find_first_of("/?#"));
      if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
      }
      if (!authority.empty()) return authority;
      break;
    }
  }
  return Header("Host");
}

std::string_view Request::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

std::string Request::QueryParam(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string decoded;
    PercentDecode(key, decoded, Escapes::kForm);
    // Keys are compared after decoding, so an escaped spelling of name matches too.
    if (decoded != name) continue;
    PercentDecode(value, decoded, Escapes::kForm);
    return decoded;
  }
  return {};
}

// Replaces the first match's value and keeps its spelling of the name; a second field of the same
// name has to be added to headers directly.
void Response::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : headers) {
    if (core::EqualFoldASCII(k, name)) {
      v.assign(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::string_view Response::GetHeader(std::string_view name) const {
  return FindHeader(headers, name, nullptr);
}

}  // namespace norrin::http
