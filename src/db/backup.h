// The copy of an older database written next to it before its schema is upgraded.
#pragma once

#include "core/result.h"
#include "core/time.h"
#include "db/database.h"

namespace norrin::db {

// Outside any transaction: when the file holds data of a schema older than target_version,
// writes "<file>.bak-v<stored>-<YYYYMMDD-HHMMSS at t>" with VACUUM INTO. A new, current or
// in-memory database gets no copy. An existing file at the backup name is an error.
core::Status BackupBeforeSchemaUpgrade(Database& db, int target_version, core::SystemTime t);

}  // namespace norrin::db
