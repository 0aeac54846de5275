/*
 * Checks the box list parser and its helpers with tables of inputs and expected results. Each
 * ParseCase becomes one test that runs parseBox: a case with an error text expects exactly that
 * message, while the others expect rows, total and cents. Separate tests cover the order of a
 * 200-size list, prices, single sizes and number spelling. Messages are compared in full, so new
 * wording in the parser has to be repeated here.
 */
#include "accessory/box_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace norrin::accessory {
namespace {

// The text of kErrValidation comes first, then the detail added by the parser. Items are counted
// from 1.
constexpr const char* kBadItem2 =
    "请求参数校验不通过：第 2 项请使用 M3×10 50颗 格式，品名及材质须一致";
constexpr const char* kBadItem1 =
    "请求参数校验不通过：第 1 项请使用 M3×10 50颗 格式，品名及材质须一致";
constexpr const char* kBadSize = "请求参数校验不通过：尺寸或数量无效，每次最多 200 种规格";
constexpr const char* kEmptyList = "请求参数校验不通过：请填写有效清单";

// Flattens the rows to one string such as "M3×10=50,M4×12=30", so a single comparison covers
// sizes, counts and order.
std::string Rows(const BoxPlan& plan) {
  std::string out;
  for (const auto& row : plan.rows) {
    if (!out.empty()) out += ",";
    out += row.spec_size + "=" + std::to_string(row.quantity);
  }
  return out;
}

// Cases name only the fields they need. Designated initialisers must follow the order of
// declaration, so moving a field here breaks the table below.
struct ParseCase {
  const char* label;
  std::string lines;
  // Used by cases that set no name. parseBox cuts it only from lists that begin with it, so
  // elsewhere it has no effect.
  std::string name = "内六角杯头螺丝";
  std::optional<int64_t> field_cents = std::nullopt;  // total_cents given by the price field
  std::string rows = "";                              // expected rows, when no error
  int64_t total = 0;
  std::optional<int64_t> cents = std::nullopt;
  std::string error = "";
};

// GoogleTest finds this overload by argument type and prints the label in place of the raw struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParseBoxTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseBoxTest, ParsesOrRejects) {
  const ParseCase& c = GetParam();
  BoxPlan plan;
  plan.input.name = c.name;
  plan.input.lines = c.lines;
  // Stands in the plan before the parse, just as prepareBox puts the price field there.
  plan.total_cents = c.field_cents;
  core::Status st = parseBox(plan);
  // Returns after the error checks, because the plan is of no use once parsing has failed.
  if (!c.error.empty()) {
    ASSERT_FALSE(st) << "parsed as " << Rows(plan);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_TRUE(st.error().Is(core::kErrValidation));
    return;
  }
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Rows(plan), c.rows);
  EXPECT_EQ(plan.total_qty, c.total);
  EXPECT_EQ(plan.total_cents, c.cents);
  for (const auto& row : plan.rows) {
    // Parsing leaves the stock fields at zero; matchBox fills them later.
    EXPECT_EQ(row.item_id, 0);
    EXPECT_EQ(row.before, 0);
  }
}

// Gives n different sizes, M3×1 up to M3×n, with one piece each. Line breaks go only between
// items, as one at the end would be trimmed anyway. A line takes at most 13 bytes, so 201 of them
// stay far below the byte limit and it is the size limit that refuses the list.
std::string ManySizes(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += "\n";
    out += "M3×" + std::to_string(i) + " 1颗";
  }
  return out;
}

// "M3×10" + spaces + "1颗": one item of exactly the given byte length.
std::string PaddedItem(size_t bytes) { return "M3×10" + std::string(bytes - 10, ' ') + "1颗"; }

