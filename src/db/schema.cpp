/*
 * Holds the SQL text from which the migration builds the schema. The list of create statements
 * runs at every start, and IF NOT EXISTS makes it harmless on objects that are already there; for
 * the same reason it never changes an existing table, so a new column also needs its own upgrade
 * step. The custom_options table and the two date indexes are needed a second time, for
 * rebuilding, and macros paste the same literals into both places so that they cannot drift apart.
 */
#include "db/schema.h"

namespace norrin::db {

// A macro, so that it can be joined to the neighbouring literals at compile time. SQLite requires
// the parentheses around an expression used as a default. The result is UTC to the second, such as
// 2025-01-02T03:04:05Z, and sorts as text in time order.
#define NORRIN_NOW "(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))"
// Begins with a space and the table name, so that either form of CREATE TABLE can stand before it.
// The UNIQUE key decides which default counts as already present: one value may occur under
// several parent materials, but once under each. Existing files keep the CHECK lists they were
// created with, so a new category or source needs a rebuild of the table.
#define NORRIN_CUSTOM_OPTIONS_BODY                                                             \
  " custom_options (\n"                                                                        \
  "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                                  \
  "  category TEXT NOT NULL CHECK (category IN ('brand', 'material', 'series', 'channel')),\n" \
  "  value TEXT NOT NULL,\n"                                                                   \
  "  parent_material TEXT NOT NULL DEFAULT '',\n"                                              \
  "  source TEXT NOT NULL DEFAULT 'official' CHECK (source IN ('official', 'custom')),\n"      \
  "  sort_order INTEGER NOT NULL DEFAULT 0,\n"                                                 \
  "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW                                             \
  ",\n"                                                                                        \
  "  UNIQUE (category, parent_material, value)\n"                                              \
  ")"

// Lacks IF NOT EXISTS because the rebuild has just renamed the old table away; if the name were
// still taken, the statement fails instead of letting the copy go into the wrong table.
const std::string_view kCreateCustomOptions = "CREATE TABLE" NORRIN_CUSTOM_OPTIONS_BODY;

// The migration compares this text with the keys it reads from the file, so it needs the exact
// column names separated by a comma and one space; any other spacing would rebuild the index at
// every start. Date and id give the order of the list, and the rest cover all other columns of
// purchase_batches, so a column added to the table belongs here too.
#define NORRIN_PURCHASE_BATCHES_DATE_KEYS                                            \
  "purchase_date, id, spec_id, channel, quantity, unit_price, currency, packaging, " \
  "unopened_count, opened_count, depleted_count, notes, created_at, updated_at"
// The date is enough for the order, because SQLite ends each index entry with the rowid, which
// here is id.
#define NORRIN_ACCESSORY_BATCHES_DATE_KEYS "purchase_date"
// Built from the key text above, so a freshly created index matches the comparison. The index name
// is written again in kDateIndexes and must stay the same there.
#define NORRIN_CREATE_PURCHASE_BATCHES_DATE_INDEX                             \
  "CREATE INDEX IF NOT EXISTS idx_purchase_batches_date ON purchase_batches " \
  "(" NORRIN_PURCHASE_BATCHES_DATE_KEYS ")"
#define NORRIN_CREATE_ACCESSORY_BATCHES_DATE_INDEX                              \
  "CREATE INDEX IF NOT EXISTS idx_accessory_batches_date ON accessory_batches " \
  "(" NORRIN_ACCESSORY_BATCHES_DATE_KEYS ")"

// Each entry gives the name to look up, the keys expected and the statement that restores them. On
// a new file the create statements have already made both indexes, so the comparison finds them
// equal and nothing is dropped.
const std::array<DateIndex, 2> kDateIndexes = {{
    {"idx_purchase_batches_date", NORRIN_PURCHASE_BATCHES_DATE_KEYS,
     NORRIN_CREATE_PURCHASE_BATCHES_DATE_INDEX},
    {"idx_accessory_batches_date", NORRIN_ACCESSORY_BATCHES_DATE_KEYS,
     NORRIN_CREATE_ACCESSORY_BATCHES_DATE_INDEX},
}};

// Run in order, so each table stands before its indexes and triggers. The size must equal the
// number of statements, since a larger one would leave empty entries at the end. In
// purchase_batches the three counts must add up to the quantity in every row: of 5 spools with 2
// unopened and 1 opened, 2 are depleted, and opening one must change both counts in a single
// UPDATE.
const std::array<std::string_view, 19> kCreateStatements = {
    // filament_specs
    "CREATE TABLE IF NOT EXISTS filament_specs (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  brand TEXT NOT NULL,\n"
    "  material TEXT NOT NULL,\n"
    "  series TEXT NOT NULL DEFAULT '',\n"
    "  color_name TEXT NOT NULL,\n"
    "  official_code TEXT NOT NULL DEFAULT '',\n"
    "  color_hex TEXT NOT NULL DEFAULT '',\n"
    "  color_family TEXT NOT NULL DEFAULT '其他',\n"
    "  color_appearance TEXT NOT NULL DEFAULT 'solid',\n"
    "  nominal_weight_g INTEGER NOT NULL DEFAULT 1000,\n"
    "  notes TEXT NOT NULL DEFAULT '',\n"
    "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    ",\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_filament_specs_filter "
    "ON filament_specs (material, brand, color_family)",

    // purchase_batches
    "CREATE TABLE IF NOT EXISTS purchase_batches (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  spec_id INTEGER NOT NULL REFERENCES filament_specs (id) ON DELETE CASCADE,\n"
    "  purchase_date TEXT NOT NULL DEFAULT '',\n"
    "  channel TEXT NOT NULL DEFAULT '',\n"
    "  quantity INTEGER NOT NULL CHECK (quantity > 0),\n"
    "  unit_price REAL,\n"
    "  currency TEXT NOT NULL DEFAULT 'CNY',\n"
    "  packaging TEXT NOT NULL DEFAULT '带盘装',\n"
    "  unopened_count INTEGER NOT NULL DEFAULT 0 CHECK (unopened_count >= 0),\n"
    "  opened_count INTEGER NOT NULL DEFAULT 0 CHECK (opened_count >= 0),\n"
    "  depleted_count INTEGER NOT NULL DEFAULT 0 CHECK (depleted_count >= 0),\n"
    "  notes TEXT NOT NULL DEFAULT '',\n"
    "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    ",\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    ",\n"
    "  CHECK (unopened_count + opened_count + depleted_count = quantity)\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_purchase_batches_spec ON purchase_batches (spec_id)",
    NORRIN_CREATE_PURCHASE_BATCHES_DATE_INDEX,

    // custom_options
    "CREATE TABLE IF NOT EXISTS" NORRIN_CUSTOM_OPTIONS_BODY,

    // catalog_colors
    "CREATE TABLE IF NOT EXISTS catalog_colors (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  catalog_key TEXT NOT NULL UNIQUE,\n"
    "  brand_slug TEXT NOT NULL,\n"
    "  brand TEXT NOT NULL,\n"
    "  material TEXT NOT NULL,\n"
    "  series TEXT NOT NULL DEFAULT '',\n"
    "  finish TEXT NOT NULL DEFAULT '',\n"
    "  name TEXT NOT NULL,\n"
    "  official_code TEXT NOT NULL DEFAULT '',\n"
    "  hex TEXT NOT NULL,\n"
    "  appearance TEXT NOT NULL DEFAULT 'solid',\n"
    "  source TEXT NOT NULL DEFAULT 'official' CHECK (source IN ('official', 'custom')),\n"
    "  user_overridden INTEGER NOT NULL DEFAULT 0,\n"
    "  hidden INTEGER NOT NULL DEFAULT 0,\n"
    "  deprecated INTEGER NOT NULL DEFAULT 0,\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_catalog_colors_brand ON catalog_colors (brand_slug, material)",

    // app_settings
    "CREATE TABLE IF NOT EXISTS app_settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",

    // accessory_items
    "CREATE TABLE IF NOT EXISTS accessory_items (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  category TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  spec_size TEXT NOT NULL DEFAULT '',\n"
    "  material_finish TEXT NOT NULL DEFAULT '',\n"
    "  unit TEXT NOT NULL DEFAULT '颗',\n"
    "  quantity INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),\n"
    "  low_stock_threshold INTEGER NOT NULL DEFAULT 0 CHECK (low_stock_threshold >= 0),\n"
    "  location TEXT NOT NULL DEFAULT '',\n"
    "  purchase_url TEXT NOT NULL DEFAULT '',\n"
    "  notes TEXT NOT NULL DEFAULT '',\n"
    "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    ",\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_accessory_items_category "
    "ON accessory_items (category, location)",

    // accessory_batches
    "CREATE TABLE IF NOT EXISTS accessory_batches (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  item_id INTEGER NOT NULL REFERENCES accessory_items (id) ON DELETE CASCADE,\n"
    "  purchase_date TEXT NOT NULL DEFAULT '',\n"
    "  channel TEXT NOT NULL DEFAULT '',\n"
    "  quantity INTEGER NOT NULL CHECK (quantity > 0),\n"
    "  total_price REAL,\n"
    "  currency TEXT NOT NULL DEFAULT 'CNY',\n"
    "  notes TEXT NOT NULL DEFAULT '',\n"
    "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    ",\n"
    "  updated_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_accessory_batches_item ON accessory_batches (item_id)",
    NORRIN_CREATE_ACCESSORY_BATCHES_DATE_INDEX,

    // accessory_boxes
    "CREATE TABLE IF NOT EXISTS accessory_boxes (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  request_id TEXT NOT NULL UNIQUE,\n"
    "  revision TEXT NOT NULL,\n"
    "  receipt TEXT NOT NULL,\n"
    "  priced INTEGER NOT NULL CHECK (priced IN (0, 1)),\n"
    "  created_at TEXT NOT NULL DEFAULT " NORRIN_NOW
    "\n"
    ")",

    // accessory_events: no foreign key, so the journal outlives its item.
    "CREATE TABLE IF NOT EXISTS accessory_events (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  item_id INTEGER NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  spec_size TEXT NOT NULL,\n"
    "  unit TEXT NOT NULL,\n"
    "  mode TEXT NOT NULL CHECK (mode IN ('delta', 'set')),\n"
    "  before_qty INTEGER NOT NULL CHECK (before_qty >= 0),\n"
    "  after_qty INTEGER NOT NULL CHECK (after_qty >= 0),\n"
    "  created_at TEXT NOT NULL,\n"
    "  undone_at TEXT NOT NULL DEFAULT '',\n"
    "  can_undo INTEGER NOT NULL DEFAULT 1 CHECK (can_undo IN (0, 1))\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_event_undo ON accessory_events (item_id) WHERE can_undo = 1",

    // A change of count or unit makes earlier adjustments of the item impossible to undo.
    "CREATE TRIGGER IF NOT EXISTS invalidate_accessory_undo\n"
    "AFTER UPDATE OF quantity, unit ON accessory_items\n"
    "WHEN OLD.quantity <> NEW.quantity OR OLD.unit <> NEW.unit\n"
    "BEGIN\n"
    "  UPDATE accessory_events SET can_undo = 0 WHERE item_id = OLD.id AND can_undo = 1;\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS remove_accessory_undo\n"
    "AFTER DELETE ON accessory_items\n"
    "BEGIN\n"
    "  UPDATE accessory_events SET can_undo = 0 WHERE item_id = OLD.id AND can_undo = 1;\n"
    "END",
};

#undef NORRIN_CREATE_ACCESSORY_BATCHES_DATE_INDEX
#undef NORRIN_CREATE_PURCHASE_BATCHES_DATE_INDEX
#undef NORRIN_ACCESSORY_BATCHES_DATE_KEYS
#undef NORRIN_PURCHASE_BATCHES_DATE_KEYS
#undef NORRIN_CUSTOM_OPTIONS_BODY
#undef NORRIN_NOW

}  // namespace norrin::db
