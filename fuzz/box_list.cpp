// Pasted box lists through the parser: no crash, and a list it accepts adds up (the total is the
// sum of the rows, every row has a size and a positive count, the bounds hold).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "accessory/box_parse.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, is the product name the list may start with.
  norrin::accessory::BoxPlan plan;
  const size_t nl = input.find('\n');
  if (nl != std::string_view::npos && nl < 64) {
    plan.input.name.assign(input.substr(0, nl));
    input.remove_prefix(nl + 1);
  }
  plan.input.lines.assign(input);
  if (norrin::accessory::parseBox(plan)) {
    Check(!plan.rows.empty() && plan.rows.size() <= norrin::accessory::kMaxBoxSizes);
    int64_t sum = 0;
    for (const auto& row : plan.rows) {
      Check(!row.spec_size.empty() && row.quantity > 0);
      Check(row.quantity <= norrin::accessory::kMaxBoxAmount - sum);
      sum += row.quantity;
    }
    Check(sum == plan.total_qty && plan.total_qty <= norrin::accessory::kMaxBoxAmount);
    Check(!plan.total_cents || (*plan.total_cents >= 0 &&
                                *plan.total_cents <= norrin::accessory::kMaxBoxAmount));
  }
  (void)norrin::accessory::parsePrice(input);
  (void)norrin::accessory::boxSpec(input);
  (void)norrin::accessory::decimal(input);
  return 0;
}
