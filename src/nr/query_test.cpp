// The read-only commands on fixture snapshots: the search rule, the filtered lists and the figures
// nr derives itself.
#include "nr/query.h"

#include <gtest/gtest.h>

#include "nr/json.h"

namespace norrin::nr {
namespace {

namespace json = boost::json;

// A text that does not parse fails the test but still returns a null value, so a fixture with a
// typing error is reported with its text.
json::value P(std::string_view text) {
  auto v = Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::value();
}

// The rows with Ł, Ά and ǅ need the C library's C.UTF-8 locale: none of these letters is in the
// ranges of the fallback table, so on a system without that locale those rows fail while the
// others still pass.
TEST(Search, Terms) {
  struct Case {
    const char* search;
    std::vector<std::string_view> fields;
    bool want;
  } cases[] = {
      {"", {"anything"}, true},
      {"   ", {"anything"}, true},
      {"m3x10", {"螺丝", "M3 × 10"}, true},
      {"m3×10", {"螺丝", "M3 × 10"}, true},
      {"M3*10", {"螺丝", "M3 × 10"}, true},
      {"M3X10", {"M3x10"}, true},
      {"pla 红", {"Acme", "PLA", "Basic", "大红"}, true},
      {"pla 蓝", {"Acme", "PLA", "Basic", "大红"}, false},
      {"pla\u3000红", {"PLA", "红"}, true},  // an ideographic space separates terms too
      {"a|b", {"a", "b"}, true},             // the joining bar is part of the text
      {"ab", {"a", "b"}, false},
      {"ÉCRU", {"écru"}, true},
      {"ŁÓDŹ", {"łódź"}, true},    // Latin Extended-A
      {"ΆΣΠΡΟ", {"άσπρο"}, true},  // accented Greek
      {"ǅ", {"ǆ"}, true},          // a title-case letter
      {"PETG", {"pla"}, false},
  };
  // The × and * rows work because both the term and the joined fields are folded: "M3*10" and "M3
  // × 10" each become "m3x10". The field's spaces are dropped, while the search text has already
  // been split at its own.
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(c.search, c.fields), c.want) << c.search;
  }
}

// Spec 1 alone is both PLA and red, so a two-term search must single it out. Batch 11 has a null
// price, and batch 12 is used up, which gives stats a spool that costs money but is not in stock.
constexpr std::string_view kSpoolery = R"({
  "specs": [
    {"id": 1, "brand": "Acme", "material": "PLA", "series": "Basic", "color_name": "大红",
     "official_code": "A-1", "notes": ""},
    {"id": 2, "brand": "Acme", "material": "PETG", "series": "", "color_name": "红",
     "official_code": "", "notes": "<x>"},
    {"id": 3, "brand": "Other", "material": "PLA", "series": "", "color_name": "蓝",
     "official_code": "", "notes": ""}
  ],
  "batches": [
    {"id": 10, "spec_id": 1, "quantity": 2, "unit_price": 10.5, "unopened_count": 1,
     "opened_count": 1, "depleted_count": 0},
    {"id": 11, "spec_id": 2, "quantity": 3, "unit_price": null, "unopened_count": 3,
     "opened_count": 0, "depleted_count": 0},
    {"id": 12, "spec_id": 3, "quantity": 1, "unit_price": 20, "unopened_count": 0,
     "opened_count": 0, "depleted_count": 1}
  ],
  "options": [{"id": 1, "category": "brand", "value": "Acme"}]
})";

// The items cover the sides of the reorder rule: quantity 0 with threshold 0, quantity 50 above
// 10, and quantity 2 equal to 2. One batch and one box have null totals, which stats treats
// differently.
constexpr std::string_view kAccessories = R"({
  "stock_events": [{"id": 5}],
  "stock_boxes": [],
  "boxes": [{"request_id": "r1", "total_cents": 1999}, {"request_id": "r2", "total_cents": null}],
  "items": [
    {"id": 1, "name": "螺丝", "category": "紧固件", "spec_size": "M3 × 10", "material_finish": "",
     "location": "", "notes": "", "quantity": 0, "low_stock_threshold": 0},
    {"id": 2, "name": "热熔铜螺母", "category": "紧固件", "spec_size": "M3", "material_finish": "",
     "location": "抽屉", "notes": "", "quantity": 50, "low_stock_threshold": 10},
    {"id": 3, "name": "喷嘴", "category": "耗材", "spec_size": "0.4", "material_finish": "",
     "location": "", "notes": "", "quantity": 2, "low_stock_threshold": 2}
  ],
  "batches": [{"id": 7, "item_id": 2, "total_price": 3.333}, {"id": 8, "item_id": 3, "total_price": null}]
})";

