// Raw JSON handling: compacting that keeps literals, raw member spans, first-value reading and the
// record shapes that decode write-command inputs.
#include "nr/json.h"

#include <gtest/gtest.h>

#include "nr/record.h"

namespace norrin::nr {
namespace {

// The 23-digit integer does not fit in 64 bits, so parsing and writing it again would change its
// digits; Compact must hand it on as text. The last row ends in an escaped backslash, whose
// closing quote must not be taken for an escaped one.
TEST(Compact, KeepsLiteralsAndEscapesLikeTheWriter) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {" { \"a\" : 10.50 ,\n\t\"b\" : [ 1 , 2 ] } ", R"({"a":10.50,"b":[1,2]})"},
      {R"({"big":12345678901234567890123})", R"({"big":12345678901234567890123})"},
      {R"({"s":"a b\" c"})", R"({"s":"a b\" c"})"},
      {R"({"s":"<&>"})", R"({"s":"\u003c\u0026\u003e"})"},
      {"{\"s\":\"\xe2\x80\xa8\"}", R"({"s":"\u2028"})"},
      {R"({"s":"\u00e9\n"})", R"({"s":"\u00e9\n"})"},  // escapes stay as written
      {R"({"s":"\\"} )", R"({"s":"\\"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compact(c.in), c.want) << c.in;
}

TEST(RawJson, MembersAndFirstValue) {
  auto members = RawMembers(R"( {"code": 0, "message":"ok", "data" : {"x":[1,"]"]} , "k\"":"v"})");
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].first, "code");
  EXPECT_EQ(members[0].second, "0");
  EXPECT_EQ(members[2].first, "data");
  // The ] inside the string must not close the array, or the span would end too early.
  EXPECT_EQ(members[2].second, R"({"x":[1,"]"]})");
  EXPECT_EQ(members[3].first, "k\"");

  struct Case {
    const char* text;
    // The length includes white space on both sides of the value: {"a":1} is 7 bytes and 8 with
    // the space after it, and "  [1]" is 2 + 3 = 5.
    std::optional<size_t> want;
  } cases[] = {
      {R"({"a":1} trailing)", 8},
      {R"({"a":1}x)", 7},
      {"  [1]", 5},
      {"12", 2},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"a":)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstValueLength(c.text), c.want) << c.text;
}

// The same text with "colour" appears twice, to show that strict alone decides about unknown
// members. 1.0 is no integer, as it parses to a double, while null is accepted for unit_price.
// Errors inside nested values name the full path, as in rows[0].item_id.
TEST(Records, DecodeTable) {
  struct Case {
    const Shape* shape;
    const char* text;
    bool strict;
    const char* want;  // empty: decodes
  } cases[] = {
      {&kAddBatchRequest, R"({"spec_id":1,"quantity":2,"unit_price":null})", true, ""},
      {&kAddBatchRequest, R"({"spec_id":1,"unit_price":"9"})", true,
       "JSON 字段 \"unit_price\" 应为数字"},
      {&kAddBatchRequest, R"({"spec_id":1.0})", true, "JSON 字段 \"spec_id\" 应为整数"},
      {&kAddBatchRequest, R"({"spec_id":1,"colour":"x"})", true, "JSON 含未知字段 \"colour\""},
      {&kAddBatchRequest, R"({"spec_id":1,"colour":"x"})", false, ""},
      {&kCreateAccessoryRequest, R"({"record_purchase":1})", true,
       "JSON 字段 \"record_purchase\" 应为布尔值"},
      {&kBoxPlan, R"({"input":{"name":"n","x":1}})", true, "JSON 含未知字段 \"input.x\""},
      {&kBoxPlan, R"({"input":[]})", true, "JSON 字段 \"input\" 应为对象"},
      {&kBoxPlan, R"({"rows":[{"item_id":"1"}]})", true, "JSON 字段 \"rows[0].item_id\" 应为整数"},
      {&kBoxPlan, "[]", true, "JSON 值不能解析为 BoxPlan：应为对象"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    // Each text is valid JSON, so a failure further down comes from Decode and not from the
    // parser.
    ASSERT_TRUE(v) << c.text;
    auto st = Decode(*v, *c.shape, c.strict);
    if (*c.want == 0) {
      EXPECT_TRUE(st) << c.text << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.text;
      EXPECT_EQ(st.error().message(), c.want) << c.text;
    }
  }
}

// The output follows the shape and not the input. Members come in the shape's order, so request_id
// moves ahead of revision; absent ones are filled with "" or 0; and unknown ones (extra, and later
// inside a row) are dropped. The null given for total_cents stays null and does not turn into 0.
TEST(Records, BoxPlanReencodedWithExactlyItsMembers) {
  auto v = Parse(R"({"revision":"r","extra":true,"request_id":"id","total_cents":null,
                     "rows":[{"spec_size":"M3","quantity":5,"later":1}],"input":{"name":"盒"}})");
  ASSERT_TRUE(v);
  std::string out;
  core::JsonWriter w(out);
  EncodeRecord(w, *v, kBoxPlan);
  EXPECT_EQ(out,
            R"({"request_id":"id","input":{"name":"盒","category":"","material_finish":"",)"
            R"("unit":"","location":"","lines":"","total_price":"","purchase_date":"",)"
            R"("channel":""},"rows":[{"spec_size":"M3","item_id":0,"before":0,"quantity":5,)"
            R"("after":0}],"total_qty":0,"total_cents":null,"revision":"r"})");
}

}  // namespace
}  // namespace norrin::nr
