/*
 * Imports a pasted box list in two steps. PreviewBox cleans and parses the input, matches the rows
 * to the current stock and returns the plan with a random request id and a digest. CommitBox takes
 * that plan back, derives it again from its input and, inside the repository's callback, matches
 * it against the stock read there; the plan goes through only if the digest comes out the same.
 * Both steps must therefore build plans by the same route, prepareBox, matchBox, then revision, or
 * no commit would agree with its preview.
 */
#include "accessory/box.h"

#include <unordered_map>
#include <utility>

#include "accessory/box_parse.h"
#include "accessory/service.h"
#include "core/crypto.h"
#include "core/error.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::accessory {

namespace {

using core::Err;
using core::Result;
using core::TrimSpace;

using core::Trim;

}  // namespace

Result<BoxPlan> prepareBox(BoxInput input) {
  for (std::string* field :
       {&input.name, &input.category, &input.material_finish, &input.unit, &input.location,
        &input.lines, &input.total_price, &input.purchase_date, &input.channel}) {
    Trim(*field);
  }
  if (input.category.empty()) input.category = kDefaultBoxCategory;
  if (input.unit.empty()) input.unit = "颗";
  if (input.purchase_date.empty()) input.purchase_date = core::TodayLocal();
  // Checked after trimming and defaults: a name of blanks is empty by now and fails, while an
  // omitted date has already become today's.
  if (input.name.empty() || !core::IsValidDate(input.purchase_date)) {
    return Err(core::WithDetail(core::kErrValidation, "：请填写品名并检查日期"));
  }
  BoxPlan plan;
  // The price field has to be in the plan before parseBox runs, because a price line in the list
  // is compared with it.
  TRY_ASSIGN(plan.total_cents, parsePrice(input.total_price));
  plan.input = std::move(input);
  TRY_STATUS(parseBox(plan));
  return plan;
}

core::Status matchBox(BoxPlan& plan, const std::vector<AccessoryItem>& items) {
  std::unordered_map<std::string, size_t> by_size;
  for (size_t i = 0; i < plan.rows.size(); ++i) {
    BoxLine& row = plan.rows[i];
    // Each row starts as a new item, with nothing before and its own count after. Rows that no
    // stock item matches keep these values.
    row.item_id = 0;
    row.before = 0;
    row.after = row.quantity;
    by_size.emplace(row.spec_size, i);
  }
  const BoxInput& in = plan.input;
  for (const AccessoryItem& item : items) {
    // The input side was trimmed in prepareBox, so name, finish and location are trimmed here as
    // well; category and unit are compared as stored.
    if (TrimSpace(item.name) != in.name || TrimSpace(item.material_finish) != in.material_finish ||
        TrimSpace(item.location) != in.location || item.category != in.category ||
        item.unit != in.unit) {
      continue;
    }
    // A stored "m3 x 10.0" becomes "M3×10" and finds its row. Text that is not exactly one size
    // gives "" and the item is passed over.
    std::string size = boxSpec(item.spec_size);
    if (size.empty()) continue;
    auto found = by_size.find(size);
    if (found == by_size.end()) continue;
    BoxLine& row = plan.rows[found->second];
    // A second item with the same size and attributes leaves no single target for the count.
    if (row.item_id != 0) {
      return Err(core::WithDetail(core::kErrBoxConflict, "：" + size + " 有多个相同档案"));
    }
    // Written as a subtraction so the sum cannot overflow: a row of 50 accepts a stock of at most
    // 9007199254740941.
    if (item.quantity > kMaxBoxAmount - row.quantity) {
      return Err(core::WithDetail(core::kErrValidation, "：库存超限"));
    }
    row.item_id = item.id;
    row.before = item.quantity;
    row.after = item.quantity + row.quantity;
  }
  return core::Ok();
}

std::string revision(const BoxPlan& plan) {
  BoxPlan blank = plan;
  // The digest cannot cover itself, so it is taken with this field empty, in a copy that leaves
  // the caller's plan alone.
  blank.revision.clear();
  return core::Sha256Hex(core::ToJson(blank));
}

Result<BoxPlan> accessoryService::PreviewBox(const core::Context& ctx, BoxInput input) {
  TRY_ASSIGN(BoxPlan plan, prepareBox(std::move(input)));
  TRY_ASSIGN(auto items, repo_.ReadStock(ctx));
  TRY_STATUS(matchBox(plan, items));
  plan.request_id = core::RandomBase32ID();
  plan.revision = revision(plan);
  return plan;
}

Result<BoxPlan> accessoryService::CommitBox(const core::Context& ctx, const BoxPlan& plan) {
  if (plan.request_id.size() < kMinRequestIDBytes || plan.request_id.size() > kMaxRequestIDBytes) {
    return Err(core::kErrBoxConflict);
  }
  // A plan changed after its preview no longer carries its own digest.
  if (revision(plan) != plan.revision) return Err(core::kErrBoxConflict);
  // The rows sent back are not trusted: they are derived again from the input and today's stock.
  TRY_ASSIGN(BoxPlan fresh, prepareBox(plan.input));
  // Set before decide computes a digest, so the rebuilt plan is hashed under the id the preview
  // had.
  fresh.request_id = plan.request_id;
  BoxDecision decide = [&](const std::vector<AccessoryItem>& items,
                           const BoxPlan* stored) -> Result<BoxPlan> {
    // This request already has a stored plan. The same digest gets that plan back without a new
    // match against the stock; a different one is a conflict.
    if (stored != nullptr) {
      if (stored->revision != plan.revision) return Err(core::kErrBoxConflict);
      return *stored;
    }
    // Matching works on a copy, so fresh stays as prepared should decide be called again.
    BoxPlan candidate = fresh;
    TRY_STATUS(matchBox(candidate, items));
    candidate.revision = revision(candidate);
    // If the preview saw 20 in stock for a row of 50, it showed 20 and 70. With 25 there now, the
    // row becomes 25 and 75, the digest differs and the user has to preview again.
    if (candidate.revision != plan.revision) return Err(core::kErrBoxConflict);
    return candidate;
  };
  return repo_.ApplyBox(ctx, plan.request_id, decide);
}

}  // namespace norrin::accessory
