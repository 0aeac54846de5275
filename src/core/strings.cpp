/*
 * Trims, compares, searches, parses and joins text. TrimSpace is the one function here that
 * decodes UTF-8: it walks forward with DecodeAt, then backward with RuneStartBefore, and returns a
 * view into the caller's text, which must outlive that view. The others compare plain bytes, so
 * non-ASCII letters match only when their bytes are identical.
 */
#include "core/strings.h"

#include <charconv>
#include <cstdint>

namespace norrin::core {

namespace {
bool IsSpaceRune(uint32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes the rune starting at s[i]; returns its length (1 for invalid bytes).
size_t DecodeAt(std::string_view s, size_t i, uint32_t& r) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length; 0 marks a continuation byte or a byte that
  // starts no rune.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    r = 0xFFFD;
    return 1;
  }
  if (n == 1) {
    r = c;
    return 1;
  }
  // Masks off the length bits: E3 80 80 has n = 3 and mask 0x0F, so r starts as 3 and two six-bit
  // shifts make it 0x3000.
  r = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      r = 0xFFFD;
      return 1;
    }
    r = (r << 6) | (cc & 0x3F);
  }
  return n;
}

// Start index of the rune that ends at s[end-1].
size_t RuneStartBefore(std::string_view s, size_t end) {
  size_t i = end - 1;
  // Steps back over at most three continuation bytes, since a rune has at most four; end must be
  // at least 1.
  size_t limit = end >= 4 ? end - 4 : 0;
  while (i > limit && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    uint32_t r;
    size_t n = DecodeAt(s, b, r);
    if (!IsSpaceRune(r)) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    size_t start = RuneStartBefore(s, e);
    uint32_t r;
    size_t n = DecodeAt(s, start, r);
    // The decoded rune must end exactly at e. In "a", 0x80 the step back lands on 'a' with n = 1,
    // so the stray byte stays and trimming stops.
    if (start + n != e || !IsSpaceRune(r)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  }
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first non-digit, so "12x" is caught by the pointer test; out is
  // untouched on failure.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (neg) {
    // The magnitude may reach 2^63 here; the unsigned 0 - v then converts to INT64_MIN without
    // signed overflow.
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    out = static_cast<int64_t>(0 - v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v);
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace norrin::core
