/*
 * Reads and writes single app_settings rows by key, going to the database on each call. A database
 * error passes up with a prefix that names the key.
 */
#include "db/settings.h"

#include "core/time.h"

namespace norrin::db {

core::Result<std::string> settingsRepo::Get(const core::Context& ctx, const std::string& key) {
  TRY_ASSIGN(auto value, db_.QueryOne(ctx, "SELECT value FROM app_settings WHERE key = ?", {key},
                                      [](const Row& r) { return r.Text(0); })
                            .map_error(core::WrapWith("读取配置(" + key + ")失败")));
  // A missing row and a stored empty string look the same to the caller.
  return value.value_or(std::string());
}

// One upsert does the insert or the replacement, so no separate existence check can race with
// another writer; excluded is the row the insert proposed.
core::Status settingsRepo::Set(const core::Context& ctx, const std::string& key,
                               const std::string& value) {
  // No cached answer is built from the settings, so their writes leave the data generation alone.
  TRY_STATUS(db_.ExecKeepingGeneration(
                    ctx,
                    "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?) "
                    "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                    "updated_at = excluded.updated_at",
                    {key, value, core::NowUTC()})
                 .map_error(core::WrapWith("保存配置(" + key + ")失败")));
  return core::Ok();
}

}  // namespace norrin::db
