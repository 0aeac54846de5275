/*
 * Checks the database migration end to end on real files in temporary directories, from empty,
 * old-layout and current databases. Most tests prepare a file, close it, open it again without
 * migrating and call Migrate, then read the result back with SQL and list the backup files beside
 * the database. The old-layout tests write their starting file through WriteOldDatabase and pin
 * the backup moment with FixedTime, so that BackupPath can predict the exact name. The remaining
 * tests cover steps that fail, later starts on a current file, and the two public helpers on their
 * own.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/strings.h"
#include "db/database.h"
#include "db/default_options.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::db {
namespace {

using core::Context;
using testing::TempDir;

using testing::OpenTestDB;
using testing::QueryInt;
using testing::QueryText;

// TableHasColumn needs a transaction, so this opens a read transaction just for the one question.
// An error is reported as a test failure and then read as false, so a failed lookup also shows up
// where a column is expected.
bool TableHasColumnNow(Database& db, const std::string& table, const std::string& column) {
  auto tx = db.BeginRead(Context::Background());
  EXPECT_TRUE(tx);
  auto has = TableHasColumn(*tx, table, column);
  EXPECT_TRUE(has) << has.error().message();
  return has.value_or(false);
}

// Returns bare file names, not paths, and looks only at the top level of dir. A database placed in
// a subdirectory has its backup there too, where this list would miss it. The directory order is
// unspecified, so comparing the result with a list is reliable for at most one backup.
std::vector<std::string> BackupFiles(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find(".bak-v") != std::string::npos) out.push_back(name);
  }
  return out;
}

// A fixed moment for backup names, so a test can predict (or occupy) the file name.
const core::SystemTime kUpgradeTime = std::chrono::system_clock::from_time_t(1798000000);

// Leaves seed_steps empty, so only the built-in steps run.
MigrateOptions FixedTime() {
  MigrateOptions o;
  o.backup_time = kUpgradeTime;
  return o;
}

// The layout written by an early release: specs without an appearance, options without
// a parent material or source.
constexpr std::string_view kOldLayout = R"sql(
CREATE TABLE filament_specs (
  id INTEGER PRIMARY KEY AUTOINCREMENT, brand TEXT NOT NULL, material TEXT NOT NULL,
  series TEXT NOT NULL DEFAULT '', color_name TEXT NOT NULL, official_code TEXT NOT NULL DEFAULT '',
  color_hex TEXT NOT NULL DEFAULT '', color_family TEXT NOT NULL DEFAULT '其他',
  nominal_weight_g INTEGER NOT NULL DEFAULT 1000, notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '');
CREATE TABLE custom_options (
  id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, value TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT '',
  UNIQUE (category, value));
INSERT INTO filament_specs (id, brand, material, color_name) VALUES
  (3, 'Bambu Lab', 'PLA', '黑色'), (8, 'R3D', 'PETG', '白色');
INSERT INTO custom_options (id, category, value, sort_order, created_at) VALUES
  (5, 'material', 'PLA', 99, '2025-01-02T03:04:05Z'),
  (9, 'brand', '自制', 7, '2025-02-03T04:05:06Z'),
  (100, 'channel', 'R3D 官方旗舰店', 3, '2025-03-04T05:06:07Z');
DELETE FROM custom_options WHERE id = 100;
INSERT INTO custom_options (id, category, value, sort_order) VALUES (11, 'channel', 'R3D 官方旗舰店', 3);
)sql";

// Writes the old layout at path, with a stored schema version unless version is null.
void WriteOldDatabase(const std::string& path, const std::optional<std::string>& version) {
  // The handle is local and goes away on return, so tests open the finished file afresh.
  auto db = testing::OpenScriptedTestDB(path, kOldLayout);
  // No version means no app_settings table at all, which differs from an empty string: that still
  // creates the table and stores a row with an empty value.
  if (!version) return;
  // The key column must be unique, because the migration keeps this table as it is and records the
  // version with ON CONFLICT (key).
  testing::RunScript(*db,
                     "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                     "updated_at TEXT NOT NULL DEFAULT '')");
  // A failed ASSERT leaves only this helper, not the calling test, and it compiles here only
  // because the function returns void.
  ASSERT_TRUE(db->Exec(Context::Background(),
                       "INSERT INTO app_settings (key, value) VALUES ('schema_version', ?)",
                       {*version}));
}

// An empty file has nothing worth saving, so the first start must end at the current version with
// no backup beside it.
TEST(MigrateTest, NewDatabaseGetsSchemaDefaultsAndVersionWithoutBackup) {
  TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  for (const char* table :
       {"filament_specs", "purchase_batches", "custom_options", "catalog_colors", "app_settings",
        "accessory_items", "accessory_batches", "accessory_boxes", "accessory_events"}) {
    EXPECT_EQ(
        QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", {table}),
        1)
        << table;
  }
  // Together the two counts show that the 40 defaults are the only options and that none carries
  // another source.
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options WHERE source='official'"), 40);
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options"), 40);
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "4");
  EXPECT_TRUE(BackupFiles(dir).empty());
}

// The old file holds options 5, 9 and 11. Id 100 was inserted and deleted, which leaves the
// AUTOINCREMENT counter at 100 although the largest remaining id is 11. Both the in-place upgrade
// and the backup are checked against that state.
TEST(MigrateTest, UpgradesOldLayoutInPlaceAfterBackup) {
  TempDir dir;
  const std::string path = dir.File("norrin.db");
  WriteOldDatabase(path, "3");
  auto db = OpenTestDB(path);
  auto st = Migrate(*db, FixedTime());
  ASSERT_TRUE(st) << st.error().message();

  // Existing specs get the appearance column with 'solid'.
  EXPECT_EQ(QueryText(*db,
                      "SELECT group_concat(id || ':' || color_appearance, ',') FROM "
                      "(SELECT * FROM filament_specs ORDER BY id)"),
            "3:solid,8:solid");
  // Earlier options keep their ids and become custom ones without a parent.
  EXPECT_EQ(QueryText(*db,
                      "SELECT group_concat(id || '/' || category || '/' || value || '/' || "
                      "parent_material || '/' || source || '/' || sort_order || '/' || "
                      "created_at, '|') FROM (SELECT * FROM custom_options WHERE id < 100 "
                      "ORDER BY id)"),
            "5/material/PLA//custom/99/2025-01-02T03:04:05Z|9/brand/自制//custom/7/"
            "2025-02-03T04:05:06Z|11/channel/R3D 官方旗舰店//custom/3/");
  // The empty parents in the string above appear as a double slash; this confirms that they come
  // from a real column of the rebuilt table.
  EXPECT_TRUE(TableHasColumnNow(*db, "custom_options", "parent_material"));
  // The defaults come beside them; the user's PLA keeps its own source and order.
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options WHERE source = 'official'"), 39);
  // 40 defaults less the ignored PLA give 39, and the three earlier options make 42. The
  // historical channel with id 11 is among them, because the rebuild marked it custom before the
  // defaults were seeded.
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options"), 42);
  // Identifiers are never reused: new rows start above the old table's high-water mark 100.
  EXPECT_GT(QueryInt(*db, "SELECT MIN(id) FROM custom_options WHERE source = 'official'"), 100);
  // The stored 3 is overwritten in the same transaction as the upgrade.
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "4");

  // The backup is a complete copy of the database as it was before.
  const std::string backup = BackupPath(path, 3, kUpgradeTime);
  // Comparing the whole list proves both the name and that exactly one backup was written.
  EXPECT_EQ(BackupFiles(dir),
            std::vector<std::string>{std::filesystem::path(backup).filename().string()});
  // The backup is opened without migrating it, so its layout is still the old one.
  auto old = OpenTestDB(backup);
  EXPECT_EQ(QueryInt(*old, "SELECT COUNT(*) FROM filament_specs"), 2);
  // Three and not four, since the row with id 100 was already deleted before the backup.
  EXPECT_EQ(QueryInt(*old, "SELECT COUNT(*) FROM custom_options"), 3);
  EXPECT_FALSE(TableHasColumnNow(*old, "filament_specs", "color_appearance"));
  EXPECT_EQ(QueryText(*old, "SELECT value FROM app_settings WHERE key='schema_version'"), "3");
}

// The version in the backup name comes from the stored text: surrounding blanks are ignored, and a
// missing, empty, non-numeric or zero value counts as 1. A stored version equal to or above the
// current one gives no backup, yet the old layout is still upgraded, because the upgrade steps
// look at columns and not at the version.
TEST(MigrateTest, BackupFollowsTheStoredVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> version;  // nullopt: no app_settings table at all
    std::optional<int> backup_version;   // nullopt: no backup expected
  } cases[] = {
      {"version 3", "3", 3},
      {"no settings table", std::nullopt, 1},
      {"blank-padded 2", " 2 ", 2},
      {"not a number", "abc", 1},
      {"zero", "0", 1},
      {"empty", "", 1},
      {"current", "4", std::nullopt},
      {"newer", "7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case keeps the backup of one case out of the list of the next.
    TempDir dir;
    const std::string path = dir.File("norrin.db");
    WriteOldDatabase(path, c.version);
    auto db = OpenTestDB(path);
    auto st = Migrate(*db, FixedTime());
    ASSERT_TRUE(st) << st.error().message();
    std::vector<std::string> want;
    // Without an expected version, want stays empty and the comparison below demands that no
    // backup exists.
    if (c.backup_version) {
      want.push_back(
          std::filesystem::path(BackupPath(path, *c.backup_version, kUpgradeTime)).filename());
    }
    EXPECT_EQ(BackupFiles(dir), want);
    // This holds for the stored 7 as well, because the version is recorded without comparing it to
    // the old one.
    EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "4");
  }
}

// The key columns of index as "name[ DESC], ...".
std::string IndexKeys(Database& db, const std::string& index) {
  // Produces the same text form as the migration builds for its own comparison, such as
  // "purchase_date DESC". The filter key = 1 drops the rowid that SQLite appends to each index
  // entry as a non-key column.
  return QueryText(db,
                   "SELECT group_concat(name || CASE desc WHEN 1 THEN ' DESC' ELSE '' END, ', ') "
                   "FROM pragma_index_xinfo(?) WHERE key = 1",
                   {index});
}

// These files already have the current version, so the stored number cannot tell that an index is
// outdated; only its key columns can. In the second round the accessory index already has the
// wanted keys, and just the purchase index has to be rebuilt.
TEST(MigrateTest, EarlierDateIndexesAreBuiltAgainWithEveryRow) {
  // The layouts current-version files were written with: descending indexes on the date alone,
  // then ascending ones.
  for (const char* earlier : {"purchase_date DESC", "purchase_date"}) {
    SCOPED_TRACE(earlier);
    TempDir dir;
    const std::string path = dir.File("norrin.db");
    {
      // The inner block closes this handle before the same file is opened again and migrated
      // below.
      auto db = testing::OpenMigratedTestDB(dir);
      for (const char* table : {"purchase_batches", "accessory_batches"}) {
        // The name must equal the one in kDateIndexes. Since an index of that name exists, CREATE
        // INDEX IF NOT EXISTS leaves the earlier layout in place, and the comparison of keys is
        // what has to notice it.
        const std::string index = std::string("idx_") + table + "_date";
        testing::RunScript(*db, "DROP INDEX " + index + ";\nCREATE INDEX " + index + " ON " +
                                    table + " (" + earlier + ");");
      }
      // Each table has two rows with the same date, to test the order among ties, and purchase
      // batch 4 has an empty date, which sorts last in descending order. The unopened counts equal
      // the quantities because the table demands that the three counts add up to the quantity.
      testing::RunScript(*db, R"sql(
INSERT INTO filament_specs (id, brand, material, color_name) VALUES (1, 'B', 'PLA', '黑');
INSERT INTO purchase_batches (id, spec_id, purchase_date, quantity, unopened_count) VALUES
  (1, 1, '2025-01-02', 1, 1), (2, 1, '2025-03-04', 2, 2), (3, 1, '2025-01-02', 3, 3),
  (4, 1, '', 4, 4);
INSERT INTO accessory_items (id, category, name) VALUES (1, 'c', 'n');
INSERT INTO accessory_batches (id, item_id, purchase_date, quantity) VALUES
  (1, 1, '2025-05-06', 1), (2, 1, '2024-12-31', 2), (3, 1, '2025-05-06', 3);
)sql");
      // Makes sure the earlier layout really is in the file; otherwise the checks below would pass
      // without any rebuild.
      ASSERT_EQ(IndexKeys(*db, "idx_purchase_batches_date"), earlier);
    }
    auto db = OpenTestDB(path);
    auto st = Migrate(*db, FixedTime());
    ASSERT_TRUE(st) << st.error().message();

    // The purchase index holds each selected column, so SQLite can answer from the index alone.
    // The accessory index lacks quantity, so its plan names the index but not as a covering one.
    struct Case {
      const char* index;
      const char* table;
      const char* keys;
      const char* plan;  // how the newest-first list is read
      const char* rows;  // id:date:quantity, newest date first, the higher id first among ties
    } cases[] = {
        {"idx_purchase_batches_date", "purchase_batches",
         "purchase_date, id, spec_id, channel, quantity, unit_price, currency, packaging, "
         "unopened_count, opened_count, depleted_count, notes, created_at, updated_at",
         "USING COVERING INDEX idx_purchase_batches_date",
         "2:2025-03-04:2,3:2025-01-02:3,1:2025-01-02:1,4::4"},
        {"idx_accessory_batches_date", "accessory_batches", "purchase_date",
         "USING INDEX idx_accessory_batches_date", "3:2025-05-06:3,1:2025-05-06:1,2:2024-12-31:2"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.index);
      EXPECT_EQ(IndexKeys(*db, c.index), c.keys);
      // Walking an ascending date index backwards yields newest dates first and, among equal
      // dates, higher ids first. An index on purchase_date DESC keeps ties in ascending id order,
      // so neither direction would fit this ORDER BY without sorting.
      const std::string newest_first = std::string("SELECT id, purchase_date, quantity FROM ") +
                                       c.table + " ORDER BY purchase_date DESC, id DESC";
      const std::string rows =
          "SELECT group_concat(id || ':' || purchase_date || ':' || quantity, "
          "',') FROM (" +
          newest_first + ")";
      EXPECT_EQ(QueryText(*db, rows), c.rows);
      const std::string plan = testing::QueryPlan(*db, newest_first);
      EXPECT_TRUE(core::Contains(plan, c.plan)) << plan;
      // SQLite names a temporary B-tree in the plan when it has to sort rows itself.
      EXPECT_FALSE(core::Contains(plan, "TEMP B-TREE")) << plan;
    }
    // Only indexes changed: the file keeps its version and gets no backup.
    EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "4");
    EXPECT_TRUE(BackupFiles(dir).empty());
  }
}

// BackupPath only builds text, so the directory need not exist. The pattern gives just the length;
// the last 15 characters are 8 for the date, a dash and 6 for the time.
TEST(MigrateTest, BackupNameHasTheDocumentedForm) {
  const std::string name = BackupPath("/data/norrin.db", 3, kUpgradeTime);
  ASSERT_EQ(name.size(), std::string("/data/norrin.db.bak-v3-YYYYMMDD-HHMMSS").size());
  EXPECT_TRUE(core::StartsWith(name, "/data/norrin.db.bak-v3-"));
  EXPECT_EQ(name.substr(name.size() - 15), core::BackupStamp(kUpgradeTime));
}

// A single quote ends an SQL string literal, so the path has one in both the directory and the
// file name. Nothing here creates the directory; the test relies on the helper that opens the
// database for that.
TEST(MigrateTest, PathWithSingleQuoteIsBackedUp) {
  TempDir dir;
  const std::string path = (dir.path() / "it's" / "o'brien.db").string();
  WriteOldDatabase(path, "2");
  auto db = OpenTestDB(path);
  auto st = Migrate(*db, FixedTime());
  ASSERT_TRUE(st) << st.error().message();
  const std::string backup = BackupPath(path, 2, kUpgradeTime);
  // Checked by path because BackupFiles would not look into the subdirectory.
  ASSERT_TRUE(std::filesystem::exists(backup));
  auto old = OpenTestDB(backup);
  EXPECT_EQ(QueryInt(*old, "SELECT COUNT(*) FROM filament_specs"), 2);
}

// The backup comes before the transaction is opened, so its failure must leave the file in the old
// layout with the old version.
TEST(MigrateTest, TakenBackupNameStopsTheUpgradeAndChangesNothing) {
  TempDir dir;
  const std::string path = dir.File("norrin.db");
  WriteOldDatabase(path, "3");
  const std::string backup = BackupPath(path, 3, kUpgradeTime);
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // Migrate meets it.
  std::ofstream(backup) << "an earlier upgrade in the same second";

  auto db = OpenTestDB(path);
  auto st = Migrate(*db, FixedTime());
  ASSERT_FALSE(st);
  // Only the prefix is compared, since the underlying cause follows the colon.
  EXPECT_TRUE(core::StartsWith(st.error().message(), "升级前自动备份数据库(" + backup + ")失败: "))
      << st.error().message();
  EXPECT_FALSE(TableHasColumnNow(*db, "filament_specs", "color_appearance"));
  EXPECT_FALSE(TableHasColumnNow(*db, "custom_options", "parent_material"));
  // Not even the first CREATE statements may have run.
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'accessory_items'"), 0);
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='schema_version'"), "3");
}

TEST(MigrateTest, FailedStepRollsBackEverything) {
  TempDir dir;
  auto db = OpenTestDB(dir.File("norrin.db"));
  MigrateOptions opts;
  // Starts at -1 so that a step that never ran cannot be mistaken for one that saw an empty table.
  int64_t options_seen = -1;
  opts.seed_steps.push_back([&](Transaction& tx) -> core::Status {
    // Runs after the defaults, inside the same transaction.
    TRY_ASSIGN(auto n, tx.QueryOne("SELECT COUNT(*) FROM custom_options", {},
                                   [](const Row& r) { return r.Int(0); }));
    options_seen = n.value_or(-1);
    // The step fails after all tables and defaults have been written, so the rollback has both
    // schema and rows to undo.
    return core::Err(core::Error("写入内置色库失败: boom"));
  });
  auto st = Migrate(*db, opts);
  ASSERT_FALSE(st);
  // The message of a step arrives unchanged, as Migrate adds no text of its own to it.
  EXPECT_EQ(st.error().message(), "写入内置色库失败: boom");
  EXPECT_EQ(options_seen, 40);
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master"), 0) << "nothing was created";

  // The same handle is used again with a step that succeeds, which shows that the rollback left
  // the connection usable. The step can write to app_settings because the tables are created
  // earlier in the same transaction.
  opts.seed_steps = {[](Transaction& tx) -> core::Status {
    TRY_STATUS(
        tx.Exec("INSERT INTO app_settings (key, value) VALUES ('embedded_catalog_version', 'x')"));
    return core::Ok();
  }};
  ASSERT_TRUE(Migrate(*db, opts));
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key='embedded_catalog_version'"),
            "x");
}

// Each case edits a migrated file as a user might and migrates it again: a default is deleted,
// another is changed, and the historical channel is added under one of two sources. Only the
// official channel row may disappear; the custom one belongs to the user.
TEST(MigrateTest, SecondStartRestoresDefaultsAndDropsHistoricalChannel) {
  struct Case {
    const char* source;
    int64_t remaining;  // rows with the historical channel after the next start
  } cases[] = {{"official", 0}, {"custom", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    auto db = testing::OpenMigratedTestDB(dir);
    const auto& bg = Context::Background();
    ASSERT_TRUE(
        db->Exec(bg, "DELETE FROM custom_options WHERE category='material' AND value='PLA'"));
    // The changed row keeps its category, parent and value, so the insert-or-ignore of the default
    // R3D collides with it and leaves the user's source and order alone.
    ASSERT_TRUE(db->Exec(bg,
                         "UPDATE custom_options SET sort_order = 5, source = 'custom' "
                         "WHERE category='brand' AND value='R3D'"));
    ASSERT_TRUE(db->Exec(bg,
                         "INSERT INTO custom_options (category, value, source) "
                         "VALUES ('channel', 'R3D 官方旗舰店', ?)",
                         {c.source}));
    ASSERT_TRUE(db->Exec(bg,
                         "INSERT INTO filament_specs (brand, material, color_name) "
                         "VALUES ('R3D', 'PLA', '红')"));
    // An old time makes the later rewrite visible even when both migrations run within one second.
    ASSERT_TRUE(db->Exec(bg, "UPDATE app_settings SET updated_at = '2000-01-01T00:00:00Z'"));

    ASSERT_TRUE(Migrate(*db));
    EXPECT_EQ(QueryInt(*db,
                       "SELECT COUNT(*) FROM custom_options WHERE category='material' AND "
                       "value='PLA' AND source='official' AND sort_order=10"),
              1);
    EXPECT_EQ(QueryText(*db,
                        "SELECT source || sort_order FROM custom_options WHERE "
                        "category='brand' AND value='R3D'"),
              "custom5");
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options WHERE value='R3D 官方旗舰店'"),
              c.remaining);
    // The restored PLA brings the defaults back to 40; a custom historical channel makes it 41.
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM custom_options"), 40 + c.remaining);
    // Specs store brand and material as plain text, so changes to the options do not reach them.
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM filament_specs"), 1);
    EXPECT_NE(QueryText(*db, "SELECT updated_at FROM app_settings WHERE key='schema_version'"),
              "2000-01-01T00:00:00Z");
    EXPECT_TRUE(BackupFiles(dir).empty());
  }
}

// Ids grow in the order of insertion, so reading by id compares the table with kDefaultOptions
// entry by entry.
TEST(MigrateTest, DefaultOptionsAreWrittenInOrderAsOfficial) {
  TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  size_t i = 0;
  auto listed = db->ForEach(Context::Background(),
                            "SELECT category, value, parent_material, source, sort_order "
                            "FROM custom_options ORDER BY id",
                            {}, [&](const Row& r) {
                              // Guards the array access below. A failure leaves only the callback
                              // for this row, not the test.
                              ASSERT_LT(i, std::size(kDefaultOptions));
                              const auto& want = kDefaultOptions[i++];
                              EXPECT_EQ(r.Text(0), want.category);
                              EXPECT_EQ(r.Text(1), want.value);
                              EXPECT_EQ(r.Text(2), want.parent_material);
                              EXPECT_EQ(r.Text(3), "official");
                              EXPECT_EQ(r.Int(4), want.sort_order);
                            });
  ASSERT_TRUE(listed) << listed.error().message();
  // Catches a table with too few rows, which the checks inside the callback cannot see.
  EXPECT_EQ(i, std::size(kDefaultOptions));
}

TEST(MigrateTest, TableHasColumnIgnoresCaseAndReportsTheTable) {
  TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  auto tx = db->Begin(Context::Background());
  ASSERT_TRUE(tx);
  auto has = [&](const std::string& table, const std::string& column) -> std::string {
    // Folds the three outcomes into one string, so that an unexpected error shows its message in
    // the comparison.
    auto r = TableHasColumn(*tx, table, column);
    return r ? (*r ? "yes" : "no") : r.error().message();
  };
  EXPECT_EQ(has("filament_specs", "COLOR_Appearance"), "yes");
  EXPECT_EQ(has("filament_specs", "colour"), "no");
  EXPECT_EQ(has("missing_table", "id"), "no");
  auto bad = TableHasColumn(*tx, "filament_specs)); x((", "id");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::StartsWith(bad.error().message(), "检查表(filament_specs)); x(()字段失败: "));
}

}  // namespace
}  // namespace norrin::db
