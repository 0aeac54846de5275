// A fresh database file in a temporary directory, migrated by the real migration, for tests of
// repositories and services.
#pragma once

#include <memory>

#include "db/database.h"
#include "support/temp_dir.h"

namespace norrin::testing {

// Opens <dir>/norrin.db and migrates it; a failure fails the test and aborts.
std::unique_ptr<db::Database> OpenMigratedTestDB(const TempDir& dir);

}  // namespace norrin::testing
