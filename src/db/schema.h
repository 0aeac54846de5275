// The layout of every table, index and trigger, as the creation statements run at each start.
#pragma once

#include <array>
#include <string_view>

namespace norrin::db {

// In creation order; each is of the IF NOT EXISTS kind, so existing objects are left alone.
extern const std::array<std::string_view, 19> kCreateStatements;

// The current layout of custom_options without IF NOT EXISTS, used when the table is rebuilt.
extern const std::string_view kCreateCustomOptions;

// The purchase-date indexes of both batch tables. They are ascending: read backwards, one gives
// newest date first and, among equal dates, the highest id first, which is the order every batch
// list is read in. A descending index gives equal dates in ascending id order, so each read would
// sort again; files from before carry it and the migration builds it anew.
struct DateIndex {
  std::string_view name;
  std::string_view create;  // of the IF NOT EXISTS kind, as in kCreateStatements
};
extern const std::array<DateIndex, 2> kDateIndexes;

}  // namespace norrin::db
