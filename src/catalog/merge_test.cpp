// The lossless merge as a table: stored state x incoming bundle -> preview counts (the same from
// the preview and from the apply) and the stored rows afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "catalog/repo.h"
#include "db/migrate.h"
#include "support/temp_dir.h"

namespace norrin::catalog {
namespace {

// All calls in these tests share the background context.
const core::Context& Ctx() { return core::Context::Background(); }

// Leaves finish, official code and appearance empty. Flattening fills the appearance with "solid",
// so these colours still compare equal when merged again.
CatalogRawColor Color(std::string id, std::string material, std::string series, std::string name,
                      std::string hex) {
  return {std::move(id), std::move(material), std::move(series), "", "", std::move(name),
          std::move(hex), ""};
}

// Acme with three colours: the stored starting point of every case.
CatalogBundle Base() {
  // The three colours cover the three series cases: a real series, a series equal to its material,
  // and a colour family word. Their order matters too, as the cases change index 0 or 1 and remove
  // PETG-green with pop_back.
  CatalogBundle b;
  b.manifest.version = "v1";
  CatalogBrandFile f;
  f.slug = "acme";
  f.brand = "Acme";
  f.colors = {Color("PLA-red", "PLA", "Silk", "红", "#FF0000"),
              Color("PLA-blue", "PLA", "PLA", "蓝", "#0000FF"),
              Color("PETG-green", "PETG", "绿色", "绿", "#00FF00")};
  b.brands.push_back(f);
  return b;
}

// The part of a stored colour that the checks look at.
struct Row {
  std::string name, hex;
  bool user_overridden, hidden, deprecated;
  std::string source;
};

// The cases fill this by position, so {0, 1, 0, 0, 3} means one updated colour out of three
// incoming. Reordering the fields would silently change what each case expects.
struct Counts {
  int64_t new_colors, updated, deprecated, skipped, total;
  bool operator==(const Counts&) const = default;
};
// Lets a failed comparison print the counters by name.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{new " << c.new_colors << ", updated " << c.updated << ", deprecated "
            << c.deprecated << ", skipped " << c.skipped << ", total " << c.total << "}";
}
Counts CountsOf(const CatalogSyncPreview& p) {
  return {p.new_colors, p.updated_colors, p.deprecated_colors, p.skipped_user_edited,
          p.total_incoming_count};
}

// Members are public because the case lambdas receive a plain MergeTest reference and use the
// repository and the id lookup through it.
class MergeTest : public ::testing::Test {
 public:
  void SetUp() override { Reset(); }

  // A fresh, migrated database in a directory of its own.
  void Reset() {
    // Released from the top down: the repository is built on the database, and the database file
    // lies in the directory. The old directory is replaced only after both are gone.
    repo_.reset();
    db_.reset();
    dir_ = std::make_unique<testing::TempDir>();
    auto opened = db::Database::Open(dir_->File("norrin.db"));
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(db::Migrate(*db_));
    repo_ = std::make_unique<catalogRepo>(*db_);
  }

  // Keyed by catalogue key, so the checks do not depend on list order. The flag passed as true
  // must bring back hidden rows as well, because the hidden case reads one.
  std::map<std::string, Row> Rows() {
    std::map<std::string, Row> out;
    auto list = repo_->ListColors(Ctx(), true);
    EXPECT_TRUE(list) << list.error().message();
    for (const auto& c : *list) {
      out[c.catalog_key] = {c.name, c.hex, c.user_overridden, c.hidden, c.deprecated, c.source};
    }
    return out;
  }

  // Edits go by row id, which the database assigns, so the tests look it up by key. A missing key
  // is reported as a test failure and gives 0.
  int64_t IdOf(const std::string& key) {
    auto list = repo_->ListColors(Ctx(), true);
    for (const auto& c : *list) {
      if (c.catalog_key == key) return c.id;
    }
    ADD_FAILURE() << "no row " << key;
    return 0;
  }

  bool HasOption(const std::string& category, const std::string& value,
                 const std::string& parent) {
    auto n = db_->QueryOne(Ctx(),
                           "SELECT COUNT(*) FROM custom_options WHERE category = ? AND "
                           "value = ? AND parent_material = ?",
                           {category, value, parent}, [](const db::Row& r) { return r.Int(0); });
    // Three layers: the query's result, the optional row inside it, and the count in that row.
    return n && *n && **n > 0;
  }

