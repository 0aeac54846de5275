/*
 * Builds a benchmark database from nothing: it removes the old file, migrates a new one, inserts
 * specs, purchase batches and custom options in one transaction, and closes it. Values come from
 * the tables below, from the row index and from a single random generator shared by the three
 * loops. Adding or moving a draw therefore changes the rows that follow it. Specs go in first
 * because batches refer to them by id.
 */
#include "fixture.h"

#include <filesystem>
#include <random>

#include "core/context.h"
#include "db/database.h"
#include "db/migrate.h"

namespace norrin::bench {

namespace {
// The pick calls below repeat the lengths of these tables as plain numbers (5, 6, 7, 5, 5), so
// change both together; a number that is too large reads past the end.
constexpr const char* kBrands[] = {"Bambu Lab", "R3D", "eSUN / 易生", "Polymaker", "SUNLU / 三绿"};
constexpr const char* kMaterials[] = {"PLA", "PETG", "ABS", "ASA", "TPU", "PA"};
constexpr const char* kFamilies[] = {"红色", "蓝色", "绿色", "黑色", "白色", "透明", "其他"};
constexpr const char* kAppearances[] = {"solid", "silk", "matte", "multicolor", "transparent"};
constexpr const char* kChannels[] = {"拓竹官方商城", "京东", "淘宝", "抖音", ""};
}  // namespace

core::Status WriteFilamentFixture(const std::string& path, FixtureSize size) {
  // SQLite keeps its write-ahead log and shared memory beside the database; leftovers must not
  // meet a new file. Removing a file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  TRY_ASSIGN(auto database, db::Database::Open(path));
  TRY_STATUS(db::Migrate(*database));

  const core::Context& ctx = core::Context::Background();
  std::mt19937 rng(42);  // fixed seed: every run measures the same store
  // Gives 0 to n - 1; n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  TRY_ASSIGN(auto tx, database->Begin(ctx));
  for (int i = 0; i < size.specs; ++i) {
    // Room for the hash sign, six digits and the terminating null; the mask below keeps the value
    // to six digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(rng() & 0xFFFFFF));
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain of string +.
    std::string name = "颜色 ";
    name += std::to_string(i);
    name += " <";
    name += kFamilies[pick(7)];
    name += ">";
    TRY_STATUS(
        tx.Exec("INSERT INTO filament_specs (brand, material, series, color_name, official_code, "
                "color_hex, color_family, color_appearance, nominal_weight_g, notes, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {kBrands[pick(5)], kMaterials[pick(6)], "Basic", name, std::to_string(10000 + i),
                 std::string(hex), kFamilies[pick(7)], kAppearances[pick(5)],
                 i % 4 == 0 ? 750 : 1000, i % 3 == 0 ? "备注：\"干燥\" & 密封" : "",
                 "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"}));
  }
  for (int i = 0; i < size.batches; ++i) {
    int64_t quantity = 1 + pick(6);
    // Each draw is limited to what is left, so unopened, opened and depleted add up to quantity
    // and none is negative. With quantity 5 and depleted 2, opened is 0 to 3; if it is 1, unopened
    // is 2.
    int64_t depleted = pick(static_cast<int>(quantity) + 1);
    int64_t opened = pick(static_cast<int>(quantity - depleted) + 1);
    char date[11];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + pick(12), 1 + pick(28));
    std::optional<double> price;
    // Every fifth batch stays without a price; the others range from 39.9 to 99.8.
    if (i % 5 != 0) price = 39.9 + pick(600) / 10.0;
    // Spec ids are taken to run from 1, and size.specs must not be zero. With 1,000 specs, batch
    // 1000 returns to spec 1.
    TRY_STATUS(tx.Exec(
        "INSERT INTO purchase_batches (spec_id, purchase_date, channel, quantity, unit_price, "
        "currency, packaging, unopened_count, opened_count, depleted_count, notes, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, 'CNY', ?, ?, ?, ?, ?, ?, ?)",
        {1 + (i % size.specs), i % 7 == 0 ? std::string() : std::string(date), kChannels[pick(5)],
         quantity, price, i % 9 == 0 ? "散装" : "带盘装", quantity - depleted - opened, opened,
         depleted, i % 4 == 0 ? "第二批" : "", "2026-01-01T00:00:00Z", "2026-01-03T00:00:00Z"}));
  }
  for (int i = 0; i < size.custom_options; ++i) {
    bool series = i % 2 == 0;
    // OR IGNORE skips a row that breaks a uniqueness rule instead of failing the whole fill.
    TRY_STATUS(
        tx.Exec("INSERT OR IGNORE INTO custom_options (category, value, parent_material, source, "
                "sort_order, created_at) VALUES (?, ?, ?, 'custom', ?, '2026-01-01T00:00:00Z')",
                {series ? "series" : "brand", std::to_string(i), series ? kMaterials[pick(6)] : "",
                 100 + i * 10}));
  }
  TRY_STATUS(tx.Commit());
  return database->Close();
}

}  // namespace norrin::bench
