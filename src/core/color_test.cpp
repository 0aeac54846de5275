// Table tests for the colour normalisers.
#include <gtest/gtest.h>

#include "core/color.h"

namespace norrin::core {
namespace {

TEST(Color, NormalizeHex) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"#a1b2c3", "#A1B2C3"},
      {"  #a1b2c3\t", "#A1B2C3"},
      {"\xe3\x80\x80#ffEE00\xe3\x80\x80", "#FFEE00"},  // full-width blanks trim too
      {"#A1B2C3", "#A1B2C3"},
      {"a1b2c3", ""},    // no leading #
      {"#abc", ""},      // short form is not expanded
      {"#a1b2c3d", ""},  // too long
      {"", ""},
      {"  ", ""},
      {"#zzzzzz", "#ZZZZZZ"},  // the digits themselves are not checked
      {"1#abcde", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeHex(c.in), c.want) << "[" << c.in << "]";
}

TEST(Color, NormalizeAppearance) {
  struct Case {
    std::string appearance, family, want;
  } cases[] = {
      {"silk", "绿色", "silk"},
      {" matte ", "", "matte"},
      {"multicolor", "透明", "multicolor"},  // a known word wins over the family
      {"transparent", "", "transparent"},
      {"solid", "透明蓝", "solid"},
      {"Silk", "半透明", "transparent"},  // case-sensitive: unknown, family decides
      {"Silk", "绿色", "solid"},
      {"", "", "solid"},
      {"glow", "透明", "transparent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeAppearance(c.appearance, c.family), c.want)
        << "[" << c.appearance << "] [" << c.family << "]";
  }
}

}  // namespace
}  // namespace norrin::core
