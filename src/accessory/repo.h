// The accessory store's SQL: items, purchases, the undoable stock journal and the box receipts,
// on the shared database handle, with bound parameters only and each change in one transaction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "accessory/model.h"
#include "core/context.h"
#include "core/result.h"
#include "db/database.h"

namespace norrin::accessory {

// The statements a snapshot reads with (the box receipts twice, unpriced then priced); each one
// comes in an index's order without a sort of its own.
extern const std::array<std::string_view, 4> kSnapshotQueries;

// Decides a box commit inside its transaction. It gets either the current items and no stored
// receipt (stored == nullptr), or no items and the receipt already stored under the request id.
// It returns the plan to apply (or, for a stored receipt, to answer with) or an error.
using BoxDecision = std::function<core::Result<BoxPlan>(const std::vector<AccessoryItem>& items,
                                                        const BoxPlan* stored)>;

// The repository receives normalised, validated input (see AccessoryService).
class AccessoryRepository {
 public:
  virtual ~AccessoryRepository() = default;

  virtual core::Result<AccessorySnapshot> GetSnapshot(const core::Context& ctx) = 0;
  // The database's data generation now (see db::Database::Generation).
  virtual uint64_t Generation() const = 0;
  // All items, newest first, read in a read-only transaction.
  virtual core::Result<std::vector<AccessoryItem>> ReadStock(const core::Context& ctx) = 0;
  // Returns the new item's id.
  virtual core::Result<int64_t> CreateItem(const core::Context& ctx,
                                           const CreateAccessoryRequest& req) = 0;
  virtual core::Status UpdateItem(const core::Context& ctx, int64_t id,
                                  const UpdateAccessoryRequest& req) = 0;
  virtual core::Status DeleteItems(const core::Context& ctx, const std::vector<int64_t>& ids) = 0;
  // mode is "delta" or "set"; returns the written event's id, or 0 when the count did not change.
  virtual core::Result<int64_t> AdjustStock(const core::Context& ctx, int64_t id,
                                            std::string_view mode, int64_t delta,
                                            int64_t quantity) = 0;
  virtual core::Status UndoStock(const core::Context& ctx, int64_t event_id) = 0;
  virtual core::Status AddBatch(const core::Context& ctx, const AddAccessoryBatchRequest& req) = 0;
  virtual core::Status UpdateBatch(const core::Context& ctx, int64_t id,
                                   const UpdateAccessoryBatchRequest& req) = 0;
  virtual core::Status DeleteBatch(const core::Context& ctx, int64_t id) = 0;
  // Applies a box in one write transaction, at most once per request id (see BoxDecision).
  virtual core::Result<BoxPlan> ApplyBox(const core::Context& ctx, std::string_view request_id,
                                         const BoxDecision& decide) = 0;
};

class accessoryRepo final : public AccessoryRepository {
 public:
  explicit accessoryRepo(db::Database& database) : db_(database) {}

  core::Result<AccessorySnapshot> GetSnapshot(const core::Context& ctx) override;
  uint64_t Generation() const override { return db_.Generation(); }
  core::Result<std::vector<AccessoryItem>> ReadStock(const core::Context& ctx) override;
  core::Result<int64_t> CreateItem(const core::Context& ctx,
                                   const CreateAccessoryRequest& req) override;
  core::Status UpdateItem(const core::Context& ctx, int64_t id,
                          const UpdateAccessoryRequest& req) override;
  core::Status DeleteItems(const core::Context& ctx, const std::vector<int64_t>& ids) override;
  core::Result<int64_t> AdjustStock(const core::Context& ctx, int64_t id, std::string_view mode,
                                    int64_t delta, int64_t quantity) override;
  core::Status UndoStock(const core::Context& ctx, int64_t event_id) override;
  core::Status AddBatch(const core::Context& ctx, const AddAccessoryBatchRequest& req) override;
  core::Status UpdateBatch(const core::Context& ctx, int64_t id,
                           const UpdateAccessoryBatchRequest& req) override;
  core::Status DeleteBatch(const core::Context& ctx, int64_t id) override;
  core::Result<BoxPlan> ApplyBox(const core::Context& ctx, std::string_view request_id,
                                 const BoxDecision& decide) override;

 private:
  db::Database& db_;
};

// The trimmed date, or today's local date (YYYY-MM-DD) when nothing is left; the form of a given
// date is not checked.
std::string normalizePurchaseDate(std::string_view date);

}  // namespace norrin::accessory
