#include "db/backup.h"

#include <string>

#include "core/strings.h"
#include "db/migrate.h"

namespace norrin::db {

namespace {

using core::Err;
using core::Result;
using core::Wrap;

Result<int64_t> CountTables(Connection& conn, std::string_view name) {
  TRY_ASSIGN(auto rows, conn.Query(core::Context::Background(),
                                   "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name = ?",
                                   {name}));
  TRY_ASSIGN(bool has_row, rows.Next());
  return has_row ? rows.Int(0) : 0;
}

// 1 unless app_settings holds a schema_version that is a positive decimal integer.
Result<int> StoredVersion(Connection& conn) {
  auto settings = CountTables(conn, "app_settings");
  if (!settings) return Err(Wrap("检查配置表失败", settings.error()));
  if (*settings == 0) return 1;
  auto rows = conn.Query(core::Context::Background(),
                         "SELECT value FROM app_settings WHERE key = 'schema_version'");
  if (!rows) return Err(Wrap("检查配置表失败", rows.error()));
  auto has_row = rows->Next();
  if (!has_row) return Err(Wrap("检查配置表失败", has_row.error()));
  if (!*has_row) return 1;
  int64_t v = 0;
  if (!core::ParseInt64(core::TrimSpace(rows->Text(0)), v) || v <= 0) return 1;
  return v > 1'000'000 ? 1'000'000 : static_cast<int>(v);
}

Result<std::string> MainFile(Connection& conn) {
  auto rows = conn.Query(core::Context::Background(), "PRAGMA database_list;");
  if (!rows) return Err(Wrap("获取数据库文件路径失败", rows.error()));
  std::string file;
  while (true) {
    auto next = rows->Next();
    if (!next) return Err(Wrap("解析数据库文件列表失败", next.error()));
    if (!*next) break;
    if (rows->Text(1) == "main") file = core::Trimmed(rows->Text(2));
  }
  return file;
}

}  // namespace

core::Status BackupBeforeSchemaUpgrade(Database& db, int target_version, core::SystemTime t) {
  return db.WithConnection(core::Context::Background(), [&](Connection& conn) -> core::Status {
    auto specs = CountTables(conn, "filament_specs");
    if (!specs) return Err(Wrap("检查旧库表结构失败", specs.error()));
    if (*specs == 0) return core::Ok();  // a new database: nothing to keep

    TRY_ASSIGN(int stored, StoredVersion(conn));
    if (stored >= target_version) return core::Ok();

    TRY_ASSIGN(std::string file, MainFile(conn));
    if (file.empty()) return core::Ok();  // in-memory or temporary database

    const std::string backup = BackupPath(file, stored, t);
    // The path is bound, never spliced into the SQL text, so no quote in it can change the
    // statement. VACUUM INTO refuses an existing file, which stops the upgrade.
    auto res = conn.Exec(core::Context::Background(), "VACUUM INTO ?", {backup});
    if (!res) return Err(Wrap("升级前自动备份数据库(" + backup + ")失败", res.error()));
    return core::Ok();
  });
}

}  // namespace norrin::db
