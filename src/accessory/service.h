// The accessory store's rules: trimming and defaults, validation with the shared error values,
// and a fresh snapshot after every change, so clients replace their state instead of patching it.
#pragma once

#include <cstdint>
#include <vector>

#include "accessory/model.h"
#include "accessory/repo.h"
#include "core/context.h"
#include "core/result.h"

namespace norrin::accessory {

class AccessoryService {
 public:
  virtual ~AccessoryService() = default;

  virtual core::Result<AccessorySnapshot> GetSnapshot(const core::Context& ctx) = 0;
  // The store's data generation now, to tell whether a snapshot read earlier is still current.
  virtual uint64_t Generation() const = 0;
  virtual core::Result<CreatedAccessory> CreateItem(const core::Context& ctx,
                                                    CreateAccessoryRequest req) = 0;
  virtual core::Result<AccessorySnapshot> UpdateItem(const core::Context& ctx, int64_t id,
                                                     UpdateAccessoryRequest req) = 0;
  // The snapshot carries adjustment_id when an event was written.
  virtual core::Result<AccessorySnapshot> AdjustStock(const core::Context& ctx, int64_t id,
                                                      AdjustAccessoryStockRequest req) = 0;
  virtual core::Result<AccessorySnapshot> UndoStock(const core::Context& ctx, int64_t event_id) = 0;
  virtual core::Result<AccessorySnapshot> DeleteItems(const core::Context& ctx,
                                                      const std::vector<int64_t>& ids) = 0;
  virtual core::Result<AccessorySnapshot> AddBatch(const core::Context& ctx,
                                                   AddAccessoryBatchRequest req) = 0;
  virtual core::Result<AccessorySnapshot> UpdateBatch(const core::Context& ctx, int64_t id,
                                                      UpdateAccessoryBatchRequest req) = 0;
  virtual core::Result<AccessorySnapshot> DeleteBatch(const core::Context& ctx, int64_t id) = 0;
  // Parses and matches a box without writing anything; the plan carries a fresh request id.
  virtual core::Result<BoxPlan> PreviewBox(const core::Context& ctx, BoxInput input) = 0;
  // Applies a previewed plan at most once per request id, only while it is still exactly what
  // the preview saw; a replay answers the stored receipt.
  virtual core::Result<BoxPlan> CommitBox(const core::Context& ctx, const BoxPlan& plan) = 0;
};

class accessoryService final : public AccessoryService {
 public:
  explicit accessoryService(AccessoryRepository& repo) : repo_(repo) {}

  core::Result<AccessorySnapshot> GetSnapshot(const core::Context& ctx) override;
  uint64_t Generation() const override { return repo_.Generation(); }
  core::Result<CreatedAccessory> CreateItem(const core::Context& ctx,
                                            CreateAccessoryRequest req) override;
  core::Result<AccessorySnapshot> UpdateItem(const core::Context& ctx, int64_t id,
                                             UpdateAccessoryRequest req) override;
  core::Result<AccessorySnapshot> AdjustStock(const core::Context& ctx, int64_t id,
                                              AdjustAccessoryStockRequest req) override;
  core::Result<AccessorySnapshot> UndoStock(const core::Context& ctx, int64_t event_id) override;
  core::Result<AccessorySnapshot> DeleteItems(const core::Context& ctx,
                                              const std::vector<int64_t>& ids) override;
  core::Result<AccessorySnapshot> AddBatch(const core::Context& ctx,
                                           AddAccessoryBatchRequest req) override;
  core::Result<AccessorySnapshot> UpdateBatch(const core::Context& ctx, int64_t id,
                                              UpdateAccessoryBatchRequest req) override;
  core::Result<AccessorySnapshot> DeleteBatch(const core::Context& ctx, int64_t id) override;
  core::Result<BoxPlan> PreviewBox(const core::Context& ctx, BoxInput input) override;  // box.cpp
  core::Result<BoxPlan> CommitBox(const core::Context& ctx, const BoxPlan& plan) override;

 private:
  AccessoryRepository& repo_;
};

}  // namespace norrin::accessory
