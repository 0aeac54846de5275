/*
 * Runs the settings repository against a real migrated database. Values are written and read
 * through the repository, while direct SQL looks at what it can't show, such as the row count,
 * updated_at and the stored form of an empty value. The last tests cover the data generation and
 * the error texts.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::db {
namespace {

using core::Context;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::OpenMigratedTestDB(dir_);
    repo_ = std::make_unique<settingsRepo>(*db_);
  }
  std::string Column(const std::string& sql, const std::string& key) {
    return testing::QueryText(*db_, sql, {key});
  }
  testing::TempDir dir_;
  std::unique_ptr<Database> db_;
  // Holds a reference to *db_, so it is created after the database and, being declared last,
  // destroyed before it.
  std::unique_ptr<SettingsRepository> repo_;
};

TEST_F(SettingsTest, MissingKeyReadsAsEmptyWithoutError) {
  auto v = repo_->Get(Context::Background(), "catalog_source_url");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, "");
  // The migration stores this row, not the test. The "<error>" fallback keeps a failed read apart
  // from an empty value.
  EXPECT_EQ(repo_->Get(Context::Background(), "schema_version").value_or("<error>"), "4");
}

TEST_F(SettingsTest, SetInsertsThenReplacesOneRowAndMovesUpdatedAt) {
  const auto& bg = Context::Background();
  ASSERT_TRUE(repo_->Set(bg, "lan_access_enabled", "1"));
  EXPECT_EQ(repo_->Get(bg, "lan_access_enabled").value_or("<error>"), "1");
  // Backdates the row, because timestamps carry whole seconds and two writes in the same second
  // would look unchanged.
  ASSERT_TRUE(db_->Exec(bg,
                        "UPDATE app_settings SET updated_at = '2000-01-01T00:00:00Z' WHERE key = ?",
                        {"lan_access_enabled"}));

  ASSERT_TRUE(repo_->Set(bg, "lan_access_enabled", "0"));
  EXPECT_EQ(repo_->Get(bg, "lan_access_enabled").value_or("<error>"), "0");
  EXPECT_EQ(Column("SELECT COUNT(*) FROM app_settings WHERE key = ?", "lan_access_enabled"), "1");
  const std::string updated =
      Column("SELECT updated_at FROM app_settings WHERE key = ?", "lan_access_enabled");
  EXPECT_NE(updated, "2000-01-01T00:00:00Z");
  EXPECT_EQ(updated.size(), 20u);
  EXPECT_EQ(updated.back(), 'Z');

  // An empty value is stored, and reads the same as a missing key.
  ASSERT_TRUE(repo_->Set(bg, "catalog_version", ""));
  // quote() shows '' for a stored empty string, proving that a row was written, which Get alone
  // could not tell.
  EXPECT_EQ(Column("SELECT quote(value) FROM app_settings WHERE key = ?", "catalog_version"), "''");
  EXPECT_EQ(repo_->Get(bg, "catalog_version").value_or("<error>"), "");
  // Text is stored as given, quotes and all.
  const std::string json = R"([{"time":"x","action":"it's","success":true}])";
  ASSERT_TRUE(repo_->Set(bg, "ai_access_recent", json));
  EXPECT_EQ(repo_->Get(bg, "ai_access_recent").value_or("<error>"), json);
}

// No cached snapshot is built from the settings, so a settings write (the AI audit list is stored
// on every guarded request) must not make the snapshots look stale; a data write still does.
TEST_F(SettingsTest, WritesLeaveTheDataGeneration) {
  const auto& bg = Context::Background();
  const uint64_t before = db_->Generation();
  ASSERT_TRUE(repo_->Set(bg, "ai_access_recent", "[]"));
  ASSERT_TRUE(repo_->Set(bg, "ai_access_recent", R"([{"time":"t","action":"status"}])"));
  EXPECT_EQ(repo_->Get(bg, "ai_access_recent").value_or("<error>"),
            R"([{"time":"t","action":"status"}])");
  EXPECT_EQ(db_->Generation(), before);
  // No row has id -1, yet the generation rises: it follows the write statement, not the number of
  // rows changed.
  ASSERT_TRUE(db_->Exec(bg, "DELETE FROM custom_options WHERE id = -1"));
  EXPECT_GT(db_->Generation(), before);
}

TEST_F(SettingsTest, FailuresNameTheKey) {
  Context cancelled;
  cancelled.Cancel();
  auto got = repo_->Get(cancelled, "catalog_version");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "读取配置(catalog_version)失败: context canceled");
  // Comes after the read check, which needs an open database so that its error is the
  // cancellation.
  ASSERT_TRUE(db_->Close());
  auto set = repo_->Set(Context::Background(), "lan_access_enabled", "1");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "保存配置(lan_access_enabled)失败: database is closed");
}

}  // namespace
}  // namespace norrin::db
