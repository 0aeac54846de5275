/*
 * Holds the member lists of the request and box records and the two walks over them: a check of
 * parsed JSON and a writer that puts out the same members. Decode converts nothing; it only
 * reports the first mismatch, so EncodeRecord takes the same json::value afterwards. Both walks
 * recurse through Member::shape, the check with DecodeAt and DecodeMember in turn, the writer with
 * EncodeRecord and EncodeMember. The writer reads each value by the kind its shape names, so a
 * value should have passed Decode with the same shape first.
 */
#include "nr/record.h"

#include <string>

#include "nr/json.h"

namespace norrin::nr {

namespace json = boost::json;

// The member vectors of these shapes are built during static initialization, so a static
// initializer in another source file must not read them.
const Shape kCreateFilamentRequest{"CreateFilamentRequest",
                                   {{"brand", Kind::kString},
                                    {"material", Kind::kString},
                                    {"series", Kind::kString},
                                    {"color_name", Kind::kString},
                                    {"official_code", Kind::kString},
                                    {"color_hex", Kind::kString},
                                    {"color_family", Kind::kString},
                                    {"color_appearance", Kind::kString},
                                    {"nominal_weight_g", Kind::kInt},
                                    {"spec_notes", Kind::kString},
                                    {"purchase_date", Kind::kString},
                                    {"channel", Kind::kString},
                                    {"quantity", Kind::kInt},
                                    {"unit_price", Kind::kNullableNumber},
                                    {"packaging", Kind::kString},
                                    {"initial_status", Kind::kString},
                                    {"batch_notes", Kind::kString}}};

const Shape kAddBatchRequest{"AddBatchRequest",
                             {{"spec_id", Kind::kInt},
                              {"purchase_date", Kind::kString},
                              {"channel", Kind::kString},
                              {"quantity", Kind::kInt},
                              {"unit_price", Kind::kNullableNumber},
                              {"packaging", Kind::kString},
                              {"initial_status", Kind::kString},
                              {"notes", Kind::kString}}};

const Shape kCreateAccessoryRequest{"CreateAccessoryRequest",
                                    {{"category", Kind::kString},
                                     {"name", Kind::kString},
                                     {"spec_size", Kind::kString},
                                     {"material_finish", Kind::kString},
                                     {"unit", Kind::kString},
                                     {"quantity", Kind::kInt},
                                     {"low_stock_threshold", Kind::kInt},
                                     {"location", Kind::kString},
                                     {"purchase_url", Kind::kString},
                                     {"notes", Kind::kString},
                                     {"record_purchase", Kind::kBool},
                                     {"purchase_date", Kind::kString},
                                     {"channel", Kind::kString},
                                     {"purchase_quantity", Kind::kInt},
                                     {"total_price", Kind::kNullableNumber},
                                     {"batch_notes", Kind::kString}}};

const Shape kAddAccessoryBatchRequest{"AddAccessoryBatchRequest",
                                      {{"item_id", Kind::kInt},
                                       {"purchase_date", Kind::kString},
                                       {"channel", Kind::kString},
                                       {"quantity", Kind::kInt},
                                       {"total_price", Kind::kNullableNumber},
                                       {"notes", Kind::kString}}};

const Shape kAdjustAccessoryStockRequest{
    "AdjustAccessoryStockRequest",
    {{"mode", Kind::kString}, {"delta", Kind::kInt}, {"quantity", Kind::kInt}}};

// total_price is text here, unlike the nullable number of the accessory requests: "12.5" passes
// and the bare number 12.5 is refused.
const Shape kBoxInput{"BoxInput",
                      {{"name", Kind::kString},
                       {"category", Kind::kString},
                       {"material_finish", Kind::kString},
                       {"unit", Kind::kString},
                       {"location", Kind::kString},
                       {"lines", Kind::kString},
                       {"total_price", Kind::kString},
                       {"purchase_date", Kind::kString},
                       {"channel", Kind::kString}}};

const Shape kBoxLine{"BoxLine",
                     {{"spec_size", Kind::kString},
                      {"item_id", Kind::kInt},
                      {"before", Kind::kInt},
                      {"quantity", Kind::kInt},
                      {"after", Kind::kInt}}};

// Only the addresses of kBoxInput and kBoxLine are stored, so both must live as long as this
// shape. A missing total_cents stays null, where a missing total_qty becomes 0.
const Shape kBoxPlan{"BoxPlan",
                     {{"request_id", Kind::kString},
                      {"input", Kind::kObject, &kBoxInput},
                      {"rows", Kind::kList, &kBoxLine},
                      {"total_qty", Kind::kInt},
                      {"total_cents", Kind::kNullableInt},
                      {"revision", Kind::kString}}};

namespace {

const char* KindText(Kind k) {
  switch (k) {
    case Kind::kString:
      return "字符串";
    case Kind::kInt:
    case Kind::kNullableInt:
      return "整数";
    case Kind::kNumber:
    case Kind::kNullableNumber:
      return "数字";
    case Kind::kBool:
      return "布尔值";
    case Kind::kObject:
      return "对象";
    case Kind::kList:
      return "数组";
  }
  return "";
}

// Integers above INT64_MAX are refused because EncodeMember reads them back as int64_t. A number
// parsed as a double, such as 1.0 or 1e3, is no integer here even though its value is whole.
bool IsInt(const json::value& v) {
  return v.is_int64() || (v.is_uint64() && v.get_uint64() <= INT64_MAX);
}

// Declared ahead because DecodeAt and DecodeMember call each other. The last argument is empty or
// ends in a dot, ready for a key to be appended.
core::Status DecodeAt(const json::value& v, const Shape& shape, bool strict,
                      const std::string& path);

core::Status DecodeMember(const json::value& v, const Member& m, bool strict,
                          const std::string& path) {
  // Null passes for every kind, not just the nullable ones; the difference shows only in
  // EncodeMember, which writes 0 for kInt and null for kNullableInt.
  if (v.is_null()) return core::Ok();
  bool ok = true;
  switch (m.kind) {
    case Kind::kString:
      ok = v.is_string();
      break;
    case Kind::kInt:
    case Kind::kNullableInt:
      ok = IsInt(v);
      break;
    case Kind::kNumber:
    case Kind::kNullableNumber:
      ok = v.is_number();
      break;
    case Kind::kBool:
      ok = v.is_bool();
      break;
    case Kind::kObject:
      if (!v.is_object()) break;
      return DecodeAt(v, *m.shape, strict, path + ".");
    case Kind::kList:
      if (!v.is_array()) {
        ok = false;
        break;
      }
      for (size_t i = 0; i < v.get_array().size(); ++i) {
        // Each element is held to the record shape, so a scalar in the list fails while a null
        // element passes as an empty record. The index goes into the path: text in the quantity of
        // the second row is reported as rows[1].quantity.
        TRY_STATUS(DecodeAt(v.get_array()[i], *m.shape, strict,
                            path + "[" + std::to_string(i) + "]."));
      }
      return core::Ok();
  }
  // An object has already returned from the switch, so kObject gets here only with a value of
  // another type.
  if (m.kind == Kind::kObject) ok = false;
  if (!ok) {
    return core::Err(core::Error("JSON 字段 \"" + path + "\" 应为" + KindText(m.kind)));
  }
  return core::Ok();
}

core::Status DecodeAt(const json::value& v, const Shape& shape, bool strict,
                      const std::string& prefix) {
  if (v.is_null()) return core::Ok();
  if (!v.is_object()) {
    // At the top there is no path yet, so the error names the shape; deeper down the trailing dot
    // is cut, turning "rows[1]." into "rows[1]".
    std::string where = prefix.empty() ? std::string(shape.name) : prefix.substr(0, prefix.size() - 1);
    return core::Err(core::Error("JSON 值不能解析为 " + where + "：应为对象"));
  }
  // The loop runs over the members the value has, not those of the shape, so an absent member is
  // never an error. Keys are compared exactly, case included.
  for (const auto& kv : v.get_object()) {
    const Member* found = nullptr;
    for (const auto& m : shape.members) {
      if (m.key == kv.key()) {
        found = &m;
        break;
      }
    }
    std::string path = prefix + std::string(kv.key());
    if (found == nullptr) {
      // Without strict an unknown member is skipped with everything under it, and EncodeRecord
      // later drops it because it writes only the keys of the shape.
      if (strict) return core::Err(core::Error("JSON 含未知字段 \"" + path + "\""));
      continue;
    }
    TRY_STATUS(DecodeMember(kv.value(), *found, strict, path));
  }
  return core::Ok();
}

// v is nullptr for an absent key; that and a JSON null both count as not present. The getters do
// not convert between JSON types, so a present value must already fit m.kind.
void EncodeMember(core::JsonWriter& w, const json::value* v, const Member& m) {
  bool present = v != nullptr && !v->is_null();
  switch (m.kind) {
    case Kind::kString:
      w.String(present ? std::string_view(v->get_string()) : std::string_view());
      break;
    case Kind::kInt:
      w.Int(present ? v->to_number<int64_t>() : 0);
      break;
    case Kind::kNumber:
      w.Double(present ? v->to_number<double>() : 0);
      break;
    case Kind::kNullableInt:
      present ? w.Int(v->to_number<int64_t>()) : w.Null();
      break;
    case Kind::kNullableNumber:
      present ? w.Double(v->to_number<double>()) : w.Null();
      break;
    case Kind::kBool:
      w.Bool(present && v->get_bool());
      break;
    case Kind::kObject:
      // A missing object is written out in full with zero values, not as null: the empty
      // json::value makes the nested EncodeRecord find no members.
      EncodeRecord(w, present ? *v : json::value(), *m.shape);
      break;
    case Kind::kList:
      if (!present) {
        w.Null();
        break;
      }
      w.BeginArray();
      for (const auto& e : v->get_array()) EncodeRecord(w, e, *m.shape);
      w.EndArray();
      break;
  }
}

}  // namespace

core::Status Decode(const json::value& v, const Shape& shape, bool strict) {
  return DecodeAt(v, shape, strict, "");
}

void EncodeRecord(core::JsonWriter& w, const json::value& v, const Shape& shape) {
  w.BeginObject();
  // obj is nullptr for null or any other non-object, and every member then takes its absent form.
  // For kBoxPlan that gives a filled-out input object, null for rows and total_cents, and 0 for
  // total_qty.
  const json::object* obj = v.if_object();
  for (const auto& m : shape.members) {
    w.Key(m.key);
    EncodeMember(w, obj != nullptr ? obj->if_contains(m.key) : nullptr, m);
  }
  w.EndObject();
}

}  // namespace norrin::nr
