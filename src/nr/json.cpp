/*
 * Handles JSON in two ways, as raw text and as parsed values. The raw side walks the bytes and
 * passes number literals on untouched, but it does not validate, so its input has to go through
 * one of the parsers first. The parsed side uses Boost.JSON and the core writer, where a literal
 * such as 10.50 becomes a double and loses its last zero. The digests are taken over exact bytes,
 * so two spellings of one value give two digests.
 */
#include "nr/json.h"

#include <boost/json/parse.hpp>
#include <boost/json/stream_parser.hpp>

#include "core/crypto.h"

namespace norrin::nr {

namespace json = boost::json;

// Invalid text is reported through ec and becomes nullopt instead of an exception. Nesting beyond
// 64 levels counts as invalid too, which also bounds the recursion of WriteValue over the result.
std::optional<json::value> Parse(std::string_view text) {
  boost::system::error_code ec;
  json::parse_options opts;
  opts.max_depth = 64;
  json::value v = json::parse(text, ec, {}, opts);
  if (ec) return std::nullopt;
  return v;
}

std::string Compact(std::string_view in) {
  std::string out;
  // A first guess and not a limit: each escaped <, > or & grows from one byte to six.
  out.reserve(in.size());
  bool in_string = false;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\\':
        // An escape is copied whole, so an escaped quote does not end the string.
        out.push_back(c);
        // The bound covers a text that ends in a lone backslash, where there is no next byte to
        // copy.
        if (i + 1 < in.size()) out.push_back(in[++i]);
        break;
      case '"':
        in_string = false;
        out.push_back(c);
        break;
      case '<':
        out.append("\\u003c");
        break;
      case '>':
        out.append("\\u003e");
        break;
      case '&':
        out.append("\\u0026");
        break;
      default:
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The first byte begins many
        // other characters as well, so all three are compared; i += 2 and the loop's own step then
        // pass over the whole character.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < in.size() &&
            static_cast<unsigned char>(in[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(in[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(in[i + 2]) == 0xA9)) {
          out.append(static_cast<unsigned char>(in[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::optional<FirstValue> ParseFirstValue(std::string_view text) {
  json::parse_options opts;
  opts.max_depth = 64;
  json::stream_parser p({}, opts);
  boost::system::error_code ec;
  // write_some stops after the first value and returns how much it consumed, where write would
  // report the text that follows as an error.
  size_t n = p.write_some(text.data(), text.size(), ec);
  if (ec) return std::nullopt;
  if (!p.done()) {
    // A number at the very end is complete only once the input is known to end.
    p.finish(ec);
    if (ec || !p.done()) return std::nullopt;
  }
  return FirstValue{n, p.release()};
}

std::optional<size_t> FirstValueLength(std::string_view text) {
  auto first = ParseFirstValue(text);
  if (!first) return std::nullopt;
  return first->length;
}

namespace {

// The end of the value starting at text[i] (valid JSON assumed, no leading white space).
size_t SkipValue(std::string_view text, size_t i) {
  if (text[i] == '"') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\\') {
        // With the loop's own step this passes over the backslash and the character after it, so
        // \" does not end the string.
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  }
  if (text[i] == '{' || text[i] == '[') {
    // One counter serves both kinds of bracket, since in valid JSON they close in order. In
    // {"x":[1]} it goes 1, 2, 1, 0, and the value ends at the 0.
    int depth = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        // Strings are skipped whole so that a bracket inside one is not counted. The minus one
        // makes up for the loop's ++i.
        i = SkipValue(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return text.size();
  }
  while (i < text.size()) {
    char c = text[i];
    if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
    ++i;
  }
  return i;
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  return i;
}

}  // namespace

// The value spans point into text, so they are valid as long as the caller keeps it. Duplicate
// keys are all returned, and text that is not an object gives an empty list.
std::vector<std::pair<std::string, std::string_view>> RawMembers(std::string_view text) {
  std::vector<std::pair<std::string, std::string_view>> out;
  size_t i = SkipSpace(text, 0);
  if (i >= text.size() || text[i] != '{') return out;
  i = SkipSpace(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    size_t key_end = SkipValue(text, i);
    std::string key;
    // The key is parsed as a JSON string of its own, so escapes are resolved: "k\"" becomes the
    // two characters k and ".
    if (auto k = Parse(text.substr(i, key_end - i)); k && k->is_string()) {
      key = std::string(k->get_string());
    }
    i = SkipSpace(text, key_end);
    if (i >= text.size() || text[i] != ':') break;
    i = SkipSpace(text, i + 1);
    if (i >= text.size()) break;
    size_t value_end = SkipValue(text, i);
    out.emplace_back(std::move(key), text.substr(i, value_end - i));
    i = SkipSpace(text, value_end);
    if (i < text.size() && text[i] == ',') i = SkipSpace(text, i + 1);
  }
  return out;
}

void WriteValue(core::JsonWriter& w, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      w.Null();
      break;
    case json::kind::bool_:
      w.Bool(v.get_bool());
      break;
    case json::kind::int64:
      w.Int(v.get_int64());
      break;
    case json::kind::uint64:
      w.Uint(v.get_uint64());
      break;
    case json::kind::double_:
      w.Double(v.get_double());
      break;
    case json::kind::string:
      w.String(v.get_string());
      break;
    case json::kind::array:
      w.BeginArray();
      for (const auto& e : v.get_array()) WriteValue(w, e);
      w.EndArray();
      break;
    case json::kind::object:
      w.BeginObject();
      for (const auto& m : v.get_object()) {
        w.Key(m.key());
        WriteValue(w, m.value());
      }
      w.EndObject();
      break;
  }
}

std::string Encode(const json::value& v) {
  std::string out;
  core::JsonWriter w(out);
  WriteValue(w, v);
  return out;
}

std::string DigestJson(std::string_view json_text) { return core::Sha256Hex(json_text); }

// The quotes are part of what is hashed: for the string x the digest covers the three bytes "x",
// so it differs from DigestJson("x").
std::string DigestString(std::string_view s) {
  std::string enc;
  core::AppendJsonString(enc, s);
  return core::Sha256Hex(enc);
}

}  // namespace norrin::nr