TEST(Queries, FilamentsKeepMatchingSpecsAndTheirBatches) {
  struct Case {
    const char* search;
    // The batch ids follow from spec_id: "acme" keeps specs 1 and 2 through their brand, and so
    // batches 10 and 11. The search "pla 红" finds 红 inside 大红.
    std::vector<int64_t> specs, batches;
  } cases[] = {
      {"", {1, 2, 3}, {10, 11, 12}},
      {"pla 红", {1}, {10}},
      {"acme", {1, 2}, {10, 11}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    auto out = FilamentsQuery(P(kSpoolery), c.search);
    ASSERT_TRUE(out) << out.error().message();
    auto v = P(*out);
    std::vector<int64_t> specs, batches;
    for (const auto& s : v.at("specs").as_array()) specs.push_back(s.at("id").as_int64());
    for (const auto& b : v.at("batches").as_array()) batches.push_back(b.at("id").as_int64());
    EXPECT_EQ(specs, c.specs) << c.search;
    EXPECT_EQ(batches, c.batches) << c.search;
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(out->rfind(R"({"batches":)", 0), 0u) << "keys in alphabetical order";
  }
  auto none = FilamentsQuery(P(kSpoolery), "nothing");
  // With nothing kept both lists are still written, as [], so a reader always finds the two keys.
  EXPECT_EQ(*none, R"({"batches":[],"specs":[]})");
  auto escaped = FilamentsQuery(P(kSpoolery), "petg");
  EXPECT_NE(escaped->find(R"("notes":"\u003cx\u003e")"), std::string::npos) << *escaped;
}

TEST(Queries, AccessoriesAndCatalog) {
  // Item 2 has the size "M3", which lacks the rest of the term, so item 1 is the sole match.
  auto items = AccessoriesQuery(P(kAccessories), "m3x10");
  ASSERT_TRUE(items);
  auto v = P(*items);
  ASSERT_EQ(v.as_array().size(), 1u);
  EXPECT_EQ(v.as_array()[0].at("id").as_int64(), 1);
  // The word stands in the location field of item 2. The expected text comes from Encode, so the
  // query must print a record exactly as Encode does.
  EXPECT_EQ(*AccessoriesQuery(P(kAccessories), "抽屉"), Encode(P(kAccessories).at("items").as_array()[1]).insert(0, "[") + "]");

  // Three of the colours have "red" in their name, but one is deprecated and one hidden, so the
  // search below must return just the first.
  constexpr std::string_view state = R"({"colors": [
    {"brand": "Acme", "material": "PLA", "series": "", "name": "Red", "official_code": "1",
     "hex": "#FF0000", "hidden": false, "deprecated": false},
    {"brand": "Acme", "material": "PLA", "series": "", "name": "Old red", "official_code": "2",
     "hex": "#EE0000", "hidden": false, "deprecated": true},
    {"brand": "Acme", "material": "PLA", "series": "", "name": "Hidden red", "official_code": "3",
     "hex": "#DD0000", "hidden": true, "deprecated": false},
    {"brand": "Acme", "material": "PETG", "series": "", "name": "Blue", "official_code": "4",
     "hex": "#0000FF", "hidden": false, "deprecated": false}
  ]})";
  auto colors = CatalogQuery(P(state), "red");
  ASSERT_TRUE(colors);
  auto cv = P(*colors);
  ASSERT_EQ(cv.as_array().size(), 1u);
  EXPECT_EQ(cv.as_array()[0].at("official_code").as_string(), "1");
  // The hex code is searched like any other text, and folding makes "#0000ff" find "#0000FF".
  EXPECT_EQ(*CatalogQuery(P(state), "#0000ff"), "[" + Encode(P(state).at("colors").as_array()[3]) + "]");
  EXPECT_EQ(*CatalogQuery(P(state), "green"), "[]");
}

TEST(Queries, Stats) {
  // In stock: 1+1, 3+0 and 0+0 make 5. Missing prices: batch 11 and accessory batch 8 make 2,
  // while the box with a null total is not counted. Reorder: items 1 and 3, as 0 <= 0 and 2 <= 2.
  auto out = StatsQuery(P(kSpoolery), P(kAccessories));
  ASSERT_TRUE(out) << out.error().message();
  auto v = P(*out);
  // 2 × 10.5 + 1 × 20 + 3.333 + 19.99 = 64.323
  EXPECT_EQ(*out, R"({"accessory_count":3,"in_stock_spools":5,"missing_prices":2,"reorder":[)" +
                      Encode(P(kAccessories).at("items").as_array()[0]) + "," +
                      Encode(P(kAccessories).at("items").as_array()[2]) + R"(],"spend":64.32})");
}

