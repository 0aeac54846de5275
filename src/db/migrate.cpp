#include "db/migrate.h"

#include <chrono>
#include <string>

#include "core/strings.h"
#include "db/backup.h"
#include "db/default_options.h"
#include "db/schema.h"

namespace norrin::db {

namespace {

using core::Err;
using core::Ok;
using core::Status;
using core::WrapWith;

Status EnsureSpecAppearanceColumn(Transaction& tx) {
  TRY_ASSIGN(bool has, TableHasColumn(tx, "filament_specs", "color_appearance")
                          .map_error(WrapWith("补齐 color_appearance 列失败")));
  if (has) return Ok();
  TRY_STATUS(
      tx.Exec("ALTER TABLE filament_specs ADD COLUMN color_appearance TEXT NOT NULL DEFAULT 'solid'")
          .map_error(WrapWith("补齐 color_appearance 列失败")));
  return Ok();
}

// Rebuilds a custom_options table from before options had a parent material: every earlier row
// keeps its id and becomes a custom option with an empty parent.
Status RebuildCustomOptions(Transaction& tx) {
  TRY_STATUS(tx.Exec("ALTER TABLE custom_options RENAME TO custom_options_old"));
  TRY_STATUS(tx.Exec(kCreateCustomOptions));
  TRY_STATUS(
      tx.Exec("INSERT OR IGNORE INTO custom_options "
              "(id, category, value, parent_material, source, sort_order, created_at) "
              "SELECT id, category, value, '', 'custom', sort_order, created_at "
              "FROM custom_options_old"));
  // Identifiers are never reused: carry over the old table's high-water mark, which may lie
  // above its largest remaining id.
  TRY_STATUS(
      tx.Exec("UPDATE sqlite_sequence SET seq = MAX(seq, COALESCE((SELECT seq FROM "
              "sqlite_sequence WHERE name = 'custom_options_old'), 0)) "
              "WHERE name = 'custom_options'"));
  TRY_STATUS(tx.Exec("DROP TABLE custom_options_old"));
  return Ok();
}

Status EnsureCustomOptionsSchema(Transaction& tx) {
  TRY_ASSIGN(bool has, TableHasColumn(tx, "custom_options", "parent_material")
                          .map_error(WrapWith("迁移 custom_options 表结构失败")));
  if (has) return Ok();
  return RebuildCustomOptions(tx).map_error(WrapWith("迁移 custom_options 表结构失败"));
}

// An index holds nothing but copies of its table's columns, so one of an earlier layout is
// dropped and built again inside the migration, with no backup and no change of version.
Status EnsureDateIndexes(Transaction& tx) {
  for (const DateIndex& index : kDateIndexes) {
    std::string keys;
    // Columns: seqno, cid, name, desc, coll, key; the key columns come first, in order.
    TRY_STATUS(tx.ForEach("SELECT name, desc FROM pragma_index_xinfo(?) WHERE key = 1",
                          {index.name},
                          [&](const Row& r) {
                            if (!keys.empty()) keys += ", ";
                            keys += r.Text(0);
                            if (r.Int(1) != 0) keys += " DESC";
                          })
                   .map_error(WrapWith("重建采购日期索引失败")));
    if (keys == index.keys) continue;
    TRY_STATUS(tx.Exec("DROP INDEX IF EXISTS " + std::string(index.name))
                   .map_error(WrapWith("重建采购日期索引失败")));
    TRY_STATUS(tx.Exec(index.create).map_error(WrapWith("重建采购日期索引失败")));
  }
  return Ok();
}

Status RecordSchemaVersion(Transaction& tx, int version) {
  TRY_STATUS(
      tx.Exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('schema_version', ?, ?) "
              "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
              "updated_at = excluded.updated_at",
              {std::to_string(version), core::NowUTC()})
          .map_error(WrapWith("记录数据库结构版本失败")));
  return Ok();
}

}  // namespace

std::string BackupPath(const std::string& db_file, int stored_version, core::SystemTime t) {
  return db_file + ".bak-v" + std::to_string(stored_version) + "-" + core::BackupStamp(t);
}

core::Result<bool> TableHasColumn(Transaction& tx, const std::string& table,
                                  const std::string& column) {
  const std::string want = core::ToLowerASCII(column);
  bool found = false;
  // Columns: cid, name, type, notnull, dflt_value, pk.
  TRY_STATUS(tx.ForEach("PRAGMA table_info(" + table + ");",
                        [&](const Row& r) {
                          if (core::ToLowerASCII(r.Text(1)) == want) found = true;
                        })
                 .map_error(WrapWith("检查表(" + table + ")字段失败")));
  return found;
}

Status Migrate(Database& db) { return Migrate(db, MigrateOptions{}); }

Status Migrate(Database& db, const MigrateOptions& options) {
  TRY_STATUS(BackupBeforeSchemaUpgrade(
      db, kSchemaVersion, options.backup_time.value_or(std::chrono::system_clock::now())));

  // The transaction rolls back on every early return below.
  TRY_ASSIGN(Transaction tx,
             db.Begin(core::Context::Background()).map_error(WrapWith("开启迁移事务失败")));
  for (std::string_view stmt : kCreateStatements) {
    TRY_STATUS(tx.Exec(stmt).map_error(WrapWith("执行建表语句失败")));
  }
  TRY_STATUS(EnsureSpecAppearanceColumn(tx));
  TRY_STATUS(EnsureCustomOptionsSchema(tx));
  TRY_STATUS(EnsureDateIndexes(tx));
  TRY_STATUS(SeedDefaultOptions(tx));
  for (const auto& step : options.seed_steps) {
    TRY_STATUS(step(tx));
  }
  TRY_STATUS(RecordSchemaVersion(tx, kSchemaVersion));

  return tx.Commit().map_error(WrapWith("提交迁移事务失败"));
}

}  // namespace norrin::db
