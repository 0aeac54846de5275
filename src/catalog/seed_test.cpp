// Seeding through the real migration: the first start, a second start that writes nothing, and an
// upgrade to another embedded version with user edits, hidden and deprecated colours in place.
#include "catalog/seed.h"

#include <gtest/gtest.h>

#include "catalog/embedded.h"
#include "catalog/repo.h"
#include "db/migrate.h"
#include "support/temp_dir.h"

namespace norrin::catalog {
namespace {

const core::Context& Ctx() { return core::Context::Background(); }

class SeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::Open(dir_.File("norrin.db"));
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(*opened);
  }

  void Start(db::SeedStep step = seedEmbeddedCatalog) {
    db::MigrateOptions opts;
    opts.seed_steps.push_back(std::move(step));
    auto st = db::Migrate(*db_, opts);
    ASSERT_TRUE(st) << st.error().message();
  }

  void StartWith(const CatalogBundle& bundle) {
    Start([bundle](db::Transaction& tx) { return SeedCatalogBundle(tx, bundle); });
  }

  int64_t Int(const std::string& sql, const db::Args& args = {}) {
    auto v = db_->QueryOne(Ctx(), sql, args, [](const db::Row& r) { return r.Int(0); });
    EXPECT_TRUE(v) << v.error().message();
    return v && *v ? **v : -1;
  }

  std::string Text(const std::string& sql, const db::Args& args = {}) {
    auto v = db_->QueryOne(Ctx(), sql, args, [](const db::Row& r) { return r.Text(0); });
    EXPECT_TRUE(v) << v.error().message();
    return v && *v ? **v : std::string("<none>");
  }

  std::string Setting(const std::string& key) {
    return Text("SELECT value FROM app_settings WHERE key = ?", {key});
  }

  void Exec(const std::string& sql, const db::Args& args = {}) {
    auto r = db_->Exec(Ctx(), sql, args);
    ASSERT_TRUE(r) << r.error().message();
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
};

CatalogBundle Small(const std::string& version, const std::string& red_hex) {
  CatalogBundle b;
  b.manifest.version = version;
  CatalogBrandFile f;
  f.slug = "acme";
  f.brand = "Acme";
  f.colors = {{"PLA-red", "PLA", "Silk", "", "", "红", red_hex, ""},
              {"PLA-blue", "PLA", "PLA", "", "", "蓝", "#0000ff", "matte"},
              {"PETG-green", "PETG", "绿色", "", "", "绿", "#00FF00", "solid"}};
  b.brands.push_back(f);
  return b;
}

TEST_F(SeedTest, FirstStartSeedsTheEmbeddedCatalogue) {
  Start();
  auto bundle = LoadEmbeddedBundle();
  ASSERT_TRUE(bundle);
  int64_t shipped = 0;
  for (const auto& meta : bundle->manifest.brands) shipped += meta.count;
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors WHERE source = 'official'"), shipped);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors WHERE hex <> upper(hex)"), 0);
  EXPECT_EQ(Setting("embedded_catalog_version"), "2026.12.04.1");
  EXPECT_EQ(Setting("catalog_version"), "2026.12.04.1");
  // Options from the colours: every material, and the series of every brand but R3D.
  EXPECT_EQ(Int("SELECT COUNT(DISTINCT material) FROM catalog_colors WHERE material NOT IN "
                "(SELECT value FROM custom_options WHERE category = 'material')"),
            0);
  EXPECT_GT(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'series' AND "
                "source = 'official' AND sort_order = 100"),
            0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'series' AND value IN "
                "(SELECT series FROM catalog_colors WHERE brand_slug = 'r3d')"),
            0);
}

// Seeding and the merge write the same rows for the shipped files: merging the embedded bundle
// into the catalogue it seeded changes no colour's data and only adds options that went missing.
TEST_F(SeedTest, MergingTheSeededBundleChangesNoColour) {
  Start();
  Exec("DELETE FROM custom_options WHERE category = 'brand' AND value = 'R3D'");
  Exec("CREATE TABLE seeded AS SELECT * FROM catalog_colors");
  auto bundle = LoadEmbeddedBundle();
  ASSERT_TRUE(bundle) << bundle.error().message();

  catalogRepo repo(*db_);
  auto p = repo.ApplyOfficialMerge(Ctx(), *bundle, "2026.12.04.1");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->new_colors, 0);
  EXPECT_EQ(p->updated_colors, 0);
  EXPECT_EQ(p->deprecated_colors, 0);
  EXPECT_EQ(p->skipped_user_edited, 0);
  EXPECT_EQ(p->total_incoming_count, Int("SELECT COUNT(*) FROM seeded"));
  EXPECT_TRUE(p->new_materials.empty());
  // The deleted brand option is the one thing the preview finds new, and the merge restores it.
  EXPECT_EQ(p->new_brands, std::vector<std::string>{"R3D"});
  EXPECT_EQ(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'brand' AND value = 'R3D'"),
            1);

  const std::string columns =
      "id, catalog_key, brand_slug, brand, material, series, finish, name, official_code, hex, "
      "appearance, source, user_overridden, hidden, deprecated";
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors"), Int("SELECT COUNT(*) FROM seeded"));
  EXPECT_EQ(Int("SELECT COUNT(*) FROM (SELECT " + columns + " FROM catalog_colors EXCEPT SELECT " +
                columns + " FROM seeded)"),
            0);
  // R3D's series are colour families, which give no series option through the merge either.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'series' AND value IN "
                "(SELECT series FROM catalog_colors WHERE brand_slug = 'r3d')"),
            0);
}

