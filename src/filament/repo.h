// The filament store's SQL: the snapshot read and every change, on the shared database handle,
// with bound parameters only and multi-statement changes inside one transaction.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "db/database.h"
#include "filament/model.h"

namespace norrin::filament {

// The statements a snapshot reads with, in the order it runs them. The spec and batch lists come
// in an index's order without a sort of their own, the batches from their index alone (see
// db::kDateIndexes); the dictionary (tens of rows) is sorted as it is read.
extern const std::array<std::string_view, 3> kSnapshotQueries;

// The repository receives normalised, validated input (see SpooleryService); initial_status is
// kStatusOpened or kStatusUnopened.
class SpooleryRepository {
 public:
  virtual ~SpooleryRepository() = default;

  virtual core::Result<SpoolerySnapshot> GetSnapshot(const core::Context& ctx) = 0;
  // Writes the snapshot's JSON object straight from the rows; returns the generation it read.
  virtual core::Result<uint64_t> WriteSnapshot(const core::Context& ctx, core::JsonWriter& w) = 0;
  // The database's data generation now (see db::Database::Generation).
  virtual uint64_t Generation() const = 0;
  // Returns the new spec's id.
  virtual core::Result<int64_t> CreateSpecWithBatch(const core::Context& ctx,
                                                    const CreateFilamentRequest& req) = 0;
  virtual core::Status UpdateSpec(const core::Context& ctx, int64_t id,
                                  const UpdateSpecRequest& req) = 0;
  virtual core::Status AddBatch(const core::Context& ctx, const AddBatchRequest& req) = 0;
  virtual core::Status UpdateBatch(const core::Context& ctx, int64_t id,
                                   const UpdateBatchRequest& req) = 0;
  virtual core::Status DeleteBatch(const core::Context& ctx, int64_t id) = 0;
  virtual core::Status OpenOneSpool(const core::Context& ctx, int64_t spec_id) = 0;
  virtual core::Status DepleteOneSpool(const core::Context& ctx, int64_t spec_id) = 0;
  virtual core::Status MarkSpecsDepleted(const core::Context& ctx,
                                         const std::vector<int64_t>& spec_ids) = 0;
  virtual core::Status DeleteSpecs(const core::Context& ctx,
                                   const std::vector<int64_t>& spec_ids) = 0;
  virtual core::Status AddOption(const core::Context& ctx, std::string_view category,
                                 std::string_view value, std::string_view parent_material) = 0;
  virtual core::Status DeleteOption(const core::Context& ctx, int64_t id) = 0;
};

class spooleryRepo final : public SpooleryRepository {
 public:
  explicit spooleryRepo(db::Database& database) : db_(database) {}

  core::Result<SpoolerySnapshot> GetSnapshot(const core::Context& ctx) override;
  core::Result<uint64_t> WriteSnapshot(const core::Context& ctx, core::JsonWriter& w) override;
  uint64_t Generation() const override { return db_.Generation(); }
  core::Result<int64_t> CreateSpecWithBatch(const core::Context& ctx,
                                            const CreateFilamentRequest& req) override;
  core::Status UpdateSpec(const core::Context& ctx, int64_t id,
                          const UpdateSpecRequest& req) override;
  core::Status AddBatch(const core::Context& ctx, const AddBatchRequest& req) override;
  core::Status UpdateBatch(const core::Context& ctx, int64_t id,
                           const UpdateBatchRequest& req) override;
  core::Status DeleteBatch(const core::Context& ctx, int64_t id) override;
  core::Status OpenOneSpool(const core::Context& ctx, int64_t spec_id) override;
  core::Status DepleteOneSpool(const core::Context& ctx, int64_t spec_id) override;
  core::Status MarkSpecsDepleted(const core::Context& ctx,
                                 const std::vector<int64_t>& spec_ids) override;
  core::Status DeleteSpecs(const core::Context& ctx, const std::vector<int64_t>& spec_ids) override;
  core::Status AddOption(const core::Context& ctx, std::string_view category,
                         std::string_view value, std::string_view parent_material) override;
  core::Status DeleteOption(const core::Context& ctx, int64_t id) override;

 private:
  db::Database& db_;
};

}  // namespace norrin::filament
