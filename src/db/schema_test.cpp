// The guarantees the schema itself gives every repository: checks, cascades, triggers, indexes.
#include "db/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "core/strings.h"
#include "db/database.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::db {
namespace {

using core::Context;

// Each test gets its own freshly migrated database, so rows left by one test can't change the
// counts or ids another one sees.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testing::OpenMigratedTestDB(dir_); }

  // For statements that must succeed. A failure is recorded without stopping the test and gives -1
  // as the id, so tests that expect a refusal call db_->Exec directly and look at the error
  // themselves.
  int64_t Exec(std::string_view sql, const Args& args = {}) {
    auto r = db_->Exec(Context::Background(), sql, args);
    EXPECT_TRUE(r) << sql << ": " << r.error().message();
    return r ? r->last_insert_id : -1;
  }
  std::string Text(std::string_view sql, const Args& args = {}) {
    return testing::QueryText(*db_, sql, args);
  }

  // Declared before db_ because members are destroyed in reverse order: the database object goes
  // first, while its directory object still exists.
  testing::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(SchemaTest, PurchaseBatchCountsMustAddUpToQuantity) {
  int64_t spec =
      Exec("INSERT INTO filament_specs (brand, material, color_name) VALUES ('B', 'PLA', '黑')");
  // The refused rows break different rules. {3, 1, 1, 0} adds up to 2 and {3, 4, 0, 0} to 4, so
  // the sum is wrong. {2, 3, -1, 0} does add up to 2 and is refused for its negative count, and
  // {0, 0, 0, 0} adds up too but has a quantity of zero.
  struct Case {
    int64_t quantity, unopened, opened, depleted;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {3, 1, 1, 1, nullptr},
      {3, 3, 0, 0, nullptr},
      {3, 1, 1, 0, "CHECK constraint failed"},
      {3, 4, 0, 0, "CHECK constraint failed"},
      {2, 3, -1, 0, "CHECK constraint failed"},
      {0, 0, 0, 0, "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.quantity) + "=" + std::to_string(c.unopened) + "+" +
                 std::to_string(c.opened) + "+" + std::to_string(c.depleted));
    auto r = db_->Exec(Context::Background(),
                       "INSERT INTO purchase_batches (spec_id, quantity, unopened_count, "
                       "opened_count, depleted_count) VALUES (?, ?, ?, ?, ?)",
                       {spec, c.quantity, c.unopened, c.opened, c.depleted});
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      // Must stop the test here, since the next line reads the error, which exists only when the
      // insert was refused.
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::StartsWith(r.error().message(), c.error)) << r.error().message();
    }
  }
  // An update that breaks the sum is refused as well.
  auto upd = db_->Exec(Context::Background(),
                       "UPDATE purchase_batches SET opened_count = opened_count + 1");
  // The update needs rows to fail on, and the two accepted cases supply them: (3, 1, 1, 1) would
  // become 1 + 2 + 1 = 4 against a quantity of 3. On an empty table the same statement would
  // succeed.
  ASSERT_FALSE(upd);
  EXPECT_TRUE(core::StartsWith(upd.error().message(), "CHECK constraint failed"));
}

TEST_F(SchemaTest, DefaultsFillUnsetColumns) {
  int64_t spec =
      Exec("INSERT INTO filament_specs (brand, material, color_name) VALUES ('B', 'PLA', '黑')");
  // The expected text starts with the separator because series defaults to an empty string. It
  // also proves that none of the four is NULL, as || with a NULL operand gives NULL for the whole
  // expression.
  EXPECT_EQ(Text("SELECT series || '|' || color_family || '|' || color_appearance || '|' || "
                 "nominal_weight_g FROM filament_specs WHERE id = ?",
                 {spec}),
            "|其他|solid|1000");
  const std::string created = Text("SELECT created_at FROM filament_specs WHERE id = ?", {spec});
  // Twenty characters is the length of the form 2026-01-01T00:00:00Z, with the T at index 10 and
  // the Z last.
  EXPECT_EQ(created.size(), 20u) << created;
  EXPECT_EQ(created[10], 'T');
  EXPECT_EQ(created.back(), 'Z');
  Exec("INSERT INTO purchase_batches (spec_id, quantity, unopened_count) VALUES (?, 2, 2)", {spec});
  // unit_price has no default and stays NULL. quote() turns that into the word NULL; joined
  // directly, it would make the whole result NULL.
  EXPECT_EQ(
      Text("SELECT currency || '|' || packaging || '|' || quote(unit_price) FROM purchase_batches"),
      "CNY|带盘装|NULL");
  int64_t item = Exec("INSERT INTO accessory_items (category, name) VALUES ('螺丝', 'M3')");
  EXPECT_EQ(Text("SELECT unit || quantity FROM accessory_items WHERE id = ?", {item}), "颗0");
}

