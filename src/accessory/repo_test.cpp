// The accessory snapshot's reads on a migrated store: each list is read in the order of an index.
#include "accessory/repo.h"

#include <gtest/gtest.h>

#include "core/strings.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::accessory {
namespace {

TEST(AccessoryRepoTest, SnapshotListsNeedNoSortOfTheirOwn) {
  testing::TempDir dir;
  auto db = testing::OpenMigratedTestDB(dir);
  for (std::string_view sql : kSnapshotQueries) {
    SCOPED_TRACE(sql);
    const std::string plan = testing::QueryPlan(*db, sql);
    EXPECT_TRUE(core::Contains(plan, "SCAN")) << plan;
    EXPECT_FALSE(core::Contains(plan, "TEMP B-TREE")) << plan;
  }
}

}  // namespace
}  // namespace norrin::accessory