TEST(Queries, SpendRounding) {
  // 0.125 is exact in binary, so times 100 it is exactly 12.5 and tests the half: away from zero
  // gives 0.13, where rounding to even would give 0.12. The fixtures omit the lists they do not
  // need, which read as empty.
  struct Case {
    const char* spoolery;
    const char* accessories;
    const char* want;
  } cases[] = {
      // The documented example: the sum is rounded, not each price.
      {R"({"batches":[{"quantity":2,"unit_price":10.5}]})", R"({"batches":[{"total_price":3.333}]})",
       "24.33"},
      {R"({"batches":[]})", R"({"batches":[{"total_price":0.125}]})", "0.13"},
      {R"({"batches":[]})", R"({"boxes":[{"total_cents":5}]})", "0.05"},
      {R"({"batches":[]})", R"({"batches":[]})", "0"},
  };
  for (const auto& c : cases) {
    auto out = StatsQuery(P(c.spoolery), P(c.accessories));
    ASSERT_TRUE(out) << out.error().message();
    // The closing brace makes the match exact, since "0" alone would also be found at the start of
    // "0.05". It works because spend is the last key.
    EXPECT_NE(out->find(std::string(R"("spend":)") + c.want + "}"), std::string::npos)
        << c.want << " in " << *out;
  }
}

TEST(Queries, PurchasesAndBackup) {
  auto purchases = PurchasesQuery(P(kSpoolery), P(kAccessories));
  ASSERT_TRUE(purchases);
  auto pv = P(*purchases);
  EXPECT_EQ(pv.as_object().size(), 3u);
  EXPECT_EQ(pv.at("filament_batches").as_array().size(), 3u);
  EXPECT_EQ(pv.at("accessory_batches").as_array().size(), 2u);
  EXPECT_EQ(pv.at("accessory_boxes").as_array().size(), 2u);

  // Five nanoseconds check that the fraction is padded on the left with zeros: .000000005 and not
  // .5.
  auto t = core::SystemTime(std::chrono::seconds(1796373450)) + std::chrono::nanoseconds(5);
  auto backup = BackupQuery(P(kSpoolery), P(kAccessories), t);
  ASSERT_TRUE(backup);
  auto bv = P(*backup);
  std::vector<std::string> keys;
  // Boost.JSON iterates an object in insertion order, so after parsing this is the order in which
  // the keys were printed, and the comparison tests the alphabetical order as well as the names.
  for (const auto& m : bv.as_object()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "accessory_batches", "accessory_boxes", "accessory_items",
                      "accessory_stock_boxes", "accessory_stock_events", "batches", "exported_at",
                      "options", "schema_version", "specs"}));
  EXPECT_EQ(bv.at("schema_version").as_int64(), 4);
  EXPECT_EQ(bv.at("exported_at").as_string(), "2026-12-04T08:37:30.000000005Z");
  EXPECT_EQ(bv.at("accessory_stock_events").as_array().size(), 1u);
  EXPECT_EQ(bv.at("options").as_array().size(), 1u);
}

TEST(Queries, RefuseSnapshotsOfTheWrongShape) {
  // Three different faults: a list that is an object, a snapshot that is an array, and a list with
  // an element that is not an object. Each must come back as an error and not as an empty result.
  EXPECT_FALSE(StatsQuery(P(R"({"batches":{}})"), P("{}")));
  EXPECT_FALSE(FilamentsQuery(P("[]"), ""));
  EXPECT_FALSE(AccessoriesQuery(P(R"({"items":[1]})"), ""));
}

TEST(Times, Formats) {
  auto t = core::SystemTime(std::chrono::seconds(1796373450));
  EXPECT_EQ(FormatRFC3339Nano(t), "2026-12-04T08:37:30Z");
  EXPECT_EQ(FormatRFC3339Nano(t + std::chrono::nanoseconds(123456789)),
            "2026-12-04T08:37:30.123456789Z");
  // 120 ms is 120000000 ns, printed as .12. The whole second in the first check must show no
  // decimal point at all.
  EXPECT_EQ(FormatJournalTime(t + std::chrono::milliseconds(120)),
            "2026-12-04 08:37:30.12 +0000 UTC");
}

}  // namespace
}  // namespace norrin::nr