// Some results follow from how the tail is peeled. In two_price_lines the last price is taken, the
// earlier one stays in the body and fails as item 2; a price with three decimals fits no pattern
// and ends the same way. A trailing comma leaves an empty second item. In the byte cases "M3×10"
// takes 6 bytes and "1颗" 4, hence the 10 taken off the padding. The ideographic space adds 3
// bytes, but it is trimmed before the length is checked, so 16384 bytes remain and pass.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParseBoxTest,
    ::testing::Values(
        ParseCase{.label = "total_and_price",
                  .lines = "M3×10 50颗，M4×12 30颗，共计80颗，整盒总价12.5元",
                  .rows = "M3×10=50,M4×12=30",
                  .total = 80,
                  .cents = 1250},
        ParseCase{.label = "each_with_price",
                  .lines = "M3×6、8、10、12、16、20 各 50 颗，整盒 29.90 元",
                  .rows = "M3×6=50,M3×8=50,M3×10=50,M3×12=50,M3×16=50,M3×20=50",
                  .total = 300,
                  .cents = 2990},
        ParseCase{.label = "each_with_commas",
                  .lines = "M3×10,12,16各50颗,共计150颗",
                  .rows = "M3×10=50,M3×12=50,M3×16=50",
                  .total = 150},
        ParseCase{.label = "crlf_lines",
                  .lines = "M3×10 50颗\r\nM4×12 30\r\n合计80颗",
                  .rows = "M3×10=50,M4×12=30",
                  .total = 80},
        ParseCase{.label = "lower_case_and_zeros",
                  .lines = "m3 x 010 50",
                  .rows = "M3×10=50",
                  .total = 50},
        ParseCase{.label = "decimals", .lines = "M2.50*6.0 10颗", .rows = "M2.5×6=10", .total = 10},
        ParseCase{.label = "zero_diameter", .lines = "M0×10 5颗", .error = kBadSize},
        ParseCase{.label = "zero_count", .lines = "M3×10 0颗", .error = kBadSize},
        ParseCase{.label = "duplicate_after_normalising",
                  .lines = "M3×10 5颗\nM3×10.0 5颗",
                  .error = "请求参数校验不通过：M3×10 重复，请合并数量"},
        ParseCase{.label = "declared_total_differs",
                  .lines = "M3×10 50颗，共计60颗",
                  .error = "请求参数校验不通过：清单声明总数与明细不符"},
        ParseCase{.label = "declared_total_overflows",
                  .lines = "M3×10 50颗，共99999999999999999999颗",
                  .error = "请求参数校验不通过：清单声明总数与明细不符"},
        ParseCase{.label = "field_agrees_with_price_line",
                  .lines = "M3×10 50颗，整盒12.5元",
                  .field_cents = 1250,
                  .rows = "M3×10=50",
                  .total = 50,
                  .cents = 1250},
        ParseCase{.label = "field_differs_from_price_line",
                  .lines = "M3×10 50颗，整盒12.5元",
                  .field_cents = 1200,
                  .error = "请求参数校验不通过：整盒金额与清单不符"},
        ParseCase{.label = "field_price_kept",
                  .lines = "M3×10 50颗",
                  .field_cents = 1200,
                  .rows = "M3×10=50",
                  .total = 50,
                  .cents = 1200},
        ParseCase{.label = "price_then_total",
                  .lines = "M3×10 50颗；合计12元；共50颗",
                  .rows = "M3×10=50",
                  .total = 50,
                  .cents = 1200},
        ParseCase{.label = "price_three_decimals",
                  .lines = "M3×10 50颗，整盒12.345元",
                  .error = kBadItem2},
        ParseCase{.label = "two_price_lines",
                  .lines = "M3×10 50颗，整盒12元，整盒13元",
                  .error = kBadItem2},
        ParseCase{.label = "total_alone_is_item_one", .lines = "共计50颗", .error = kBadItem1},
        ParseCase{.label = "trailing_full_stop",
                  .lines = "M3×10 50颗。",
                  .rows = "M3×10=50",
                  .total = 50},
        ParseCase{.label = "trailing_comma", .lines = "M3×10 50颗，", .error = kBadItem2},
        ParseCase{
            .label = "doubled_line_break", .lines = "M3×10 50颗\n\nM4×12 1颗", .error = kBadItem2},
        ParseCase{.label = "ideographic_space_trimmed",
                  .lines = "\u3000M3×10 50颗\u3000",
                  .rows = "M3×10=50",
                  .total = 50},
        ParseCase{
            .label = "ideographic_space_inside", .lines = "M3×10\u300050颗", .error = kBadItem1},
        ParseCase{.label = "each_form_must_be_whole",
                  .lines = "M3×10 50颗，M4×12、16各20颗",
                  .error = kBadItem2},
        ParseCase{.label = "name_prefix_dropped",
                  .lines = "内六角杯头螺丝 M3×10 50颗",
                  .rows = "M3×10=50",
                  .total = 50},
        ParseCase{.label = "other_name_kept",
                  .lines = "内六角杯头螺丝 M3×10 50颗",
                  .name = "沉头螺丝",
                  .error = kBadItem1},
        ParseCase{.label = "name_prefix_needs_size_after",
                  .lines = "内六角杯头螺丝 M3×10 50颗",
                  .name = "内六角",
                  .error = kBadItem1},
        ParseCase{.label = "blank", .lines = " \r\n\t\u3000", .error = kEmptyList},
        ParseCase{.label = "largest_total",
                  .lines = "M3×10 9007199254740991颗",
                  .rows = "M3×10=9007199254740991",
                  .total = 9007199254740991},
        ParseCase{.label = "total_overflow",
                  .lines = "M3×10 9007199254740991颗，M3×12 1颗",
                  .error = kBadSize},
        ParseCase{.label = "count_beyond_int64",
                  .lines = "M3×10 99999999999999999999颗",
                  .error = kBadSize},
        ParseCase{.label = "201_sizes", .lines = ManySizes(201), .error = kBadSize},
        ParseCase{
            .label = "16384_bytes", .lines = PaddedItem(16384), .rows = "M3×10=1", .total = 1},
        ParseCase{.label = "16384_bytes_after_trim",
                  .lines = "\u3000" + PaddedItem(16384),
                  .rows = "M3×10=1",
                  .total = 1},
        ParseCase{.label = "16385_bytes", .lines = PaddedItem(16385), .error = kEmptyList}),
    [](const ::testing::TestParamInfo<ParseCase>& param_info) {
      // The label becomes part of the test name, so labels have to be unique and may hold only
      // letters, digits and underscores.
      return std::string(param_info.param.label);
    });

