// The layout of every table, index and trigger, as the creation statements run at each start.
#pragma once

#include <array>
#include <string_view>

namespace norrin::db {

// In creation order; each is of the IF NOT EXISTS kind, so existing objects are left alone.
extern const std::array<std::string_view, 19> kCreateStatements;

// The current layout of custom_options without IF NOT EXISTS, used when the table is rebuilt.
extern const std::string_view kCreateCustomOptions;

// The purchase-date indexes of both batch tables, keyed in the order every batch list is read:
// scanned backwards, newest date first and, among equal dates, the highest id first (a descending
// index gives equal dates in ascending id order, which cost a sort on every read). The filament
// one also holds every column the snapshot reads, so those rows come from the index alone: read
// from the table in date order they jump about a file of several MB, which made a 30,000-batch
// snapshot cost over 10% more per batch than a 1,000-batch one. A file whose index has other keys
// gets it built anew by the migration.
struct DateIndex {
  std::string_view name;
  std::string_view keys;    // the key columns as written in create, ", " between them
  std::string_view create;  // of the IF NOT EXISTS kind, as in kCreateStatements
};
extern const std::array<DateIndex, 2> kDateIndexes;

}  // namespace norrin::db
