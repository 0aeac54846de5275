// The default dictionary (materials, series, brands, channels) written at every start, so a
// default the user deleted comes back while the user's own options are never touched.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "db/database.h"

namespace norrin::db {

struct DefaultOption {
  std::string_view category;
  std::string_view value;
  std::string_view parent_material;
  int64_t sort_order;
};

extern const std::array<DefaultOption, 40> kDefaultOptions;

// Removes the historical default channel, then inserts the defaults with insert-or-ignore.
core::Status SeedDefaultOptions(Transaction& tx);

}  // namespace norrin::db
