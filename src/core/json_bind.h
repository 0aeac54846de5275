// Binding of JSON request bodies with the field rules: required (present and not the zero value),
// min, and a wrong JSON type as a failure. Unknown keys are ignored unless the binder is strict.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norrin::core {

struct Rule {
  bool required = false;
  std::optional<int64_t> min;  // lower bound on a number, or on a list's length
};
inline constexpr Rule kRequired{true, std::nullopt};
constexpr Rule Min(int64_t n) { return Rule{false, n}; }
constexpr Rule RequiredMin(int64_t n) { return Rule{true, n}; }

// Parses body as one JSON value; nullopt when it is empty or malformed or has trailing data.
std::optional<boost::json::value> ParseJson(std::string_view body);

class Binder {
 public:
  // Binds fields of a JSON object. A body that is not an object (or null, which reads as empty)
  // fails. Strict: keys not asked for fail too (checked by ok()).
  explicit Binder(std::string_view body, bool strict = false);
  struct ValueTag {};
  // Binds an already-parsed value (nested objects).
  Binder(ValueTag, const boost::json::value& value, bool strict);

  // Each reads the key if present and not null; otherwise the output keeps its value.
  Binder& String(std::string_view key, std::string& out, Rule rule = {});
  Binder& Int(std::string_view key, int64_t& out, Rule rule = {});
  Binder& Bool(std::string_view key, bool& out);
  Binder& Number(std::string_view key, double& out, Rule rule = {});
  // A number or null; absent and null both give nullopt.
  Binder& NullableNumber(std::string_view key, std::optional<double>& out);
  // A number or null, for integers (for example cents).
  Binder& NullableInt(std::string_view key, std::optional<int64_t>& out);
  Binder& IntList(std::string_view key, std::vector<int64_t>& out, Rule rule = {});
  // A nested object, bound by fn with a binder of the same strictness.
  Binder& Object(std::string_view key, const std::function<void(Binder&)>& fn, Rule rule = {});
  // A list of objects, each bound by fn.
  Binder& ObjectList(std::string_view key, const std::function<void(Binder&)>& fn, Rule rule = {});

  // True when the body was an object, every field had the right type and met its rule,
  // and (strict) no unknown key was present, at any depth bound through this binder.
  bool ok() const;
  // Marks the binding failed (for checks a caller adds).
  void Fail() { ok_ = false; }

 private:
  const boost::json::value* Lookup(std::string_view key);

  std::optional<boost::json::value> owned_;
  const boost::json::object* obj_ = nullptr;
  bool strict_ = false;
  bool ok_ = true;
  std::vector<std::string> seen_;
};

}  // namespace norrin::core
