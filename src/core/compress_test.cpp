#include "core/compress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "core/json_writer.h"
#include "support/decode.h"
#include "support/temp_dir.h"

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


// What `gzip -dc` makes of gz; nullopt when it fails (its status is not 0).
std::optional<std::string> GzipCommand(std::string_view gz) {
  testing::TempDir dir;
  const std::string path = dir.File("answer.gz");
  std::ofstream(path, std::ios::binary).write(gz.data(), static_cast<std::streamsize>(gz.size()));
  FILE* p = popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

// Text shaped like the snapshots: many short objects with repeated names.
std::string JsonLike(size_t bytes) {
  std::string json = "[";
  for (int i = 0; json.size() < bytes; ++i) {
    json += R"({"id":)" + std::to_string(i) + R"(,"brand":"品牌 )" + std::to_string(i % 7) +
            R"(","color_hex":"#)" + std::to_string(100000 + i * 37 % 900000) + R"("},)";
  }
  json.resize(bytes);
  return json;
}

// Every decoder a client may use reads data back from gz: libdeflate on the whole buffer, zlib
// fed a few bytes at a time (as browsers and curl read it) and, when asked, the gzip command.
void ExpectDecodesTo(std::string_view gz, std::string_view data, bool command) {
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
  const auto whole = testing::Gunzip(gz);
  ASSERT_TRUE(whole.has_value()) << "libdeflate";
  EXPECT_TRUE(*whole == data) << "libdeflate: " << whole->size() << " bytes for " << data.size();
  const auto streamed = testing::GunzipStreamed(gz);
  ASSERT_TRUE(streamed.has_value()) << "zlib";
  EXPECT_TRUE(*streamed == data) << "zlib: " << streamed->size() << " bytes for " << data.size();
  if (command) {
    const auto gunzipped = GzipCommand(gz);
    ASSERT_TRUE(gunzipped.has_value()) << "gzip -dc";
    EXPECT_TRUE(*gunzipped == data) << "gzip -dc: " << gunzipped->size() << " bytes";
  }
}

TEST(GzipStream, OneMemberOfTheWholeForAnySplit) {
  const std::string json = JsonLike(700000);
  const std::string random = RandomBytes(200000);
  struct Case {
    std::string name;
    std::string_view data;
    size_t part;      // the size of each part given; the last may be shorter
    bool empty_last;  // the end comes as an empty part of its own
  };
  const std::vector<Case> cases = {
      {"empty", "", 1, true},
      {"one byte", "x", 1, false},
      {"one byte, then an empty last part", "x", 1, true},
      {"json in bytes", std::string_view(json).substr(0, 5000), 1, false},
      {"json in odd parts", json, 4093, false},
      {"json in 64 KiB parts, then an empty last part", json, 64 * 1024, true},
      {"json whole", json, json.size(), false},
      {"random in parts", random, 30000, false},
      {"random whole", random, random.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GzipStream stream;
    std::string gz;
    // Each part is given from a buffer that is overwritten right after: the stream must keep
    // what it needs of earlier parts itself.
    std::string scratch;
    for (size_t at = 0; at < c.data.size(); at += c.part) {
      scratch.assign(c.data.substr(at, c.part));
      stream.Write(scratch, !c.empty_last && at + c.part >= c.data.size(), gz);
      scratch.assign(scratch.size(), '#');
    }
    if (c.empty_last) stream.Write("", true, gz);
    ExpectDecodesTo(gz, c.data, c.data.size() > 100000);
    // Parts of a few kilobytes and more compress as the whole would.
    if (c.data.data() == json.data() && c.part > 4000) {
      EXPECT_LT(gz.size() * 6, c.data.size()) << gz.size();
    }
  }
}

// Writes n elements into w (an array of objects, each about `size` bytes of JSON), telling w
// after each one, as the snapshot's writer does.
void WriteElements(JsonWriter& w, int n, size_t size) {
  w.BeginArray();
  for (int i = 0; i < n; ++i) {
    w.BeginObject();
    w.Field("i", i);
    w.Field("text", JsonLike(size).substr(1));
    w.EndObject();
    w.ElementEnd();
  }
  w.EndArray();
}

TEST(GzipAlongside, BodyAndGzipOfWhatWasWrittenAroundPartBoundaries) {
  constexpr size_t kPart = GzipAlongside::kPartBytes;
  struct Case {
    std::string name;
    int elements;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"no element", 0, 0},
      {"one tiny element", 1, 10},
      {"just under one part", 1, kPart - 40},
      {"around one part", 1, kPart - 20},
      {"just over one part", 1, kPart + 1},
      {"two parts exactly", 2, kPart},
      {"an element larger than a part buffer", 1, 3 * kPart},
      {"many small elements", 20000, 60},
      {"many elements of a part each", 9, kPart - 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string identity;
    JsonWriter plain(identity);
    WriteElements(plain, c.elements, c.size);

    // The body's storage comes from an earlier answer, with text in it to be replaced.
    GzipAlongside gzip(std::string(5000, 'z'), identity.size());
    std::string out = gzip.FirstBuffer();
    JsonWriter w(out);
    w.HandPartsTo(&gzip, kPart);
    WriteElements(w, c.elements, c.size);
    // Parts are handed over at element ends once they hold kPart: what is left is less.
    EXPECT_LE(out.size(), kPart);
    auto [body, gz] = gzip.Finish(std::move(out));
    EXPECT_TRUE(body == identity) << body.size() << " bytes for " << identity.size();
    ExpectDecodesTo(gz, identity, c.name == "many small elements");
  }
}

TEST(GzipAlongside, ABuildAbandonedPartWayStopsItsHelper) {
  for (int handed : {0, 1, 5}) {
    GzipAlongside gzip(std::string(), 0);
    std::string out = gzip.FirstBuffer();
    for (int i = 0; i < handed; ++i) {
      out = JsonLike(GzipAlongside::kPartBytes);
      gzip.Take(out);
      EXPECT_TRUE(out.empty());
    }
    // Destroyed without Finish, as when a read fails: it must return, with its helper stopped.
  }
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