TEST_F(SchemaTest, ValueChecksRefuseUnknownKinds) {
  // Each statement has one value outside its column's allowed set or range, such as mode 'add' or
  // priced 2. The event also names item 1, which this test never creates, but SQLite applies CHECK
  // constraints as the row is written and foreign keys at the end of the statement, so the CHECK
  // message is the one reported.
  const char* refused[] = {
      "INSERT INTO custom_options (category, value) VALUES ('colour', 'x')",
      "INSERT INTO custom_options (category, value, source) VALUES ('brand', 'x', 'user')",
      "INSERT INTO catalog_colors (catalog_key, brand_slug, brand, material, name, hex, source) "
      "VALUES ('k', 'b', 'B', 'PLA', 'n', '#000000', 'mine')",
      "INSERT INTO accessory_events (item_id, name, spec_size, unit, mode, before_qty, after_qty, "
      "created_at) VALUES (1, 'n', '', '颗', 'add', 0, 1, 'now')",
      "INSERT INTO accessory_boxes (request_id, revision, receipt, priced) VALUES ('r', 'v', '{}', "
      "2)",
      "INSERT INTO accessory_items (category, name, quantity) VALUES ('c', 'n', -1)",
  };
  for (const char* sql : refused) {
    auto r = db_->Exec(Context::Background(), sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_TRUE(core::StartsWith(r.error().message(), "CHECK constraint failed"))
        << r.error().message();
  }
  // One option per (category, parent material, value); the same value under another parent is fine.
  EXPECT_FALSE(
      db_->Exec(Context::Background(),
                "INSERT INTO custom_options (category, value) VALUES ('material', 'PLA')"));
  Exec(
      "INSERT INTO custom_options (category, value, parent_material) VALUES ('series', 'ABS', "
      "'PLA')");
}

TEST_F(SchemaTest, DeletesCascadeAndEventsOutliveTheirItem) {
  int64_t spec =
      Exec("INSERT INTO filament_specs (brand, material, color_name) VALUES ('B', 'PLA', '黑')");
  int64_t other =
      Exec("INSERT INTO filament_specs (brand, material, color_name) VALUES ('B', 'PLA', '白')");
  // Two batches for the spec to be deleted and one for the other. After the delete, group_concat
  // must give the other id alone; a surviving batch would add a second id and a comma.
  for (int64_t s : {spec, spec, other}) {
    Exec("INSERT INTO purchase_batches (spec_id, quantity, unopened_count) VALUES (?, 1, 1)", {s});
  }
  Exec("DELETE FROM filament_specs WHERE id = ?", {spec});
  EXPECT_EQ(Text("SELECT group_concat(spec_id) FROM purchase_batches"), std::to_string(other));

  int64_t item =
      Exec("INSERT INTO accessory_items (category, name, quantity) VALUES ('c', 'n', 5)");
  Exec("INSERT INTO accessory_batches (item_id, quantity) VALUES (?, 5)", {item});
  // can_undo is left to its default of 1, so the 0 read after the delete comes from the delete
  // itself.
  Exec(
      "INSERT INTO accessory_events (item_id, name, spec_size, unit, mode, before_qty, after_qty, "
      "created_at) VALUES (?, 'n', '', '颗', 'delta', 0, 5, '2026-01-01T00:00:00Z')",
      {item});
  Exec("DELETE FROM accessory_items WHERE id = ?", {item});
  EXPECT_EQ(Text("SELECT COUNT(*) FROM accessory_batches"), "0");
  // "1/0" is one event still present with its can_undo cleared: the history outlives the item, but
  // nothing is left to undo on.
  EXPECT_EQ(Text("SELECT COUNT(*) || '/' || SUM(can_undo) FROM accessory_events"), "1/0");

  // Foreign keys are enforced: no batch for a missing spec.
  auto orphan = db_->Exec(
      Context::Background(),
      "INSERT INTO purchase_batches (spec_id, quantity, unopened_count) VALUES (999, 1, 1)");
  // The row's own counts are valid (1 = 1 + 0 + 0), so only the missing spec can cause the
  // refusal.
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
}

TEST_F(SchemaTest, ChangingCountOrUnitVoidsUndo) {
  // The items start with quantity 5 and the default unit 颗. Writing 5 or 颗 again therefore changes
  // nothing and must keep the undo: what counts is a different value, not the column being named
  // in the UPDATE.
  struct Case {
    const char* change;
    int64_t can_undo;
  } cases[] = {
      {"UPDATE accessory_items SET quantity = 9 WHERE id = ?", 0},
      {"UPDATE accessory_items SET unit = '个' WHERE id = ?", 0},
      {"UPDATE accessory_items SET quantity = 5 WHERE id = ?", 1},  // same count
      {"UPDATE accessory_items SET unit = '颗', notes = 'x', location = 'A' WHERE id = ?", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    int64_t item =
        Exec("INSERT INTO accessory_items (category, name, quantity) VALUES ('c', 'n', 5)");
    // Has an undoable event of its own, which must stay at 1 in every case. This catches a trigger
    // that clears events without matching the item.
    int64_t bystander =
        Exec("INSERT INTO accessory_items (category, name, quantity) VALUES ('c', 'm', 5)");
    for (int64_t id : {item, bystander}) {
      Exec(
          "INSERT INTO accessory_events (item_id, name, spec_size, unit, mode, before_qty, "
          "after_qty, created_at) VALUES (?, 'n', '', '颗', 'set', 0, 5, '2026-01-01T00:00:00Z')",
          {id});
    }
    Exec(c.change, {item});
    EXPECT_EQ(Text("SELECT can_undo FROM accessory_events WHERE item_id = ?", {item}),
              std::to_string(c.can_undo));
    EXPECT_EQ(Text("SELECT can_undo FROM accessory_events WHERE item_id = ?", {bystander}), "1");
  }
}

TEST_F(SchemaTest, UndoLookupUsesThePartialIndex) {
  EXPECT_TRUE(core::Contains(
      Text("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_event_undo'"),
      "WHERE can_undo = 1"));
  std::string all;
  // SQLite uses a partial index only when the query's WHERE implies the index's condition, so
  // can_undo = 1 is written out as a literal. Only the plan is read, so item 1 need not exist;
  // column 3 of each plan row is the description that names the index.
  auto plan = db_->ForEach(Context::Background(),
                           "EXPLAIN QUERY PLAN SELECT id FROM accessory_events "
                           "WHERE item_id = ? AND can_undo = 1",
                           {int64_t{1}}, [&](const Row& r) { all += r.Text(3); });
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_TRUE(core::Contains(all, "idx_event_undo")) << all;
  // sqlite_master lists indexes and triggers alike, so one query by name covers both; the last two
  // names are the undo triggers.
  for (const char* name :
       {"idx_filament_specs_filter", "idx_purchase_batches_spec", "idx_purchase_batches_date",
        "idx_catalog_colors_brand", "idx_accessory_items_category", "idx_accessory_batches_item",
        "idx_accessory_batches_date", "invalidate_accessory_undo", "remove_accessory_undo"}) {
    EXPECT_EQ(Text("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name}), "1") << name;
  }
}

}  // namespace
}  // namespace norrin::db
