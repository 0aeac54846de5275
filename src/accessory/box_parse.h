// The box list parser: turns a pasted shop line such as "M3×6、8、10 各 50 颗，整盒 29.90 元" into
// one row per normalised size with its count, the total count and an optional price in cents.
// Pure functions: no database, every failure a validation error telling the user what to fix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "accessory/model.h"
#include "core/result.h"

namespace norrin::accessory {

// Largest count total and price in cents (2^53 - 1, exact in every JSON reader).
inline constexpr int64_t kMaxBoxAmount = 9007199254740991;
inline constexpr size_t kMaxBoxLinesBytes = 16384;
inline constexpr size_t kMaxBoxSizes = 200;

// Fills plan.rows, plan.total_qty and, from a price line, plan.total_cents, reading
// plan.input.lines (and plan.input.name, to drop a leading product name). Stops at the first
// error; the plan is then of no use.
core::Status parseBox(BoxPlan& plan);
// Cents of a decimal amount with at most two decimals; empty text gives nullopt.
core::Result<std::optional<int64_t>> parsePrice(std::string_view text);
// The normalised size when text is exactly one size without a count, else "".
std::string boxSpec(std::string_view text);
// "M" + diameter + "×" + length, both normalised; "" when either is zero.
std::string screwSize(std::string_view diameter, std::string_view length);
// A number without leading zeros in its integer part or trailing zeros in its fraction.
std::string decimal(std::string_view number);

}  // namespace norrin::accessory
