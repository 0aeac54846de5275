// The shapes of the records nr sends or reads back: the input of each write command and the box
// plan. A record is decoded by checking a parsed value against its shape (types, and in strict
// mode no unknown member at any depth) and re-encoded with exactly its members, in their order.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"

namespace norrin::nr {

enum class Kind { kString, kInt, kNumber, kNullableNumber, kNullableInt, kBool, kObject, kList };

struct Shape;

struct Member {
  std::string_view key;
  Kind kind;
  const Shape* shape = nullptr;  // kObject and kList: the shape of the object or of each element
};

struct Shape {
  std::string_view name;
  std::vector<Member> members;
};

// The records of the write commands and the box import.
extern const Shape kCreateFilamentRequest;
extern const Shape kAddBatchRequest;
extern const Shape kCreateAccessoryRequest;
extern const Shape kAddAccessoryBatchRequest;
extern const Shape kAdjustAccessoryStockRequest;
extern const Shape kBoxInput;
extern const Shape kBoxLine;
extern const Shape kBoxPlan;

// Checks that v decodes into the shape: an object (or null, an empty record), each member of its
// JSON type (null leaves a member at its zero value); strict refuses unknown members. The error
// names the member.
core::Status Decode(const boost::json::value& v, const Shape& shape, bool strict);

// Writes v as the record of the shape: every member in order, absent or null ones as their zero
// value (null for the nullable kinds, [] never: an absent list is null, as an empty record has).
void EncodeRecord(core::JsonWriter& w, const boost::json::value& v, const Shape& shape);

}  // namespace norrin::nr