// The 200-size list is too long to spell out above; check its rows here.
TEST(ParseBox, TwoHundredSizesKeepTheirOrder) {
  BoxPlan plan;
  plan.input.name = "螺丝";
  plan.input.lines = ManySizes(200);
  ASSERT_TRUE(parseBox(plan));
  // ASSERT stops the test here, so front and back are not called on an empty list.
  ASSERT_EQ(plan.rows.size(), 200u);
  EXPECT_EQ(plan.rows.front().spec_size, "M3×1");
  // The zeros of 200 survive, since decimal strips trailing zeros from the fraction only.
  EXPECT_EQ(plan.rows.back().spec_size, "M3×200");
}

TEST(ParsePrice, ConvertsToCents) {
  // A null error means the text must be accepted; cents is then the expected value, with nullopt
  // for empty text.
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
    const char* error;
  };
  // "90071992547409.91" gives 9007199254740991 cents, exactly the bound, and one cent more is
  // refused. Twenty nines fail earlier, as they do not fit an int64, but with the same message. "
  // 12" is refused because parsePrice does not trim; prepareBox does that beforehand.
  const Case cases[] = {
      {"", std::nullopt, nullptr},
      {"29.9", 2990, nullptr},
      {"12", 1200, nullptr},
      {"0.05", 5, nullptr},
      {"12.50", 1250, nullptr},
      {"90071992547409.91", 9007199254740991, nullptr},
      {"90071992547409.92", std::nullopt, "请求参数校验不通过：金额超限"},
      {"99999999999999999999", std::nullopt, "请求参数校验不通过：金额超限"},
      {"12.345", std::nullopt, "请求参数校验不通过：整盒实付最多两位小数"},
      {"-1", std::nullopt, "请求参数校验不通过：整盒实付最多两位小数"},
      {"1.", std::nullopt, "请求参数校验不通过：整盒实付最多两位小数"},
      {" 12", std::nullopt, "请求参数校验不通过：整盒实付最多两位小数"},
  };
  for (const auto& c : cases) {
    auto got = parsePrice(c.text);
    // The table order matters little here, but the text is added to each message so that a failure
    // names its row.
    if (c.error != nullptr) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.error) << c.text;
      EXPECT_TRUE(got.error().Is(core::kErrValidation));
    } else {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, c.cents) << c.text;
    }
  }
}

// An empty answer has several causes. A count after the size or a plain name fails the pattern,
// while "M0×10" and "M3×0.0" match it and are turned down by screwSize for the zero. An
// ideographic space is trimmed at the end of the text, but between the parts only ASCII blanks are
// allowed.
TEST(BoxSpec, ReadsOneSizeWithoutCount) {
  const std::pair<const char*, const char*> cases[] = {
      {"m3 x 10", "M3×10"},
      {" M3×10 ", "M3×10"},
      {"M2.50X6.0", "M2.5×6"},
      {"M3*010", "M3×10"},
      {"M3×10 50颗", ""},
      {"M0×10", ""},
      {"M3×0.0", ""},
      {"内六角杯头螺丝", ""},
      {"M3 × 10\u3000", "M3×10"},
      {"M3\u3000×10", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(boxSpec(text), want) << text;
}

// Covers both ends of a number: "0.5" keeps a single zero before the point, "6.0" loses the point
// with its fraction, and "007.070" keeps the zero inside its fraction because only the outer ones
// go.
TEST(Decimal, Normalises) {
  const std::pair<const char*, const char*> cases[] = {
      {"010", "10"}, {"2.50", "2.5"}, {"6.0", "6"}, {"0.5", "0.5"},
      {"000", "0"},  {"0.0", "0"},    {"3", "3"},   {"007.070", "7.07"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(decimal(text), want) << text;
}

}  // namespace
}  // namespace norrin::accessory
