#include "core/compress.h"

#include <gtest/gtest.h>

#include <string>

#include "core/crypto.h"
#include "support/decode.h"

namespace norrin::core {
namespace {

TEST(Gzip, RoundTripsAtEveryLevel) {
  std::string json;
  for (int i = 0; i < 20000; ++i) json += R"({"id":)" + std::to_string(i) + R"(,"brand":"Acme"},)";
  struct Case {
    std::string name;
    std::string data;
    bool shrinks;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one byte", "x", false},
      {"json", json, true},
      {"random", RandomBytes(100000), false},
      {"zeros", std::string(1u << 20, '\0'), true},
  };
  // 0 and 99 are outside the range and clamped to its ends.
  for (int level : {0, 1, 6, 12, 99}) {
    for (const Case& c : cases) {
      const std::string gz = Gzip(c.data, level);
      ASSERT_GE(gz.size(), 18u) << c.name << " level " << level;
      EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
      EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
      const auto back = testing::Gunzip(gz);
      ASSERT_TRUE(back.has_value()) << c.name << " level " << level;
      EXPECT_EQ(*back, c.data) << c.name << " level " << level;
      if (c.shrinks) {
        EXPECT_LT(gz.size() * 10, c.data.size()) << c.name << " level " << level;
      }
    }
  }
  // The top level does better than the fastest on text.
  EXPECT_LT(Gzip(json, 12).size(), Gzip(json, 1).size());
}


TEST(CodingWeight, ReadsAcceptEncoding) {
  struct Case {
    const char* header;
    const char* coding;
    double want;
  } cases[] = {
      {"", "gzip", 0},
      {"gzip", "gzip", 1},
      {"GZip", "gzip", 1},
      {"deflate, gzip;q=0.5", "gzip", 0.5},
      {"gzip ; q=0.25 , br", "gzip", 0.25},
      {"gzip;Q=0.3", "gzip", 0.3},
      {"gzip;q=0", "gzip", 0},
      {"*", "gzip", 1},
      {"*;q=0.2", "br", 0.2},
      {"*;q=0.2, gzip;q=0.7", "gzip", 0.7},
      {"*, gzip;q=0", "gzip", 0},
      {"br", "gzip", 0},
      {"x-gzip", "gzip", 1},
      {"x-gzip;q=0.5", "br", 0},
      {"gzip;level=1;q=0.4", "gzip", 0.4},
      // A malformed weight drops its entry only.
      {"gzip;q=x", "gzip", 0},
      {"gzip;q=2", "gzip", 0},
      {"gzip;q=-1, *", "gzip", 1},
      {",,gzip,,", "gzip", 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CodingWeight(c.header, c.coding), c.want) << c.header << " / " << c.coding;
  }
}

}  // namespace
}  // namespace norrin::core
