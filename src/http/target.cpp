/*
 * Turns a raw request target into a decoded path and a query left encoded. SplitTarget settles "*"
 * first, drops the scheme and host of an absolute form, then cuts at the first '?' and decodes the
 * path strictly through PercentDecode. On false the outputs may hold partial text.
 */
#include "http/target.h"

namespace norrin::http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded, so prefix must already be lowercase.
bool StartsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool PercentDecode(std::string_view in, std::string& out, Escapes mode) {
  // Cleared before in is read, so in must not view out's own storage.
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+' && mode == Escapes::kForm) {
      out += ' ';
      continue;
    }
    if (c != '%') {
      out += c;
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 < 2 fails.
    const bool valid = i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0;
    if (!valid) {
      if (mode == Escapes::kStrict) return false;
      out += c;
      continue;
    }
    out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
    // Skips the two digits, so a decoded '%' does not start another escape: "%2541" gives "%41".
    i += 2;
  }
  return true;
}

bool SplitTarget(std::string_view method, std::string_view target, std::string& path,
                 std::string& query) {
  if (target == "*") {
    // Asks about the server as a whole; meaningful for OPTIONS only.
    if (method != "OPTIONS") return false;
    path.assign("*");
    query.clear();
    return true;
  }
  // Absolute form ("http://host/path") is allowed by HTTP/1.1; only its path matters here.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithFold(target, scheme)) {
      const size_t end = target.find_first_of("/?", scheme.size());
      if (end == std::string_view::npos) {
        target = "/";
      } else if (target[end] == '?') {
        path.assign("/");
        query.assign(target.substr(end + 1));
        return true;
      } else {
        target = target.substr(end);
      }
      break;
    }
  }
  if (target.empty() || target.front() != '/') return false;
  // Cut before decoding, so an escaped "%3F" stays in the path instead of starting a query.
  const size_t q = target.find('?');
  query.assign(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
  return PercentDecode(target.substr(0, q), path, Escapes::kStrict);
}

}  // namespace norrin::http