TEST_F(SeedTest, SecondStartWritesNothing) {
  Start();
  Exec("UPDATE catalog_colors SET updated_at = 'before'");
  Exec("DELETE FROM custom_options WHERE category = 'series' AND source = 'official' "
       "AND sort_order = 100");
  const int64_t rows = Int("SELECT COUNT(*) FROM catalog_colors");
  Start();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors"), rows);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors WHERE updated_at <> 'before'"), 0);
  // Not even the derived options come back: the seeding stopped before them.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'series' AND "
                "sort_order = 100"),
            0);
}

TEST_F(SeedTest, EmptiedCatalogueIsSeededAgainAtTheSameVersion) {
  StartWith(Small("v1", "#FF0000"));
  Exec("DELETE FROM catalog_colors");
  StartWith(Small("v1", "#FF0000"));
  EXPECT_EQ(Int("SELECT COUNT(*) FROM catalog_colors"), 3);
}

TEST_F(SeedTest, UpgradeKeepsEditsHiddenFlagsAndRevivesDeprecated) {
  StartWith(Small("v1", "#FF0000"));
  catalogRepo repo(*db_);
  auto id_of = [&](const std::string& key) {
    return Int("SELECT id FROM catalog_colors WHERE catalog_key = ?", {key});
  };
  UpdateCatalogColorRequest edit;
  edit.name = "我的红";
  ASSERT_TRUE(repo.UpdateColor(Ctx(), id_of("acme:PLA-red"), edit));
  ASSERT_TRUE(repo.DeleteOrHideColor(Ctx(), id_of("acme:PLA-blue")));
  Exec("UPDATE catalog_colors SET deprecated = 1 WHERE catalog_key = 'acme:PETG-green'");

  CatalogBundle v2 = Small("v2", "#EE0000");
  v2.brands[0].colors[1].name = "新蓝";
  StartWith(v2);

  EXPECT_EQ(Text("SELECT name || ' ' || hex FROM catalog_colors WHERE catalog_key = "
                 "'acme:PLA-red'"),
            "我的红 #FF0000");
  EXPECT_EQ(Text("SELECT name || ' ' || hidden || ' ' || hex FROM catalog_colors WHERE "
                 "catalog_key = 'acme:PLA-blue'"),
            "新蓝 1 #0000FF");
  EXPECT_EQ(Int("SELECT deprecated FROM catalog_colors WHERE catalog_key = 'acme:PETG-green'"), 0);
  EXPECT_EQ(Setting("embedded_catalog_version"), "v2");
  EXPECT_EQ(Setting("catalog_version"), "v2");
  // The R3D rule of the seeding does not apply to acme: "绿色" becomes a series option here,
  // while a series equal to its material never does.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM custom_options WHERE category = 'series' AND "
                "value = 'PLA' AND parent_material = 'PLA'"),
            0);
}

TEST_F(SeedTest, VersionSetBySyncSurvivesAnUpgrade) {
  StartWith(Small("v1", "#FF0000"));
  Exec("UPDATE app_settings SET value = 'remote-7' WHERE key = 'catalog_version'");
  StartWith(Small("v2", "#FF0000"));
  EXPECT_EQ(Setting("embedded_catalog_version"), "v2");
  EXPECT_EQ(Setting("catalog_version"), "remote-7");

  Exec("UPDATE app_settings SET value = '' WHERE key = 'catalog_version'");
  StartWith(Small("v3", "#FF0000"));
  EXPECT_EQ(Setting("catalog_version"), "v3");
}

// The seeding writes through the migration transaction, so a later failing step takes its rows
// back with everything else.
TEST_F(SeedTest, LaterFailureTakesTheSeededRowsBack) {
  const CatalogBundle bundle = Small("v1", "#FF0000");
  db::MigrateOptions opts;
  opts.seed_steps.push_back([&](db::Transaction& tx) { return SeedCatalogBundle(tx, bundle); });
  opts.seed_steps.push_back(
      [](db::Transaction&) -> core::Status { return core::Err(core::Error("boom")); });
  ASSERT_FALSE(db::Migrate(*db_, opts));
  EXPECT_EQ(Text("SELECT name FROM sqlite_master WHERE name = 'catalog_colors'"), "<none>");
}

}  // namespace
}  // namespace norrin::catalog
