// The layout of every table, index and trigger, as the creation statements run at each start.
#pragma once

#include <array>
#include <string_view>

namespace norrin::db {

// In creation order; each is of the IF NOT EXISTS kind, so existing objects are left alone.
extern const std::array<std::string_view, 19> kCreateStatements;

// The current layout of custom_options without IF NOT EXISTS, used when the table is rebuilt.
extern const std::string_view kCreateCustomOptions;

}  // namespace norrin::db
