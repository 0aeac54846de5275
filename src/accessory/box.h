// The service side of the box import: the plan derived from the input, its matches against the
// stock, and the revision digest that lets a commit prove the plan is still what was previewed.
#pragma once

#include <string>
#include <vector>

#include "accessory/model.h"
#include "core/result.h"

namespace norrin::accessory {

inline constexpr std::string_view kDefaultBoxCategory = "螺丝与紧固件";
inline constexpr size_t kMinRequestIDBytes = 16;
inline constexpr size_t kMaxRequestIDBytes = 80;

// Trims and defaults the input, checks name and date, reads the price field and parses the list.
// The plan has no request id, matches or revision yet.
core::Result<BoxPlan> prepareBox(BoxInput input);
// Fills item_id, before and after of every row from the items (newest first).
core::Status matchBox(BoxPlan& plan, const std::vector<AccessoryItem>& items);
// Lowercase hex SHA-256 of the plan's compact JSON with revision "".
std::string revision(const BoxPlan& plan);

}  // namespace norrin::accessory
