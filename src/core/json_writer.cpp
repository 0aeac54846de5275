/*
 * Writes JSON text straight into the caller's string, with no tree in between. The comma state is
 * the single flag need_comma_: keys, values and opening brackets call Separate before writing,
 * then keys and openers clear the flag while values and closers set it. These methods do not check
 * nesting, so the caller must pair each Begin with its End and write a key before each value in an
 * object.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace norrin::core {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Characters that need escaping: controls, quote, backslash, <, >, &.
constexpr bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

struct EscapeTable {
  bool v[256];
  constexpr EscapeTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = NeedsEscape(static_cast<unsigned char>(i));
    // Only a candidate: AppendJsonString looks at the next two bytes to decide.
    v[0xE2] = true;  // possible start of U+2028 / U+2029
  }
};
constexpr EscapeTable kEscape;
}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape.v[c]) {
      ++p;
      continue;
    }
    if (c == 0xE2) {
      // The length test comes first so that a string ending in a cut-off E2 sequence is not read
      // past its end.
      if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
          (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        out.append(run, p);
        out.append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
        p += 3;
        run = p;
      } else {
        ++p;
      }
      continue;
    }
    out.append(run, p);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(buf, 6);
      }
    }
    ++p;
    run = p;
  }
  out.append(run, end);
  out.push_back('"');
}

void AppendJsonDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result r;
  // Zero needs its own test because it lies below 1e-6 and would otherwise get an exponent.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // to_chars writes e+21 / e-07; drop the leading zeros of the exponent.
  char* e = static_cast<char*>(std::memchr(buf, 'e', r.ptr - buf));
  if (e == nullptr) {
    out.append(buf, r.ptr);
    return;
  }
  out.append(buf, e + 2);  // mantissa, 'e' and sign
  // For 1e-7 the buffer holds 1e-07, so digits starts at 07 and moves on to 7. The bound keeps at
  // least one digit.
  char* digits = e + 2;
  while (digits + 1 < r.ptr && *digits == '0') ++digits;
  out.append(digits, r.ptr);
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  out_.push_back('{');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  // The closed object is now a finished value of its parent, so one flag serves every depth, even
  // after an empty object.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Separate();
  out_.push_back('[');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::EscapedKey(std::string_view key) {
  Separate();
  AppendJsonString(out_, key);
  out_.push_back(':');
  // The value after the colon must not get a comma.
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
  Separate();
  need_comma_ = true;
  AppendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
  Separate();
  need_comma_ = true;
  // The longest value, INT64_MIN, takes 20 characters, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
  Separate();
  need_comma_ = true;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::Double(double v) {
  Separate();
  need_comma_ = true;
  AppendJsonDouble(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
  Separate();
  need_comma_ = true;
  out_.append(v ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Separate();
  need_comma_ = true;
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  Separate();
  need_comma_ = true;
  // Copied without escaping or checking, so json must be one complete value; empty text would
  // leave a key or comma with nothing after it.
  out_.append(json);
  return *this;
}

}  // namespace norrin::core
