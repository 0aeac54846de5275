// JSON form of the filament records and the field rules of the request records.
#include <gtest/gtest.h>

#include "filament/model.h"

namespace norrin::filament {
namespace {

// A default snapshot must serialise each list as [] rather than null or a missing key. The exact
// match also shows that generation stays out of the JSON.
TEST(FilamentModel, EmptySnapshotHasThreeEmptyLists) {
  EXPECT_EQ(core::ToJson(SpoolerySnapshot{}), R"({"specs":[],"batches":[],"options":[]})");
}

TEST(FilamentModel, RecordsWriteKeysInOrder) {
  SpoolerySnapshot snap;
  snap.specs.push_back({7, "B<L>", "PLA", "", "Red", "", "#FF0000", "红色", "solid", 1000, "n",
                        "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"});
  // The three batches differ only in id and price, which separates the price cases: an empty
  // optional writes null, 0.0 writes 0 and 29.9 writes 29.9. A free batch must not read as one
  // with an unknown price.
  PurchaseBatch unknown_price{3, 7, "2025-01-05", "京东", 2,  std::nullopt, "CNY", "带盘装", 1,
                              1, 0, "",           "c",    "u"};
  PurchaseBatch free = unknown_price;
  free.id = 4;
  free.unit_price = 0.0;
  PurchaseBatch priced = unknown_price;
  priced.id = 5;
  priced.unit_price = 29.9;
  snap.batches = {unknown_price, free, priced};
  // The first option has an empty parent_material and must lose that key altogether; the second
  // has one and must keep it between value and source.
  snap.options.push_back({1, "material", "PLA", "", "official", 10, "t"});
  snap.options.push_back({2, "series", "PLA Basic", "PLA", "custom", 11, "t"});

  // Comparing the whole text pins key order and separators as well as the values.
  EXPECT_EQ(core::ToJson(snap),
            R"({"specs":[{"id":7,"brand":"B\u003cL\u003e","material":"PLA","series":"",)"
            R"("color_name":"Red","official_code":"","color_hex":"#FF0000","color_family":"红色",)"
            R"("color_appearance":"solid","nominal_weight_g":1000,"notes":"n",)"
            R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"}],)"
            R"("batches":[)"
            R"({"id":3,"spec_id":7,"purchase_date":"2025-01-05","channel":"京东","quantity":2,)"
            R"("unit_price":null,"currency":"CNY","packaging":"带盘装","unopened_count":1,)"
            R"("opened_count":1,"depleted_count":0,"notes":"","created_at":"c","updated_at":"u"},)"
            R"({"id":4,"spec_id":7,"purchase_date":"2025-01-05","channel":"京东","quantity":2,)"
            R"("unit_price":0,"currency":"CNY","packaging":"带盘装","unopened_count":1,)"
            R"("opened_count":1,"depleted_count":0,"notes":"","created_at":"c","updated_at":"u"},)"
            R"({"id":5,"spec_id":7,"purchase_date":"2025-01-05","channel":"京东","quantity":2,)"
            R"("unit_price":29.9,"currency":"CNY","packaging":"带盘装","unopened_count":1,)"
            R"("opened_count":1,"depleted_count":0,"notes":"","created_at":"c","updated_at":"u"}],)"
            R"("options":[)"
            R"({"id":1,"category":"material","value":"PLA","source":"official","sort_order":10,)"
            R"("created_at":"t"},)"
            R"({"id":2,"category":"series","value":"PLA Basic","parent_material":"PLA",)"
            R"("source":"custom","sort_order":11,"created_at":"t"}]})");
}

TEST(FilamentModel, CreateResultWrapsSnapshot) {
  // The nested snapshot must have the same three-list layout as one written on its own, after the
  // new id.
  CreateSpecResult r{42, {}};
  EXPECT_EQ(core::ToJson(r),
            R"({"created_spec_id":42,"snapshot":{"specs":[],"batches":[],"options":[]}})");
}

// A minimal valid create body with one field replaced (or removed when value is empty).
std::string CreateBody(const std::string& key, const std::string& value) {
  // Values are raw JSON text, so a string carries its own quotes and "2" is a number. This is what
  // lets a case pass a value of the wrong type.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"brand", R"("R3D")"},         {"material", R"("PLA")"},      {"color_name", R"("Red")"},
      {"color_hex", R"("#ff0000")"}, {"color_family", R"("红色")"}, {"quantity", "2"},
  };
  bool replaced = false;
  for (auto& [k, v] : fields) {
    if (k == key) {
      // An empty value is stored here too and makes the loop below skip the field, which is how a
      // required field goes absent.
      v = value;
      replaced = true;
    }
  }
  // A key outside the base set is appended, so optional and unknown fields can be tested with the
  // same helper.
  if (!replaced && !value.empty()) fields.emplace_back(key, value);
  std::string body = "{";
  for (const auto& [k, v] : fields) {
    if (v.empty()) continue;
    // The size exceeds 1 once a field follows the brace. Testing the position in the list instead
    // would give "{," when brand is removed, and the case would fail for broken JSON rather than
    // for the missing field.
    if (body.size() > 1) body += ",";
    body += "\"" + k + "\":" + v;
  }
  return body + "}";
}

TEST(FilamentModel, BindCreateFilamentRules) {
  // Each case changes one field of a body that otherwise binds, so the result hangs on that field
  // alone. For quantity, "1.0" is refused although its value is whole, and 9223372036854775808 is
  // one more than the largest int64_t.
  struct Case {
    std::string key, value;
    bool ok;
  } cases[] = {
      {"unknown_key", R"("ignored")", true},
      {"brand", "", false},        // required, absent
      {"brand", R"("")", false},   // required, zero value
      {"brand", R"("  ")", true},  // blanks bind; the service rejects them
      {"brand", "7", false},       // wrong type
      {"color_family", "", false},
      {"color_hex", "", false},
      {"quantity", "0", false},  // required and min=1
      {"quantity", "-1", false},
      {"quantity", "1.5", false},  // integers refuse fractions
      {"quantity", "1.0", false},
      {"quantity", R"("2")", false},
      {"quantity", "9223372036854775808", false},  // beyond int64
      {"unit_price", "null", true},
      {"unit_price", "12.5", true},
      {"unit_price", R"("12.5")", false},
      {"unit_price", "1e400", false},  // infinite: would be stored as Inf and read back as null
      {"unit_price", "1e308", true},
      {"nominal_weight_g", "-5", true},  // no rule; the service defaults it
      {"initial_status", R"("anything")", true},
      {"initial_status", "true", false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps values bound earlier from hiding a missing field.
    CreateFilamentRequest req;
    std::string body = CreateBody(c.key, c.value);
    EXPECT_EQ(Bind(body, req), c.ok) << body;
  }
}

TEST(FilamentModel, BindCreateFilamentReadsEveryField) {
  CreateFilamentRequest req;
  ASSERT_TRUE(Bind(R"({"brand":"B","material":"M","series":"S","color_name":"C",
      "official_code":"O","color_hex":"#123456","color_family":"F","color_appearance":"silk",
      "nominal_weight_g":750,"spec_notes":"sn","purchase_date":"2025-01-05","channel":"ch",
      "quantity":3,"unit_price":19.9,"packaging":"P","initial_status":"opened",
      "batch_notes":"bn"})",
                   req));
  // Each field was given its own text, so a value bound to the wrong field changes the joined
  // string.
  EXPECT_EQ(req.brand + req.material + req.series + req.color_name + req.official_code, "BMSCO");
  EXPECT_EQ(req.color_hex + req.color_family + req.color_appearance, "#123456Fsilk");
  EXPECT_EQ(req.nominal_weight_g, 750);
  EXPECT_EQ(req.spec_notes + "|" + req.purchase_date + "|" + req.channel, "sn|2025-01-05|ch");
  EXPECT_EQ(req.quantity, 3);
  // An empty optional never equals a number, so this checks presence as well as value.
  EXPECT_EQ(req.unit_price, 19.9);
  EXPECT_EQ(req.packaging + req.initial_status + req.batch_notes, "Popenedbn");
}

TEST(FilamentModel, BindBodiesThatAreNotObjects) {
  // Each body is tried on a record with required fields and on one without. The second shows that
  // the body's shape is refused, not merely a missing field; "{} {}" covers content after a
  // complete object.
  for (std::string_view body : {"", "   ", "{", "[]", "\"x\"", "{} {}", "{\"brand\":}"}) {
    CreateOptionRequest opt;
    UpdateBatchRequest upd;
    EXPECT_FALSE(Bind(body, opt)) << body;
    EXPECT_FALSE(Bind(body, upd)) << body;
  }
  // null reads as an empty object: fine for a record without required fields.
  UpdateBatchRequest upd;
  EXPECT_TRUE(Bind("null", upd));
}

// Whether body binds as a fresh T.
template <class T>
bool Binds(std::string_view body) {
  T req;
  return Bind(body, req);
}

TEST(FilamentModel, BindOtherRecords) {
  // The bind member is a plain function pointer, so one table can hold cases for different request
  // types.
  struct Case {
    std::string name;
    bool (*bind)(std::string_view);
    std::string body;
    bool ok;
  };
  // Each instantiation of Binds has the same signature whatever its record type, which lets it fit
  // that pointer.
  constexpr auto update_spec = &Binds<UpdateSpecRequest>;
  constexpr auto add_batch = &Binds<AddBatchRequest>;
  constexpr auto update_batch = &Binds<UpdateBatchRequest>;
  constexpr auto ids = &Binds<BatchIDsRequest>;
  constexpr auto option = &Binds<CreateOptionRequest>;
  // The braces are left off so that a case can close the object as it is or append one more field
  // first.
  const std::string spec =
      R"("brand":"B","material":"M","color_name":"C","color_hex":"#123456","color_family":"F")";
  // An update without any fields binds, since zero counts are valid there, while a new batch needs
  // a nonzero spec_id and quantity. Both signs of infinity are tried because a lower bound alone
  // would let the positive one through.
  Case cases[] = {
      {"spec ok", update_spec, "{" + spec + "}", true},
      {"spec no family", update_spec,
       R"({"brand":"B","material":"M","color_name":"C","color_hex":"#123456"})", false},
      {"spec weight as text", update_spec, "{" + spec + R"(,"nominal_weight_g":"1000"})", false},
      {"batch ok", add_batch, R"({"spec_id":1,"quantity":1})", true},
      {"batch spec 0", add_batch, R"({"spec_id":0,"quantity":1})", false},
      {"batch no spec", add_batch, R"({"quantity":1})", false},
      {"batch qty 0", add_batch, R"({"spec_id":1,"quantity":0})", false},
      {"batch null price", add_batch, R"({"spec_id":1,"quantity":1,"unit_price":null})", true},
      {"update empty", update_batch, "{}", true},
      {"update counts", update_batch, R"({"unopened_count":1,"opened_count":2,"depleted_count":3})",
       true},
      {"update negative", update_batch, R"({"opened_count":-1})", false},
      {"update price text", update_batch, R"({"unit_price":"1"})", false},
      {"update price infinite", update_batch, R"({"unit_price":1e400})", false},
      {"update price -infinite", update_batch, R"({"unit_price":-1e400})", false},
      {"batch price infinite", add_batch, R"({"spec_id":1,"quantity":1,"unit_price":1e400})",
       false},
      {"ids ok", ids, R"({"spec_ids":[3,-1,0]})", true},  // elements are not checked
      {"ids empty", ids, R"({"spec_ids":[]})", false},
      {"ids absent", ids, "{}", false},
      {"ids not list", ids, R"({"spec_ids":3})", false},
      {"ids text element", ids, R"({"spec_ids":["3"]})", false},
      {"ids beyond int64", ids, R"({"spec_ids":[9223372036854775808]})", false},
      {"option ok", option, R"({"category":"brand","value":"X"})", true},
      {"option no value", option, R"({"category":"brand","value":""})", false},
      {"option no category", option, R"({"value":"X"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bind(c.body), c.ok) << c.name << ": " << c.body;
}

TEST(FilamentModel, BindKeepsValuesAndNullPrice) {
  UpdateBatchRequest upd;
  ASSERT_TRUE(Bind(R"({"unit_price":null,"unopened_count":1,"opened_count":2,
      "depleted_count":3,"packaging":"  "})",
                   upd));
  EXPECT_FALSE(upd.unit_price.has_value());
  // The weights give each count its own digit: 1 + 2 * 10 + 3 * 100 = 321. Swapped counts would
  // give another number, which a plain sum would not show.
  EXPECT_EQ(upd.unopened_count + upd.opened_count * 10 + upd.depleted_count * 100, 321);
  // Blank text is kept as sent; binding does not trim it.
  EXPECT_EQ(upd.packaging, "  ");

  BatchIDsRequest ids;
  ASSERT_TRUE(Bind(R"({"spec_ids":[5,2,9]})", ids));
  // The ids keep the order of the request and are not sorted.
  EXPECT_EQ(ids.spec_ids, (std::vector<int64_t>{5, 2, 9}));
}

}  // namespace
}  // namespace norrin::filament
