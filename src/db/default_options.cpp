/*
 * Holds the built-in entries for the custom_options table and writes them inside a transaction
 * supplied by the caller. Seeding first removes one outdated channel, then inserts the table row
 * by row, skipping entries that conflict with existing ones. It never commits, so the caller
 * decides whether the changes last.
 */
#include "db/default_options.h"

#include <string>

namespace norrin::db {

// The size must match the number of rows: one too many does not compile, while one too few leaves
// a blank entry that the loop would still try to insert. Steps of 10 leave room for nine series
// per material; PLA uses 11 to 17, before PETG at 20.
const std::array<DefaultOption, 40> kDefaultOptions = {{
    {"material", "PLA", "", 10},
    {"material", "PETG", "", 20},
    {"material", "ABS", "", 30},
    {"material", "ASA", "", 40},
    {"material", "TPU", "", 50},
    {"material", "PA", "", 60},
    {"material", "PC", "", 70},
    {"material", "工程料", "", 80},
    {"material", "支撑材料", "", 90},
    // Series sort right after their material: the material's order plus 1, 2, 3...
    {"series", "PLA Basic", "PLA", 11},
    {"series", "PLA Matte", "PLA", 12},
    {"series", "PLA Silk", "PLA", 13},
    {"series", "PLA Silk+", "PLA", 14},
    {"series", "PLA Translucent", "PLA", 15},
    {"series", "PLA+", "PLA", 16},
    {"series", "PLA-CF", "PLA", 17},
    {"series", "PETG HF", "PETG", 21},
    {"series", "PETG Basic", "PETG", 22},
    {"series", "PETG Translucent", "PETG", 23},
    {"series", "PETG-CF", "PETG", 24},
    {"series", "ABS", "ABS", 31},
    {"series", "ABS+", "ABS", 32},
    {"series", "ASA", "ASA", 41},
    {"series", "TPU 95A HF", "TPU", 51},
    {"series", "TPU 95A", "TPU", 52},
    {"series", "PAHT-CF", "PA", 61},
    {"series", "PC", "PC", 71},
    {"series", "PET-CF", "工程料", 81},
    {"series", "Support for PLA/PETG", "支撑材料", 91},
    {"brand", "Bambu Lab", "", 10},
    {"brand", "R3D", "", 20},
    {"brand", "eSUN / 易生", "", 30},
    {"brand", "Polymaker", "", 40},
    {"brand", "SUNLU / 三绿", "", 50},
    {"brand", "TINMORRY / 天瑞", "", 60},
    {"channel", "拓竹官方商城", "", 10},
    {"channel", "京东", "", 20},
    {"channel", "淘宝", "", 30},
    {"channel", "抖音", "", 40},
    {"channel", "拼多多", "", 50},
}};

namespace {
// The source condition spares a row of the same name that was not seeded as official.
constexpr std::string_view kDeleteHistoricalChannel =
    "DELETE FROM custom_options WHERE category = 'channel' AND value = ? AND source = 'official'";
constexpr std::string_view kHistoricalChannel = "R3D 官方旗舰店";
// OR IGNORE skips a row that violates a uniqueness constraint, so a changed sort order here does
// not reach an entry already stored.
constexpr std::string_view kInsertDefault =
    "INSERT OR IGNORE INTO custom_options (category, value, parent_material, source, sort_order) "
    "VALUES (?, ?, ?, 'official', ?)";
}  // namespace

core::Status SeedDefaultOptions(Transaction& tx) {
  using core::WrapWith;
  TRY_STATUS(tx.Exec(kDeleteHistoricalChannel, {kHistoricalChannel})
                 .map_error(WrapWith("清理历史默认渠道失败")));
  // Compiling first gives a faulty statement its own message instead of blaming the first row.
  TRY_STATUS(tx.Prepare(kInsertDefault).map_error(WrapWith("准备默认字典语句失败")));
  for (const auto& opt : kDefaultOptions) {
    TRY_STATUS(
        tx.Exec(kInsertDefault, {opt.category, opt.value, opt.parent_material, opt.sort_order})
            .map_error(WrapWith("写入默认字典(" + std::string(opt.category) + "/" +
                                std::string(opt.value) + ")失败")));
  }
  return core::Ok();
}

}  // namespace norrin::db
