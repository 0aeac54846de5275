// Table tests for the pure core helpers: JSON escaping and numbers, trimming, ints, dates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/crypto.h"
#include "core/error.h"
#include "core/json_bind.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::core {
namespace {

// Each want is the whole output, including the quotes AppendJsonString adds itself. The dash in
// the last case is E2 80 94, which shares its first two bytes with U+2028, so only the third byte
// tells them apart.
TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"中文×—", "\"中文×—\""},  // other UTF-8 passes through, including other E2 sequences
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Pins the switch of notation: plain digits from 1e-6 up to but not including 1e21, an exponent
// outside that. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is
// already rounded before the writer sees it.
TEST(JsonWriter, ShortestNumbers) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {29.9, "29.9"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonDouble(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Keys come out in call order, not sorted, so "b" stays ahead of "a". A closed list or object must
// count as a finished value, or the comma before the next key would be lost.
TEST(JsonWriter, ObjectsKeepKeyOrderAndCommas) {
  std::string out;
  JsonWriter w(out);
  w.BeginObject().Field("b", 1).Key("a").BeginArray().Int(1).String("x").Null().EndArray();
  w.Key("o").BeginObject().EndObject().Field("p", std::optional<double>{}).EndObject();
  EXPECT_EQ(out, R"({"b":1,"a":[1,"x",null],"o":{},"p":null})");
}

TEST(JsonWriter, CommasAtEveryDepthAndRuntimeKeysEscaped) {
  struct Case {
    const char* name;
    std::function<void(JsonWriter&)> write;
    const char* want;
  };
  const std::string runtime_key = "k\"<";
  const std::vector<Case> cases = {
      {"empty containers in a row",
       [](JsonWriter& w) {
         w.BeginArray().BeginArray().EndArray().BeginObject().EndObject().EndArray();
       },
       "[[],{}]"},
      {"deep nesting closes back to the outer list",
       [](JsonWriter& w) {
         // Each of the 70 inner lists starts with its index. The final 70 needs a comma that
         // depends on the state left by the closings, not by the openings.
         w.BeginArray();
         for (int i = 0; i < 70; ++i) w.BeginArray().Int(i);
         for (int i = 0; i < 70; ++i) w.EndArray();
         w.Int(70).EndArray();
       },
       nullptr},
      {"objects in objects",
       [](JsonWriter& w) {
         w.BeginObject()
             .Key("a")
             .BeginObject()
             .Field("x", 1)
             .Key("y")
             .BeginArray()
             .Bool(true)
             .EndArray()
             .EndObject();
         w.Field("b", "s").Key("c").Raw("[1,2]").Field("d", 2.5).EndObject();
       },
       R"({"a":{"x":1,"y":[true]},"b":"s","c":[1,2],"d":2.5})"},
      {"a key known only at run time is escaped",
       [&](JsonWriter& w) {
         w.BeginObject().Key(runtime_key).Uint(7).Key(std::string_view("k2")).Null().EndObject();
       },
       R"({"k\"\u003c":7,"k2":null})"},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter w(out);
    c.write(w);
    if (c.want != nullptr) {
      EXPECT_EQ(out, c.want) << c.name;
    } else {
      // The nested case has a null want, so its text is built here. With 2 levels instead of 70
      // the steps would give [[0,[1, then drop the trailing comma, then add ]] and ,70] to end at
      // [[0,[1]],70].
      std::string want = "[";
      for (int i = 0; i < 70; ++i) want += "[" + std::to_string(i) + ",";
      want.pop_back();
      want += std::string(70, ']') + ",70]";
      EXPECT_EQ(out, want) << c.name;
    }
  }
}

// Checked by the compiler, so it also requires that a JsonKey can be built and read in a constant
// expression.
static_assert(JsonKey("created_at").name() == "created_at");

TEST(Strings, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(TrimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(TrimSpace("\xe3\x80\x80M3\xe3\x80\x80"), "M3");  // U+3000
  EXPECT_EQ(TrimSpace("\xc2\xa0x\xc2\x85"), "x");            // U+00A0, U+0085
  EXPECT_EQ(TrimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");    // U+200B is not space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("中"), "中");
}

// The whole text must be one decimal number with at most one sign. One past INT64_MAX fails
// instead of wrapping round to a negative value.
TEST(Strings, ParseInt64) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"7", true, 7},
      {"+7", true, 7},
      {"007", true, 7},
      {"-3", true, -3},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"abc", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"+-1", false, 0},
      {" 1", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(ParseInt64(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.in;
    }
  }
}

// 2024 is a leap year and 2023 is not. The time point is built from sys_days, which counts in UTC,
// so FormatUTC must print 08:37:30 unshifted in any zone. TodayLocal changes with the day, so only
// its length can be pinned.
TEST(Time, DatesAndFormats) {
  EXPECT_TRUE(IsValidDate("2024-02-29"));
  EXPECT_FALSE(IsValidDate("2023-02-29"));
  EXPECT_FALSE(IsValidDate("2024-13-01"));
  EXPECT_FALSE(IsValidDate("2024-1-01"));
  EXPECT_FALSE(IsValidDate("2024/01/01"));
  auto t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 4} + std::chrono::hours(8) +
           std::chrono::minutes(37) + std::chrono::seconds(30);
  EXPECT_EQ(FormatUTC(t), "2026-12-04T08:37:30Z");
  EXPECT_EQ(TodayLocal().size(), 10u);
  EXPECT_EQ(BackupStamp(t).size(), 15u);
}

