// The filament snapshot's reads on a migrated store: each list is read in the order of an index.
#include "filament/repo.h"

#include <gtest/gtest.h>

#include "core/strings.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::filament {
namespace {

TEST(SpooleryRepoTest, SnapshotListsNeedNoSortOfTheirOwn) {
  testing::TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  for (std::string_view sql : kSnapshotQueries) {
    SCOPED_TRACE(sql);
    const std::string plan = testing::QueryPlan(*db, sql);
    EXPECT_TRUE(core::Contains(plan, "SCAN")) << plan;
    // The dictionary holds tens of rows: an index on sort_order would save a few microseconds
    // of a build that takes milliseconds, so it keeps its sort and the table no index.
    if (core::Contains(sql, "FROM custom_options")) continue;
    EXPECT_FALSE(core::Contains(plan, "TEMP B-TREE")) << plan;
    // The longest list, read from its index alone rather than row by row from the table.
    if (core::Contains(sql, "FROM purchase_batches")) {
      EXPECT_TRUE(core::Contains(plan, "USING COVERING INDEX idx_purchase_batches_date")) << plan;
    }
  }
}

}  // namespace
}  // namespace norrin::filament