  // Declared in this order so that destruction, which runs in reverse, ends the repository first
  // and removes the directory last.
  std::unique_ptr<testing::TempDir> dir_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<catalogRepo> repo_;
};

// Each case starts with Base() merged into a new database. The arrange step then alters the stored
// side, the incoming step alters a second copy of Base(), and the counts and the rows are
// compared.
TEST_F(MergeTest, Table) {
  // The check step receives the rows as they are after the apply, keyed by catalogue key.
  struct Case {
    std::string name;
    std::function<void(MergeTest&)> arrange;  // after Base() is merged
    std::function<void(CatalogBundle&)> incoming;
    Counts want;
    std::function<void(const std::map<std::string, Row>&)> check;
  };
  auto no_change = [](MergeTest&) {};
  // Flattening normalises before the merge compares, so the lower-case hex of the changed colour
  // is stored as "#EE0000".
  const std::vector<Case> cases = {
      {"unchanged bundle", no_change, [](CatalogBundle&) {}, {0, 0, 0, 0, 3},
       [](const auto& rows) { EXPECT_EQ(rows.size(), 3u); }},
      {"new colour", no_change,
       [](CatalogBundle& b) { b.brands[0].colors.push_back(Color("PLA-new", "PLA", "", "新", "#123456")); },
       {1, 0, 0, 0, 4},
       [](const auto& rows) {
         // Stops the check before at() could throw on a missing key.
         ASSERT_TRUE(rows.contains("acme:PLA-new"));
         EXPECT_EQ(rows.at("acme:PLA-new").source, "official");
       }},
      {"changed data", no_change, [](CatalogBundle& b) { b.brands[0].colors[0].hex = "#ee0000"; },
       {0, 1, 0, 0, 3},
       [](const auto& rows) { EXPECT_EQ(rows.at("acme:PLA-red").hex, "#EE0000"); }},
      {"vanished colour is deprecated, not deleted", no_change,
       [](CatalogBundle& b) { b.brands[0].colors.pop_back(); }, {0, 0, 1, 0, 2},
       [](const auto& rows) { EXPECT_TRUE(rows.at("acme:PETG-green").deprecated); }},
      {"deprecated colour comes back unchanged",
       [](MergeTest& t) {
         // Merging a smaller bundle first marks PETG-green as deprecated. The full bundle then
         // returns it with equal data, so the one update counted comes from the flag alone.
         CatalogBundle less = Base();
         less.brands[0].colors.pop_back();
         ASSERT_TRUE(t.repo_->ApplyOfficialMerge(Ctx(), less, ""));
       },
       [](CatalogBundle&) {}, {0, 1, 0, 0, 3},
       [](const auto& rows) { EXPECT_FALSE(rows.at("acme:PETG-green").deprecated); }},
      {"user-edited colour is skipped and keeps the edit",
       [](MergeTest& t) {
         // The edit sets the override flag. Without it the new incoming hex would count as an
         // update, whereas here it counts as skipped.
         UpdateCatalogColorRequest edit;
         edit.name = "我的红";
         ASSERT_TRUE(t.repo_->UpdateColor(Ctx(), t.IdOf("acme:PLA-red"), edit));
       },
       [](CatalogBundle& b) { b.brands[0].colors[0].hex = "#EE0000"; }, {0, 0, 0, 1, 3},
       [](const auto& rows) {
         const Row& r = rows.at("acme:PLA-red");
         // The new name shows that the edit survived, and the old hex that the bundle's change was
         // not applied.
         EXPECT_EQ(r.name, "我的红");
         EXPECT_EQ(r.hex, "#FF0000");
         EXPECT_TRUE(r.user_overridden);
       }},
      {"user-edited colour that vanished is deprecated with its edit",
       [](MergeTest& t) {
         // The edited colour is absent from the bundle, so it is never met among the entries:
         // skipped stays 0 and deprecated becomes 1.
         UpdateCatalogColorRequest edit;
         edit.name = "我的红";
         ASSERT_TRUE(t.repo_->UpdateColor(Ctx(), t.IdOf("acme:PLA-red"), edit));
       },
       [](CatalogBundle& b) { b.brands[0].colors.erase(b.brands[0].colors.begin()); },
       {0, 0, 1, 0, 2},
       [](const auto& rows) {
         EXPECT_TRUE(rows.at("acme:PLA-red").deprecated);
         EXPECT_EQ(rows.at("acme:PLA-red").name, "我的红");
       }},
      {"hidden colour is updated and stays hidden",
       [](MergeTest& t) { ASSERT_TRUE(t.repo_->DeleteOrHideColor(Ctx(), t.IdOf("acme:PLA-blue"))); },
       [](CatalogBundle& b) { b.brands[0].colors[1].name = "新蓝"; }, {0, 1, 0, 0, 3},
       [](const auto& rows) {
         EXPECT_TRUE(rows.at("acme:PLA-blue").hidden);
         EXPECT_EQ(rows.at("acme:PLA-blue").name, "新蓝");
       }},
      {"custom colour is neither counted nor touched",
       [](MergeTest& t) {
         // Shares brand and material with the official colours, so only its source sets it apart.
         // The bundle also loses a colour, which makes the deprecation pass run beside it.
         CreateCatalogColorRequest req{"Acme", "PLA", "", "", "自调", "", "#ABCDEF", ""};
         ASSERT_TRUE(t.repo_->CreateCustomColor(Ctx(), req, "solid"));
       },
       [](CatalogBundle& b) { b.brands[0].colors.pop_back(); }, {0, 0, 1, 0, 2},
       [](const auto& rows) {
         int custom = 0;
         // The key of a custom colour is not fixed by the test, so the row is found by its source.
         for (const auto& [key, r] : rows) {
           if (r.source != "custom") continue;
           ++custom;
           EXPECT_FALSE(r.deprecated);
           EXPECT_EQ(r.name, "自调");
         }
         EXPECT_EQ(custom, 1);
       }},
      {"bundle that flattens to nothing writes nothing",
       no_change,
       [](CatalogBundle& b) {
         // Blank names make flattening drop all three colours, so the total is 0. The counts still
         // report three vanished colours, but the apply returns before it opens a transaction.
         for (auto& c : b.brands[0].colors) c.name = "  ";
       },
       {0, 0, 3, 0, 0},
       [](const auto& rows) {
         // Proves that the three counted deprecations were not carried out.
         for (const auto& [key, r] : rows) EXPECT_FALSE(r.deprecated) << key;
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, not once per case, so each case needs its own reset.
    Reset();
    ASSERT_TRUE(repo_->ApplyOfficialMerge(Ctx(), Base(), ""));
    c.arrange(*this);
    CatalogBundle incoming = Base();
    incoming.manifest.version = "v2";
    c.incoming(incoming);

    // The preview runs first on the same database. If it wrote anything, the apply would find the
    // work done: a new colour would then count 0 instead of 1.
    auto preview = repo_->PreviewOfficialMerge(Ctx(), incoming, "v1");
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(CountsOf(*preview), c.want);
    auto applied = repo_->ApplyOfficialMerge(Ctx(), incoming, "v1");
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(CountsOf(*applied), c.want);
    // The remote version comes from the bundle, the current one is the argument handed back.
    EXPECT_EQ(applied->remote_version, "v2");
    EXPECT_EQ(applied->current_version, "v1");
    c.check(Rows());
  }
}

TEST_F(MergeTest, DerivesOptionsAndReportsNewBrandsAndMaterials) {
  // "acme" exists already in lower case: the bundle's "Acme" is not new.
  ASSERT_TRUE(db_->Exec(Ctx(),
                        "INSERT INTO custom_options (category, value, source, sort_order) "
                        "VALUES ('brand', 'acme', 'custom', 5)"));
  CatalogBundle b = Base();
  b.brands[0].colors.push_back(Color("CoPE-x", "CoPE", "丝绸", "x", "#111111"));
  auto p = repo_->ApplyOfficialMerge(Ctx(), b, "");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->new_brands.empty());
  // PLA and PETG are not listed, so the migrated database must already hold them as materials.
  EXPECT_EQ(p->new_materials, std::vector<std::string>{"CoPE"});

  EXPECT_TRUE(HasOption("material", "CoPE", ""));
  // The series is stored under the material of its colour, not on its own.
  EXPECT_TRUE(HasOption("series", "Silk", "PLA"));
  EXPECT_TRUE(HasOption("series", "丝绸", "CoPE"));  // a finish word is not a colour family
  // The two refusals: a colour family word, and a series that repeats its material.
  EXPECT_FALSE(HasOption("series", "绿色", "PETG"));
  EXPECT_FALSE(HasOption("series", "PLA", "PLA"));

  // A new option goes to the end of its category.
  auto order = db_->QueryOne(Ctx(),
                             "SELECT (SELECT sort_order FROM custom_options WHERE category = "
                             "'material' AND value = 'CoPE') - (SELECT MAX(sort_order) FROM "
                             "custom_options WHERE category = 'material' AND value <> 'CoPE')",
                             {}, [](const db::Row& r) { return r.Int(0); });
  // Both the query and the row it should return must be present before the value is read.
  ASSERT_TRUE(order && *order);
  // The step between neighbours is 10, the amount added to the category's highest sort order.
  EXPECT_EQ(**order, 10);
}

// Base() is stored first, so the next merge meets existing rows and its upserts become updates,
// which is what the trigger watches.
TEST_F(MergeTest, FailedMergeRollsBackEverything) {
  ASSERT_TRUE(repo_->ApplyOfficialMerge(Ctx(), Base(), ""));
  // A trigger that refuses the third colour's write makes the merge fail halfway.
  ASSERT_TRUE(db_->Exec(Ctx(),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON catalog_colors "
                        "WHEN NEW.catalog_key = 'acme:PETG-green' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  CatalogBundle b = Base();
  // All three colours differ, so red and blue are rewritten inside the transaction before green is
  // refused.
  for (auto& c : b.brands[0].colors) c.hex = "#010101";
  // Stands behind the refused colour, so neither its row nor its material may appear afterwards.
  b.brands[0].colors.push_back(Color("PLA-new", "NewMat", "", "新", "#123456"));
  auto res = repo_->ApplyOfficialMerge(Ctx(), b, "");
  ASSERT_FALSE(res);
  // rfind with position 0 matches only at the start, which makes this a prefix test. The message
  // names the colour that failed.
  EXPECT_EQ(res.error().message().rfind("合并官方色卡(acme:PETG-green)失败: ", 0), 0u)
      << res.error().message();
  auto rows = Rows();
  EXPECT_EQ(rows.size(), 3u);
  // Red had already been set to "#010101" in the transaction, so the old value shows the rollback.
  EXPECT_EQ(rows.at("acme:PLA-red").hex, "#FF0000");
  EXPECT_FALSE(HasOption("material", "NewMat", ""));
}

}  // namespace
}  // namespace norrin::catalog
