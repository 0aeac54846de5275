#include "db/migrate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/default_options.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::db {
namespace {

using core::Context;
using testing::TempDir;

int64_t QueryInt(Database& db, const std::string& sql, const Args& args = {}) {
  auto v = db.WithConnection(Context::Background(), [&](Connection& c) -> core::Result<int64_t> {
    TRY_ASSIGN(auto rows, c.Query(Context::Background(), sql, args));
    TRY_ASSIGN(bool has, rows.Next());
    if (!has) return core::Err(core::Error("no row"));
    return rows.Int(0);
  });
  EXPECT_TRUE(v.has_value()) << sql << ": " << v.error().message();
  return v.value_or(-1);
}

std::string QueryText(Database& db, const std::string& sql, const Args& args = {}) {
  auto v = db.WithConnection(Context::Background(), [&](Connection& c) -> core::Result<std::string> {
    TRY_ASSIGN(auto rows, c.Query(Context::Background(), sql, args));
    TRY_ASSIGN(bool has, rows.Next());
    if (!has) return std::string("<no row>");
    return rows.Text(0);
  });
  EXPECT_TRUE(v.has_value()) << sql << ": " << v.error().message();
  return v.value_or("<error>");
}

std::vector<std::string> BackupFiles(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find(".bak-v") != std::string::npos) out.push_back(name);
  }
  return out;
}

TEST(MigrateTest, NewDatabaseGetsSchemaDefaultsAndVersionWithoutBackup) {
  TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  for (const char* table :
       {"filament_specs", "purchase_batches", "custom_options", "catalog_colors", "app_settings",
        "accessory_items", "accessory_batches", "accessory_boxes", "accessory_events"}) {
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?",
                       {table}),
              1)
        << table;
  }
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options WHERE source='official'"), 40);
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options"), 40);
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "4");
  EXPECT_TRUE(BackupFiles(dir).empty());
}

}  // namespace
}  // namespace norrin::db
