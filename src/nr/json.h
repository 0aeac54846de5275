// The JSON plumbing nr needs beyond core: compacting raw JSON without touching its literals (plans
// carry bodies as given, so 10.50 stays 10.50), raw member spans of an answer, re-encoding parsed
// values through the core writer, and the digest every plan and version is built on.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_writer.h"

namespace norrin::nr {

// Parses exactly one JSON value (white space around it allowed); nullopt otherwise.
std::optional<boost::json::value> Parse(std::string_view text);

// The compact form of valid JSON text: white space outside strings removed, and inside strings
// <, >, &, U+2028 and U+2029 written as \u escapes; every other byte, escapes and number literals
// included, is kept as written. The text must be valid JSON (check with Parse first).
std::string Compact(std::string_view valid_json);

// The first JSON value of text, parsed, and its length with the white space around it; nullopt
// when text does not start with a complete, valid value.
struct FirstValue {
  size_t length = 0;
  boost::json::value value;
};
std::optional<FirstValue> ParseFirstValue(std::string_view text);
std::optional<size_t> FirstValueLength(std::string_view text);

// The members of a valid JSON object as (decoded key, raw value text) in document order.
std::vector<std::pair<std::string, std::string_view>> RawMembers(std::string_view valid_object);

// Writes a parsed value with the core writer (integers as integers, doubles in shortest form).
void WriteValue(core::JsonWriter& w, const boost::json::value& v);
std::string Encode(const boost::json::value& v);

// SHA-256 (lower-case hex) of JSON text as given; callers pass the compact encoding.
std::string DigestJson(std::string_view json);
// SHA-256 (lower-case hex) of a string's JSON encoding, quotes included.
std::string DigestString(std::string_view s);

}  // namespace norrin::nr
