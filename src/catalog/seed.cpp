/*
 * Writes a bundle's official colours, the options derived from them and the version settings
 * through a transaction that the caller owns and commits. The recorded embedded version and the
 * number of official rows decide whether there is any work. Colours go in first because the option
 * queries read the stored rows, not the bundle. The previously recorded version is read before it
 * is overwritten, since the last step still compares against it.
 */
#include "catalog/seed.h"

#include <string>

#include "catalog/embedded.h"
#include "catalog/flatten.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::catalog {

using core::Err;
using core::Result;
using core::Status;
using core::WrapWith;

// A conflict with a custom or user-edited row fails the final WHERE and becomes a silent no-op
// rather than an error. Setting deprecated = 0 revives a colour that a bundle lists again. The
// extern declaration in the header gives this const external linkage.
const std::string_view kUpsertOfficialColor =
    "INSERT INTO catalog_colors (catalog_key, brand_slug, brand, material, series, finish, name, "
    "official_code, hex, appearance, source, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'official', ?) "
    "ON CONFLICT (catalog_key) DO UPDATE SET brand = excluded.brand, "
    "material = excluded.material, series = excluded.series, finish = excluded.finish, "
    "name = excluded.name, official_code = excluded.official_code, hex = excluded.hex, "
    "appearance = excluded.appearance, deprecated = 0, updated_at = excluded.updated_at "
    "WHERE catalog_colors.source = 'official' AND catalog_colors.user_overridden = 0";

namespace {

// The first key records what the seeding last wrote, the second the catalogue version in use,
// which a sync or import may set to something else.
constexpr std::string_view kEmbeddedVersionKey = "embedded_catalog_version";
constexpr std::string_view kCatalogVersionKey = "catalog_version";

constexpr std::string_view kUpsertSetting =
    "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// OR IGNORE skips rows that would break a uniqueness constraint, so options already present keep
// their source and sort order.
constexpr std::string_view kDeriveMaterials =
    "INSERT OR IGNORE INTO custom_options (category, value, parent_material, source, sort_order, "
    "created_at) SELECT DISTINCT 'material', material, '', 'official', 100, ? FROM catalog_colors "
    "WHERE source = 'official' AND deprecated = 0 AND material <> ''";

// The material becomes the parent, so one series name under two materials yields two options. A
// series equal to its material, such as "PLA" under "PLA", yields none.
constexpr std::string_view kDeriveSeries =
    "INSERT OR IGNORE INTO custom_options (category, value, parent_material, source, sort_order, "
    "created_at) SELECT DISTINCT 'series', series, material, 'official', 100, ? FROM catalog_colors "
    "WHERE source = 'official' AND deprecated = 0 AND series <> '' AND brand_slug <> 'r3d' "
    "AND series <> material";

// The setting's value and whether its row exists.
struct StoredSetting {
  bool exists = false;
  std::string value;
};

// A missing row is a success with exists false; only a failed query is an error.
Result<StoredSetting> ReadSetting(db::Transaction& tx, std::string_view key) {
  TRY_ASSIGN(auto value, tx.QueryOne("SELECT value FROM app_settings WHERE key = ?", {key},
                                     [](const db::Row& r) { return r.Text(0); }));
  if (!value) return StoredSetting{};
  return StoredSetting{true, std::move(*value)};
}

Result<int64_t> CountOfficial(db::Transaction& tx) {
  TRY_ASSIGN(auto count, tx.QueryOne("SELECT COUNT(*) FROM catalog_colors WHERE source = 'official'",
                                     {}, [](const db::Row& r) { return r.Int(0); }));
  return count.value_or(0);
}

}  // namespace

Status SeedCatalogBundle(db::Transaction& tx, const CatalogBundle& bundle) {
  const std::string& version = bundle.manifest.version;
  // A failed read counts as never seeded: the rows are then written again, which is harmless.
  auto stored = ReadSetting(tx, kEmbeddedVersionKey);
  const std::string previous = stored ? stored->value : std::string();

  TRY_ASSIGN(int64_t count, CountOfficial(tx).map_error(WrapWith("检查官方色库数量失败")));
  // Both conditions are needed. With "v1" recorded but the official rows deleted, the count is 0
  // and the same version is seeded again; custom rows do not count.
  if (count > 0 && previous == version) return core::Ok();

  // Preparing first lets a faulty statement be reported as such, not blamed on the first colour.
  TRY_STATUS(tx.Prepare(kUpsertOfficialColor).map_error(WrapWith("准备内置色库写入语句失败")));
  const std::string now = core::NowUTC();
  for (const auto& file : bundle.brands) {
    for (const auto& c : file.colors) {
      // Slug "acme" and id "PLA-red" give "acme:PLA-red". The key must stay stable between
      // bundles: a changed id inserts a second row instead of updating the first.
      const std::string key = file.slug + ":" + c.id;
      const std::string hex = upperASCII(c.hex);
      std::string appearance = core::Trimmed(c.appearance);
      if (appearance.empty()) appearance = "solid";
      TRY_STATUS(tx.Exec(kUpsertOfficialColor, {key, file.slug, file.brand, c.material, c.series,
                                                c.finish, c.name, c.official_code, hex,
                                                appearance, now})
                     .map_error(WrapWith("初始化内置色卡(" + key + ")失败")));
    }
  }

  for (std::string_view sql : {kDeriveMaterials, kDeriveSeries}) {
    TRY_STATUS(tx.Exec(sql, {now}).map_error(WrapWith("初始化内置色库材质与系列选项失败")));
  }

  TRY_STATUS(tx.Exec(kUpsertSetting, {kEmbeddedVersionKey, version, now})
                 .map_error(WrapWith("记录内置色库版本失败")));
  // catalog_version follows the embedded catalogue until a sync or import set another version.
  TRY_ASSIGN(StoredSetting current, ReadSetting(tx, kCatalogVersionKey));
  // With "v1" as previous and "v2" being seeded, a stored "v1" moves to "v2", while "remote-7"
  // stays.
  if (!current.exists || current.value.empty() || current.value == previous) {
    TRY_STATUS(tx.Exec(kUpsertSetting, {kCatalogVersionKey, version, now}));
  }
  return core::Ok();
}

Status seedEmbeddedCatalog(db::Transaction& tx) {
  // A bundle that fails to load fails the seeding step before any row is written.
  TRY_ASSIGN(CatalogBundle bundle, LoadEmbeddedBundle());
  return SeedCatalogBundle(tx, bundle);
}

}  // namespace norrin::catalog
