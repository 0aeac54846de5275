// Streaming JSON writer: keys in the order written, <, >, &, U+2028 and U+2029 escaped as \uXXXX,
// other UTF-8 passed through, numbers in their shortest round-trip form. Faster than a DOM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace norrin::core {

// A field name written as given: a literal checked at compile time to need no escaping, so the
// writer copies it without looking at its bytes (the fixed names are most of what a record writes).
class JsonKey {
 public:
  template <size_t N>
  consteval JsonKey(const char (&name)[N]) : name_(name, N - 1) {  // NOLINT
    for (size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      // Not a constant expression, so a name that would need escaping does not compile.
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        throw "a JSON field name literal must be printable ASCII needing no escape";
      }
    }
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// Takes the text a writer has written so far (see JsonWriter::HandPartsTo).
class JsonPartSink {
 public:
  // Takes out's text; out is left empty (any capacity) for the writer to go on in.
  virtual void Take(std::string& out) = 0;

 protected:
  virtual ~JsonPartSink() = default;
};

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // A fixed field name; a name known only at run time goes through the escaping Key below.
  JsonWriter& Key(JsonKey key) {
    Separate();
    out_.push_back('"');
    out_.append(key.name());
    out_.append("\":", 2);
    need_comma_ = false;
    return *this;
  }
  template <class S>
  requires(std::is_convertible_v<const S&, std::string_view> &&
           !std::is_array_v<S>) JsonWriter& Key(const S& key) {
    return EscapedKey(key);
  }

  JsonWriter& String(std::string_view s);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();
  // Already-encoded JSON, inserted as given.
  JsonWriter& Raw(std::string_view json);

  // Key + value shorthands.
  JsonWriter& Field(JsonKey key, std::string_view s) { return Key(key).String(s); }
  JsonWriter& Field(JsonKey key, const char* s) { return Key(key).String(s); }
  JsonWriter& Field(JsonKey key, const std::string& s) { return Key(key).String(s); }
  JsonWriter& Field(JsonKey key, int64_t v) { return Key(key).Int(v); }
  JsonWriter& Field(JsonKey key, int v) { return Key(key).Int(v); }
  JsonWriter& Field(JsonKey key, bool v) { return Key(key).Bool(v); }
  JsonWriter& Field(JsonKey key, double v) { return Key(key).Double(v); }
  JsonWriter& Field(JsonKey key, const std::optional<double>& v) {
    Key(key);
    return v ? Double(*v) : Null();
  }
  JsonWriter& Field(JsonKey key, const std::optional<int64_t>& v) {
    Key(key);
    return v ? Int(*v) : Null();
  }

  std::string& out() { return out_; }

  // From now on, ElementEnd hands the text written so far to sink once it holds part_bytes, so
  // that sink can work on it (compress it) while the rest is written. out() then holds only what
  // came after the last part handed over.
  void HandPartsTo(JsonPartSink* sink, size_t part_bytes) {
    sink_ = sink;
    part_bytes_ = part_bytes;
  }
  // Called by a writer of many elements after each one: a place where the text may be cut.
  void ElementEnd() {
    if (sink_ != nullptr && out_.size() >= part_bytes_) sink_->Take(out_);
  }

 private:
  // A comma goes before a value or key exactly when something was written since the last opening
  // bracket or key: one flag, no stack of containers.
  void Separate() {
    if (need_comma_) out_.push_back(',');
  }
  JsonWriter& EscapedKey(std::string_view key);

  std::string& out_;
  bool need_comma_ = false;
  JsonPartSink* sink_ = nullptr;
  size_t part_bytes_ = 0;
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
