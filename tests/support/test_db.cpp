#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/migrate.h"

namespace norrin::testing {

std::unique_ptr<db::Database> OpenMigratedTestDB(const TempDir& dir) {
  auto opened = db::Database::Open(dir.File("norrin.db"));
  if (!opened) {
    ADD_FAILURE() << "open test database: " << opened.error().message();
    std::abort();
  }
  auto migrated = db::Migrate(**opened);
  if (!migrated) {
    ADD_FAILURE() << "migrate test database: " << migrated.error().message();
    std::abort();
  }
  return std::move(*opened);
}

}  // namespace norrin::testing
