/*
 * Puts checks in front of each repository write and a full read behind it. Requests come in by
 * value, so their text can be trimmed in place before the checks; that order makes a field of
 * blanks count as empty. A failed check returns kErrValidation before the repository is called,
 * and a repository error is passed on without the read. Whether an id exists or a sum fits is left
 * to the repository.
 */
#include "accessory/service.h"

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "core/strings.h"

namespace norrin::accessory {

namespace {

using core::Err;
using core::Result;

constexpr std::string_view kDefaultUnit = "颗";

using core::Trim;

void TrimUnit(std::string& unit) {
  Trim(unit);
  if (unit.empty()) unit = kDefaultUnit;
}

// Serves the create and the update request alike, since both have these fields. A blank unit
// becomes the default; other fields may end up empty, which ValidItemFields refuses only for
// category and name.
template <class Req>
void TrimItemFields(Req& r) {
  Trim(r.category);
  Trim(r.name);
  Trim(r.spec_size);
  Trim(r.material_finish);
  TrimUnit(r.unit);
  Trim(r.location);
  Trim(r.purchase_url);
  Trim(r.notes);
}

// Expects trimmed fields: a name of two spaces would pass here. Zero is valid for both counts.
template <class Req>
bool ValidItemFields(const Req& r) {
  return !r.category.empty() && !r.name.empty() && r.quantity >= 0 && r.low_stock_threshold >= 0;
}

// No price is valid, and so is a price of 0. NaN fails, as it compares false with 0.
bool ValidPrice(const std::optional<double>& price) { return !price || *price >= 0; }

}  // namespace

Result<AccessorySnapshot> accessoryService::GetSnapshot(const core::Context& ctx) {
  return repo_.GetSnapshot(ctx);
}

Result<CreatedAccessory> accessoryService::CreateItem(const core::Context& ctx,
                                                      CreateAccessoryRequest req) {
  TrimItemFields(req);
  Trim(req.channel);
  Trim(req.batch_notes);
  req.purchase_date = normalizePurchaseDate(req.purchase_date);
  if (!ValidItemFields(req) || !ValidPrice(req.total_price)) return Err(core::kErrValidation);
  if (req.record_purchase) {
    // A missing purchase count falls back to the opening stock: quantity 50 with purchase_quantity
    // 0 records a purchase of 50. With no stock either, the request is refused.
    if (req.purchase_quantity <= 0) req.purchase_quantity = req.quantity;
    if (req.purchase_quantity <= 0) return Err(core::kErrValidation);
  }
  CreatedAccessory out;
  TRY_ASSIGN(out.created_item_id, repo_.CreateItem(ctx, req));
  TRY_ASSIGN(out.snapshot, repo_.GetSnapshot(ctx));
  return out;
}

Result<AccessorySnapshot> accessoryService::UpdateItem(const core::Context& ctx, int64_t id,
                                                       UpdateAccessoryRequest req) {
  TrimItemFields(req);
  if (id <= 0 || !ValidItemFields(req)) return Err(core::kErrValidation);
  TRY_STATUS(repo_.UpdateItem(ctx, id, req));
  return repo_.GetSnapshot(ctx);
}

Result<AccessorySnapshot> accessoryService::AdjustStock(const core::Context& ctx, int64_t id,
                                                        AdjustAccessoryStockRequest req) {
  Trim(req.mode);
  if (id <= 0 || (req.mode != "delta" && req.mode != "set")) return Err(core::kErrValidation);
  // Only the number the mode uses is checked; a negative delta is valid and takes stock away.
  if (req.mode == "set" && req.quantity < 0) return Err(core::kErrValidation);
  TRY_ASSIGN(int64_t event_id, repo_.AdjustStock(ctx, id, req.mode, req.delta, req.quantity));
  TRY_ASSIGN(AccessorySnapshot snap, repo_.GetSnapshot(ctx));
  snap.adjustment_id = event_id;
  return snap;
}

Result<AccessorySnapshot> accessoryService::UndoStock(const core::Context& ctx, int64_t event_id) {
  if (event_id <= 0) return Err(core::kErrValidation);
  TRY_STATUS(repo_.UndoStock(ctx, event_id));
  return repo_.GetSnapshot(ctx);
}

Result<AccessorySnapshot> accessoryService::DeleteItems(const core::Context& ctx,
                                                        const std::vector<int64_t>& ids) {
  std::vector<int64_t> unique;
  for (int64_t id : ids) {
    // Ids of 0 or less and repeats are dropped, not refused: {a, a, b} becomes {a, b}, while {0,
    // -3} leaves nothing and fails below.
    if (id > 0 && std::find(unique.begin(), unique.end(), id) == unique.end()) {
      unique.push_back(id);
    }
  }
  if (unique.empty()) return Err(core::kErrValidation);
  TRY_STATUS(repo_.DeleteItems(ctx, unique));
  return repo_.GetSnapshot(ctx);
}

Result<AccessorySnapshot> accessoryService::AddBatch(const core::Context& ctx,
                                                     AddAccessoryBatchRequest req) {
  Trim(req.channel);
  Trim(req.notes);
  req.purchase_date = normalizePurchaseDate(req.purchase_date);
  if (req.item_id <= 0 || req.quantity <= 0 || !ValidPrice(req.total_price)) {
    return Err(core::kErrValidation);
  }
  TRY_STATUS(repo_.AddBatch(ctx, req));
  return repo_.GetSnapshot(ctx);
}

Result<AccessorySnapshot> accessoryService::UpdateBatch(const core::Context& ctx, int64_t id,
                                                        UpdateAccessoryBatchRequest req) {
  Trim(req.channel);
  Trim(req.notes);
  req.purchase_date = normalizePurchaseDate(req.purchase_date);
  if (id <= 0 || req.quantity <= 0 || !ValidPrice(req.total_price)) {
    return Err(core::kErrValidation);
  }
  TRY_STATUS(repo_.UpdateBatch(ctx, id, req));
  return repo_.GetSnapshot(ctx);
}

Result<AccessorySnapshot> accessoryService::DeleteBatch(const core::Context& ctx, int64_t id) {
  if (id <= 0) return Err(core::kErrValidation);
  TRY_STATUS(repo_.DeleteBatch(ctx, id));
  return repo_.GetSnapshot(ctx);
}

}  // namespace norrin::accessory
