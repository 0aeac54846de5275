// The bundle format's pure rules: brand slugs, path cleaning, flattening, decoding, the load of a
// file tree with its failure messages, and the shipped embedded catalogue itself.
#include "catalog/flatten.h"

#include <gtest/gtest.h>

#include <set>

#include "catalog/embedded.h"
#include "core/strings.h"

namespace norrin::catalog {
namespace {

// The slug rules by example. A known Chinese name maps to its Latin slug, alone or after a slash,
// as "易生" and "eSUN / 易生" both give "esun". Letters are lowered, and spaces, underscores and
// dashes each give one dash without merging, so "a - b" becomes "a---b". Dashes at the ends are
// trimmed. When no usable character remains, as with an unknown Chinese name or an empty string,
// the slug is "custom".
TEST(NormalizeBrandSlug, Table) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"Bambu Lab", "bambu-lab"},   {"拓竹科技", "bambu-lab"},   {"eSUN / 易生", "esun"},
      {"易生", "esun"},             {"R3D", "r3d"},              {"  Polymaker  ", "polymaker"},
      {"SUNLU / 三绿", "sunlu"},    {"天瑞", "tinmorry"},        {"My_Brand!", "my-brand"},
      {"a - b", "a---b"},           {"--Acme 3D--", "acme-3d"},  {"某某品牌", "custom"},
      {"", "custom"},               {"ÄBC", "bc"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeBrandSlug(c.in), c.want) << c.in;
}

// Cleaning works on the text alone. A ".." removes the segment before it, so
// "brands/x/../esun.json" loses "x". A leading ".." in a relative path has nothing to remove and
// stays, and an empty path becomes ".".
TEST(CleanPath, Table) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"brands/bambu-lab.json", "brands/bambu-lab.json"},
      {"./brands//r3d.json", "brands/r3d.json"},
      {"brands/x/../esun.json", "brands/esun.json"},
      {"../manifest.json", "../manifest.json"},
      {"/brands/../a.json", "/a.json"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

// Five raw colours go in and two come out. The slug is blank after trimming, so the key prefix is
// derived from the brand: " Polymaker " gives "polymaker", and with the id " PLA-red " the key
// "polymaker:PLA-red".
TEST(FlattenBundle, TrimsSkipsAndKeys) {
  CatalogBundle b;
  CatalogBrandFile f;
  f.slug = "  ";
  f.brand = " Polymaker ";
  // The values stand in the order id, material, series, finish, code, name, hex, appearance. The
  // three middle rows each lack one value once trimmed: the name, the hex, then the id. Any one of
  // these gaps drops the row.
  f.colors = {
      {" PLA-red ", " PLA ", " Silk ", "", " P1 ", " 红 ", " #ff00aa ", ""},
      {"PLA-noname", "PLA", "", "", "", "  ", "#000000", "matte"},
      {"PLA-nohex", "PLA", "", "", "", "黑", " ", "matte"},
      {"  ", "PLA", "", "", "", "黑", "#000000", "matte"},
      {"PLA-red", "PLA", "", "", "", "红 again", "#FF0000", " silk "},
  };
  b.brands.push_back(f);
  auto entries = flattenBundle(b);
  // An assertion rather than an expectation, because both entries are indexed below.
  ASSERT_EQ(entries.size(), 2u);
  const auto& e = entries[0];
  EXPECT_EQ(e.key, "polymaker:PLA-red");
  EXPECT_EQ(e.brand_slug, "polymaker");
  EXPECT_EQ(e.brand, "Polymaker");
  EXPECT_EQ(e.material, "PLA");
  EXPECT_EQ(e.series, "Silk");
  EXPECT_EQ(e.code, "P1");
  EXPECT_EQ(e.name, "红");
  // Hex is trimmed and upper-cased, which lets the merge compare it with the stored value as plain
  // text.
  EXPECT_EQ(e.hex, "#FF00AA");
  // An empty appearance falls back to "solid".
  EXPECT_EQ(e.appearance, "solid");
  // A repeated key is kept; the later entry wins when written.
  EXPECT_EQ(entries[1].key, "polymaker:PLA-red");
  EXPECT_EQ(entries[1].appearance, "silk");
}

TEST(DecodeBundle, UnknownKeysIgnoredWrongTypesRefused) {
  // "extra", "hex_source" and "source_options" are passed over whatever their type, and a null
  // "materials" is accepted as well.
  auto ok = DecodeBundle(
      R"({"manifest":{"schema_version":1,"version":"v1","extra":[1],"brands":[{"file":"b.json"}]},
          "brands":[{"slug":"s","brand":"B","colors":[{"id":"x","name":"n","hex":"#000000",
          "hex_source":"photo","source_options":{"a":1}}],"materials":null}]})");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->manifest.version, "v1");
  ASSERT_EQ(ok->brands.size(), 1u);
  EXPECT_EQ(ok->brands[0].colors.at(0).id, "x");

  // In order: an object where an array belongs, a number as id, a string as count, a fraction as
  // schema version, an array at the root, cut-off JSON and an empty body.
  for (std::string_view bad : {
           R"({"brands":{}})",
           R"({"brands":[{"colors":[{"id":7}]}]})",
           R"({"manifest":{"brands":[{"count":"3"}]}})",
           R"({"manifest":{"schema_version":1.5}})",
           R"([1,2])",
           R"({"brands":[)",
           "",
       }) {
    EXPECT_FALSE(DecodeBundle(bad)) << bad;
  }
}