// The 56-byte message leaves too little room in a 64-byte block for SHA-256's padding and length,
// so it takes a second block. Several digests in a row also exercise the context Sha256 keeps for
// the thread.
TEST(Crypto, EncodingsAndIDs) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // The last six bits of "hi?" are all ones, value 63, which is / in the standard alphabet and _
  // in the URL one.
  EXPECT_EQ(Base64Std("hi?"), "aGk/");
  EXPECT_EQ(Base64URLRaw("hi?>"), "aGk_Pg");
  EXPECT_EQ(Base32NoPad("foobar"), "MZXW6YTBOI");
  std::string id = RandomBase32ID();
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_NE(id, RandomBase32ID());
}

// Is compares the address of the shared value, not the text, so a longer message does not hide it.
// WithDetail puts nothing between the parts, so the suffix brings its own punctuation. A plain
// message has a null identity.
TEST(Errors, WrapKeepsIdentity) {
  Error e = Wrap("更新耗材规格失败", Error(kErrSpecNotFound));
  EXPECT_TRUE(e.Is(kErrSpecNotFound));
  EXPECT_EQ(e.message(), "更新耗材规格失败: 未找到对应耗材规格");
  Error d = WithDetail(kErrValidation, "：请填写有效清单");
  EXPECT_TRUE(d.Is(kErrValidation));
  EXPECT_EQ(d.message(), "请求参数校验不通过：请填写有效清单");
  EXPECT_FALSE(Error("plain").Is(kErrValidation));
}

// 1.0 fails like 1.5 because the parser stores both as doubles; the 20-digit number is too large
// for a 64-bit integer and becomes a double too. ids has no rule, so it may be missing.
TEST(Binder, FieldRulesAndTypes) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"name":"a","n":2})", true},
      {R"({"name":"a","n":2,"extra":true})", true},  // unknown keys ignored
      {R"({"name":"","n":2})", false},               // required string empty
      {R"({"n":2})", false},                         // required missing
      {R"({"name":"a","n":0})", false},              // min=1
      {R"({"name":"a","n":1.5})", false},            // not an integer
      {R"({"name":"a","n":1.0})", false},
      {R"({"name":"a","n":"2"})", false},  // wrong type
      {R"({"name":3,"n":2})", false},
      {R"({"name":"a","n":99999999999999999999})", false},
      {R"([1])", false},
      {"", false},
      {R"({"name":"a","n":2} x)", false},
      {R"({"name":"a","n":2,"ids":[1,2]})", true},
      {R"({"name":"a","n":2,"ids":[1,"x"]})", false},
  };
  for (const auto& c : cases) {
    // Fresh targets for each case: an absent key leaves its output alone, so a name kept from an
    // earlier case would satisfy kRequired.
    std::string name;
    int64_t n = 0;
    std::vector<int64_t> ids;
    Binder b(c.body);
    b.String("name", name, kRequired).Int("n", n, RequiredMin(1)).IntList("ids", ids);
    EXPECT_EQ(b.ok(), c.ok) << c.body;
  }
}

TEST(Binder, NumbersMustBeFinite) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"x":1.5,"y":null})", true}, {R"({"x":-1e308})", true},
      {R"({"x":1e400})", false},       {R"({"x":-1e400})", false},
      {R"({"x":1,"y":1e999})", false}, {R"({"x":1,"y":2.5e-400})", true},  // underflow: 0
  };
  for (const auto& c : cases) {
    double x = 0;
    std::optional<double> y;
    Binder b(c.body);
    b.Number("x", x).NullableNumber("y", y);
    EXPECT_EQ(b.ok(), c.ok) << c.body;
  }
}

// In the third body the unknown key sits inside o, so the failure has to travel from the nested
// binder to the outer one. The last body fails on type, not on an unknown key.
TEST(Binder, StrictRefusesUnknownKeysAtDepth) {
  auto bind = [](const char* body) {
    std::string a, inner;
    Binder b(body, true);
    b.String("a", a).Object("o", [&](Binder& s) { s.String("x", inner); });
    return b.ok();
  };
  EXPECT_TRUE(bind(R"({"a":"1","o":{"x":"2"}})"));
  EXPECT_FALSE(bind(R"({"a":"1","b":2})"));
  EXPECT_FALSE(bind(R"({"a":"1","o":{"x":"2","y":1}})"));
  EXPECT_FALSE(bind(R"({"a":1})"));
}

}  // namespace
}  // namespace norrin::core
