#include "db/settings.h"

#include "core/time.h"

namespace norrin::db {

core::Result<std::string> settingsRepo::Get(const core::Context& ctx, const std::string& key) {
  auto value = db_.WithConnection(ctx, [&](Connection& conn) -> core::Result<std::string> {
    TRY_ASSIGN(auto rows, conn.Query(ctx, "SELECT value FROM app_settings WHERE key = ?", {key}));
    TRY_ASSIGN(bool has_row, rows.Next());
    if (!has_row) return std::string();
    return rows.Text(0);
  });
  if (!value) return core::Err(core::Wrap("读取配置(" + key + ")失败", value.error()));
  return value;
}

core::Status settingsRepo::Set(const core::Context& ctx, const std::string& key,
                               const std::string& value) {
  auto res = db_.Exec(ctx,
                      "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?) "
                      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                      "updated_at = excluded.updated_at",
                      {key, value, core::NowUTC()});
  if (!res) return core::Err(core::Wrap("保存配置(" + key + ")失败", res.error()));
  return core::Ok();
}

}  // namespace norrin::db
