// Streaming JSON writer: keys in the order written, <, >, &, U+2028 and U+2029 escaped as \uXXXX,
// other UTF-8 passed through, numbers in their shortest round-trip form. Faster than a DOM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norrin::core {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view s);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();
  // Already-encoded JSON, inserted as given.
  JsonWriter& Raw(std::string_view json);

  // Key + value shorthands.
  JsonWriter& Field(std::string_view key, std::string_view s) { return Key(key).String(s); }
  JsonWriter& Field(std::string_view key, const char* s) { return Key(key).String(s); }
  JsonWriter& Field(std::string_view key, const std::string& s) { return Key(key).String(s); }
  JsonWriter& Field(std::string_view key, int64_t v) { return Key(key).Int(v); }
  JsonWriter& Field(std::string_view key, int v) { return Key(key).Int(v); }
  JsonWriter& Field(std::string_view key, bool v) { return Key(key).Bool(v); }
  JsonWriter& Field(std::string_view key, double v) { return Key(key).Double(v); }
  JsonWriter& Field(std::string_view key, const std::optional<double>& v) {
    Key(key);
    return v ? Double(*v) : Null();
  }
  JsonWriter& Field(std::string_view key, const std::optional<int64_t>& v) {
    Key(key);
    return v ? Int(*v) : Null();
  }

  std::string& out() { return out_; }

 private:
  void Separate();

  std::string& out_;
  // One entry per open container: true once it holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Appends s as a JSON string literal (with quotes) using the escaping rules above.
void AppendJsonString(std::string& out, std::string_view s);
// Appends the shortest round-trip form of v: fixed notation for 1e-6 <= |v| < 1e21,
// otherwise an exponent without leading zeros (1e+21, 1e-7). NaN and infinities write null.
void AppendJsonDouble(std::string& out, double v);

// Writes any value with a WriteJson(JsonWriter&, const T&) overload (found by ADL) or member.
template <class T>
concept JsonWritableMember = requires(const T& t, JsonWriter& w) {
  t.WriteJson(w);
};

template <JsonWritableMember T>
void WriteJson(JsonWriter& w, const T& v) {
  v.WriteJson(w);
}

template <class T>
void WriteJson(JsonWriter& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const auto& item : list) WriteJson(w, item);
  w.EndArray();
}

template <class T>
std::string ToJson(const T& v) {
  std::string out;
  JsonWriter w(out);
  WriteJson(w, v);
  return out;
}

}  // namespace norrin::core
