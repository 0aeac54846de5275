// Brings the database to the current schema at every start: a backup of an older file first,
// then, in one transaction, the tables, the in-place upgrades, the default dictionary, any seeding
// steps of other modules and the schema version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/time.h"
#include "db/database.h"

namespace norrin::db {

inline constexpr int kSchemaVersion = 4;

// A step run inside the migration transaction after the default options and before the schema
// version is recorded; its error ends the migration and rolls everything back.
using SeedStep = std::function<core::Status(Transaction&)>;

struct MigrateOptions {
  // The embedded catalogue seeding goes here, in the order given.
  std::vector<SeedStep> seed_steps;
  // The moment named in the backup file; now when unset (fixed only by tests).
  std::optional<core::SystemTime> backup_time;
};

core::Status Migrate(Database& db);
core::Status Migrate(Database& db, const MigrateOptions& options);

// Whether table has a column named column (ASCII case ignored). table is one of our own table
// names, never outside input: it is written into the PRAGMA text.
core::Result<bool> TableHasColumn(Transaction& tx, const std::string& table,
                                  const std::string& column);

// The path of the backup file that an upgrade from stored_version would write at time t.
std::string BackupPath(const std::string& db_file, int stored_version, core::SystemTime t);

}  // namespace norrin::db