// Each case gets one step further than the one before: no manifest, a broken manifest, a missing
// brand file, a brand file of the wrong shape. Reading and parsing failures have different
// prefixes.
TEST(LoadBundleFromTree, FailuresNameTheStep) {
  // The path is untidy on purpose: the lookup and the messages both use its cleaned form,
  // "brands/a.json".
  const std::string manifest = R"({"version":"v","brands":[{"file":"./brands//a.json"}]})";
  const struct {
    std::vector<TreeFile> files;
    std::string want_prefix;
  } cases[] = {
      {{}, "读取内置色库索引失败: "},
      {{{"manifest.json", "{"}}, "解析内置色库索引失败: "},
      {{{"manifest.json", manifest}}, "读取内置品牌色库(brands/a.json)失败: "},
      {{{"manifest.json", manifest}, {"brands/a.json", R"({"colors":5})"}},
       "解析内置品牌色库(brands/a.json)失败: "},
  };
  for (const auto& c : cases) {
    auto got = LoadBundleFromTree(c.files);
    ASSERT_FALSE(got) << c.want_prefix;
    // Only the prefix is compared, since the underlying error's own text follows the colon.
    EXPECT_TRUE(core::StartsWith(got.error().message(), c.want_prefix)) << got.error().message();
  }
  std::vector<TreeFile> good = {{"manifest.json", manifest},
                                {"brands/a.json", R"({"slug":"a","colors":[]})"}};
  auto loaded = LoadBundleFromTree(good);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->brands.at(0).slug, "a");
}

// The shipped catalogue: six brands in order, the counts the manifest states, and colours that
// flatten one to one (nothing blank, no repeated key, hex in stored form).
TEST(EmbeddedCatalog, ShipsTheConvertedData) {
  auto bundle = LoadEmbeddedBundle();
  ASSERT_TRUE(bundle) << bundle.error().message();
  EXPECT_EQ(bundle->manifest.schema_version, 1);
  EXPECT_EQ(bundle->manifest.version, "2026.12.04.1");
  EXPECT_EQ(bundle->manifest.updated_at, "2026-12-04T08:37:30Z");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"bambu-lab", "Bambu Lab"}, {"r3d", "R3D"},          {"esun", "eSUN / 易生"},
      {"polymaker", "Polymaker"}, {"sunlu", "SUNLU / 三绿"}, {"tinmorry", "TINMORRY / 天瑞"}};
  ASSERT_EQ(bundle->manifest.brands.size(), want.size());
  size_t total = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& meta = bundle->manifest.brands[i];
    const auto& file = bundle->brands[i];
    EXPECT_EQ(meta.slug, want[i].first);
    EXPECT_EQ(meta.brand, want[i].second);
    EXPECT_EQ(meta.file, "brands/" + want[i].first + ".json");
    EXPECT_EQ(file.slug, meta.slug);
    EXPECT_EQ(file.brand, meta.brand);
    // The manifest's count is signed and size() is not, hence the cast before comparing.
    EXPECT_EQ(meta.count, static_cast<int64_t>(file.colors.size())) << meta.slug;
    total += file.colors.size();
  }
  auto entries = flattenBundle(*bundle);
  // Flattening silently drops incomplete colours, so equal totals prove that none was lost.
  EXPECT_EQ(entries.size(), total);
  // Flattening keeps repeated keys, so the total alone would not reveal them; the set does.
  std::set<std::string> keys;
  for (const auto& e : entries) {
    EXPECT_TRUE(keys.insert(e.key).second) << "repeated key " << e.key;
    // Stored form is "#" and six digits, seven characters in all.
    EXPECT_EQ(e.hex.size(), 7u) << e.key;
    EXPECT_EQ(e.hex, upperASCII(e.hex)) << e.key;
    // For this brand the series holds a colour family word, which the merge does not turn into a
    // series option.
    if (e.brand_slug == "r3d") {
      EXPECT_TRUE(isColorFamilyWord(e.series)) << e.key << " " << e.series;
    }
  }
}

}  // namespace
}  // namespace norrin::catalog
