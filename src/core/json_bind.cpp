/*
 * Parses a JSON body once and lets a chain of field calls copy values from it into the caller's
 * variables. Each field call goes through Lookup, which records the key and finds its value. A
 * wrong type or broken rule clears ok_ but the chain goes on, so outputs may be partly filled and
 * count only once ok() returns true. Nested objects get their own binder over the same parsed tree
 * and pass failure up. Strict checking compares against the recorded keys, so ok() belongs after
 * the last field.
 */
#include "core/json_bind.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cmath>

namespace norrin::core {

namespace json = boost::json;

std::optional<json::value> ParseJson(std::string_view body) {
  boost::system::error_code ec;
  json::parse_options opts;
  // Nesting deeper than 64 levels is a parse error, reported through ec like malformed text.
  opts.max_depth = 64;
  json::value v = json::parse(body, ec, {}, opts);
  if (ec) return std::nullopt;
  return v;
}

namespace {
// Gives obj_ something to point at when there is no object, since Lookup and ok() dereference it
// without a null check.
const json::object& EmptyObject() {
  static const json::object empty;
  return empty;
}
}  // namespace

Binder::Binder(std::string_view body, bool strict) : strict_(strict) {
  owned_ = ParseJson(body);
  if (!owned_) {
    ok_ = false;
    obj_ = &EmptyObject();
    return;
  }
  if (owned_->is_object()) {
    obj_ = &owned_->get_object();
  } else if (owned_->is_null()) {
    obj_ = &EmptyObject();
  } else {
    ok_ = false;
    obj_ = &EmptyObject();
  }
}

// Views value without copying it, so value must outlive this binder.
Binder::Binder(ValueTag, const json::value& value, bool strict) : strict_(strict) {
  if (value.is_object()) {
    obj_ = &value.get_object();
  } else {
    ok_ = value.is_null();
    obj_ = &EmptyObject();
  }
}

const json::value* Binder::Lookup(std::string_view key) {
  // Recorded before the search, so a key that is present but null still counts as asked for in a
  // strict binder.
  seen_.emplace_back(key);
  const json::value* v = obj_->if_contains(key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

Binder& Binder::String(std::string_view key, std::string& out, Rule rule) {
  if (const json::value* v = Lookup(key)) {
    if (!v->is_string()) {
      ok_ = false;
      return *this;
    }
    out.assign(v->get_string().data(), v->get_string().size());
  }
  // The rule judges out after the read, not the key's presence: with the key absent, an out that
  // starts empty fails and one the caller filled beforehand passes.
  if (rule.required && out.empty()) ok_ = false;
  return *this;
}

namespace {
bool ToInt64(const json::value& v, int64_t& out) {
  if (v.is_int64()) {
    out = v.get_int64();
    return true;
  }
  if (v.is_uint64()) {
    // 9223372036854775808 arrives as uint64, and the cast below would turn it negative.
    if (v.get_uint64() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v.get_uint64());
    return true;
  }
  return false;  // doubles (1.5, 1.0, 1e2) are not integers
}

bool ToDouble(const json::value& v, double& out) {
  if (v.is_double()) {
    out = v.get_double();
  } else if (v.is_int64()) {
    out = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    out = static_cast<double>(v.get_uint64());
  } else {
    return false;
  }
  // 1e400 parses as infinity; a stored infinity would read back as null.
  return std::isfinite(out);
}
}  // namespace

Binder& Binder::Int(std::string_view key, int64_t& out, Rule rule) {
  if (const json::value* v = Lookup(key)) {
    if (!ToInt64(*v, out)) {
      ok_ = false;
      return *this;
    }
  }
  if (rule.required && out == 0) ok_ = false;
  // Also applies when the key is absent: an out left at 0 fails Min(1) even though the field is
  // not required.
  if (rule.min && out < *rule.min) ok_ = false;
  return *this;
}

Binder& Binder::Bool(std::string_view key, bool& out) {
  if (const json::value* v = Lookup(key)) {
    if (!v->is_bool()) {
      ok_ = false;
      return *this;
    }
    out = v->get_bool();
  }
  return *this;
}

Binder& Binder::Number(std::string_view key, double& out, Rule rule) {
  if (const json::value* v = Lookup(key)) {
    if (!ToDouble(*v, out)) {
      ok_ = false;
      return *this;
    }
  }
  if (rule.required && out == 0) ok_ = false;
  if (rule.min && out < static_cast<double>(*rule.min)) ok_ = false;
  return *this;
}

Binder& Binder::NullableNumber(std::string_view key, std::optional<double>& out) {
  if (const json::value* v = Lookup(key)) {
    // Read into a local first, so a failed conversion leaves out as it was.
    double d = 0;
    if (!ToDouble(*v, d)) {
      ok_ = false;
      return *this;
    }
    out = d;
  }
  return *this;
}

Binder& Binder::NullableInt(std::string_view key, std::optional<int64_t>& out) {
  if (const json::value* v = Lookup(key)) {
    int64_t n = 0;
    if (!ToInt64(*v, n)) {
      ok_ = false;
      return *this;
    }
    out = n;
  }
  return *this;
}

Binder& Binder::IntList(std::string_view key, std::vector<int64_t>& out, Rule rule) {
  if (const json::value* v = Lookup(key)) {
    if (!v->is_array()) {
      ok_ = false;
      return *this;
    }
    // Cleared only once a list is present, so an absent key keeps the caller's list.
    out.clear();
    for (const auto& e : v->get_array()) {
      int64_t n = 0;
      if (!ToInt64(e, n)) {
        ok_ = false;
        return *this;
      }
      out.push_back(n);
    }
  }
  if (rule.required && out.empty()) ok_ = false;
  if (rule.min && static_cast<int64_t>(out.size()) < *rule.min) ok_ = false;
  return *this;
}

Binder& Binder::Object(std::string_view key, const std::function<void(Binder&)>& fn, Rule rule) {
  const json::value* v = Lookup(key);
  if (v == nullptr) {
    if (rule.required) ok_ = false;
    return *this;
  }
  if (!v->is_object()) {
    ok_ = false;
    return *this;
  }
  Binder sub(ValueTag{}, *v, strict_);
  fn(sub);
  // Asked after fn has run, when a strict sub-binder has recorded the keys fn wanted.
  if (!sub.ok()) ok_ = false;
  return *this;
}

Binder& Binder::ObjectList(std::string_view key, const std::function<void(Binder&)>& fn,
                           Rule rule) {
  const json::value* v = Lookup(key);
  size_t n = 0;
  if (v != nullptr) {
    if (!v->is_array()) {
      ok_ = false;
      return *this;
    }
    for (const auto& e : v->get_array()) {
      if (!e.is_object()) {
        ok_ = false;
        return *this;
      }
      // A new binder for each element, so keys seen in one do not excuse unknown keys in the next.
      // A bad field still lets later elements bind; a non-object element stops the loop.
      Binder sub(ValueTag{}, e, strict_);
      fn(sub);
      if (!sub.ok()) ok_ = false;
      ++n;
    }
  }
  if (rule.required && n == 0) ok_ = false;
  if (rule.min && static_cast<int64_t>(n) < *rule.min) ok_ = false;
  return *this;
}

bool Binder::ok() const {
  if (!ok_) return false;
  if (strict_) {
    for (const auto& kv : *obj_) {
      std::string_view k = kv.key();
      if (std::find(seen_.begin(), seen_.end(), k) == seen_.end()) return false;
    }
  }
  return true;
}

}  // namespace norrin::core
