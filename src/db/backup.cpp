#include "db/backup.h"

#include <string>

#include "core/strings.h"
#include "db/migrate.h"

namespace norrin::db {

namespace {

using core::Err;
using core::Result;
using core::WrapWith;

Result<int64_t> CountTables(Connection& conn, std::string_view name) {
  TRY_ASSIGN(auto n, conn.QueryOne(core::Context::Background(),
                                   "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name = ?",
                                   {name}, [](const Row& r) { return r.Int(0); }));
  return n.value_or(0);
}

// 1 unless app_settings holds a schema_version that is a positive decimal integer.
Result<int> StoredVersion(Connection& conn) {
  TRY_ASSIGN(int64_t settings,
             CountTables(conn, "app_settings").map_error(WrapWith("检查配置表失败")));
  if (settings == 0) return 1;
  TRY_ASSIGN(auto text, conn.QueryOne(core::Context::Background(),
                                      "SELECT value FROM app_settings WHERE key = 'schema_version'",
                                      {}, [](const Row& r) { return r.Text(0); })
                            .map_error(WrapWith("检查配置表失败")));
  if (!text) return 1;
  int64_t v = 0;
  if (!core::ParseInt64(core::TrimSpace(*text), v) || v <= 0) return 1;
  return v > 1'000'000 ? 1'000'000 : static_cast<int>(v);
}

Result<std::string> MainFile(Connection& conn) {
  std::string file;
  TRY_STATUS(conn.ForEach(core::Context::Background(), "PRAGMA database_list;", {},
                          [&](const Row& r) {
                            if (r.TextView(1) == "main") file = core::Trimmed(r.Text(2));
                          })
                 .map_error(WrapWith("获取数据库文件路径失败")));
  return file;
}

}  // namespace

core::Status BackupBeforeSchemaUpgrade(Database& db, int target_version, core::SystemTime t) {
  return db.WithConnection(core::Context::Background(), [&](Connection& conn) -> core::Status {
    TRY_ASSIGN(int64_t specs,
               CountTables(conn, "filament_specs").map_error(WrapWith("检查旧库表结构失败")));
    if (specs == 0) return core::Ok();  // a new database: nothing to keep

    TRY_ASSIGN(int stored, StoredVersion(conn));
    if (stored >= target_version) return core::Ok();

    TRY_ASSIGN(std::string file, MainFile(conn));
    if (file.empty()) return core::Ok();  // in-memory or temporary database

    const std::string backup = BackupPath(file, stored, t);
    // The path is bound, never spliced into the SQL text, so no quote in it can change the
    // statement. VACUUM INTO refuses an existing file, which stops the upgrade.
    TRY_STATUS(conn.Exec(core::Context::Background(), "VACUUM INTO ?", {backup})
                   .map_error(WrapWith("升级前自动备份数据库(" + backup + ")失败")));
    return core::Ok();
  });
}

}  // namespace norrin::db
