// The filament store's rules: trimming and normalisation, validation with the shared error values,
// and a fresh snapshot after every successful change.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "filament/model.h"
#include "filament/repo.h"

namespace norrin::filament {

// Stands between callers and the repository, so that callers can depend on an interface with no
// SQL behind it in view. spooleryService implements it over a SpooleryRepository it refers to but
// does not own. Reads pass straight through, while changes are checked first and then answered
// with a new snapshot or an error. A caller that keeps written JSON can compare the generation
// returned with it against the current one to decide whether to write it again.
class SpooleryService {
 public:
  virtual ~SpooleryService() = default;

  virtual core::Result<SpoolerySnapshot> GetSnapshot(const core::Context& ctx) = 0;
  // The snapshot's JSON object written straight from the store, and the data generation it is
  // of; Generation is the store's generation now, to tell whether a written one is still current.
  virtual core::Result<uint64_t> WriteSnapshot(const core::Context& ctx, core::JsonWriter& w) = 0;
  virtual uint64_t Generation() const = 0;
  // Brand, material, colour name and colour hex must be non-empty after normalisation, and the
  // quantity above zero. The new spec's id comes back beside the snapshot, so the caller need not
  // search for it.
  virtual core::Result<CreateSpecResult> CreateSpecWithBatch(const core::Context& ctx,
                                                             CreateFilamentRequest req) = 0;
  // Has the same required fields as creation. A weight of zero or less is replaced by the default,
  // not read as "leave unchanged", so callers send the weight they want to keep.
  virtual core::Result<SpoolerySnapshot> UpdateSpec(const core::Context& ctx, int64_t id,
                                                    UpdateSpecRequest req) = 0;
  // The spec id and quantity must be above zero; blank packaging and an unknown initial status get
  // defaults instead of an error.
  virtual core::Result<SpoolerySnapshot> AddBatch(const core::Context& ctx,
                                                  AddBatchRequest req) = 0;
  // Each count may be zero but not all three: 0, 0 and 1 pass, 0, 0 and 0 are refused.
  virtual core::Result<SpoolerySnapshot> UpdateBatch(const core::Context& ctx, int64_t id,
                                                     UpdateBatchRequest req) = 0;
  virtual core::Result<SpoolerySnapshot> DeleteBatch(const core::Context& ctx, int64_t id) = 0;
  // Beyond a positive id nothing is checked here; a refusal by the repository comes back as this
  // call's error.
  virtual core::Result<SpoolerySnapshot> OpenOneSpool(const core::Context& ctx,
                                                      int64_t spec_id) = 0;
  virtual core::Result<SpoolerySnapshot> DepleteOneSpool(const core::Context& ctx,
                                                         int64_t spec_id) = 0;
  // An empty list is an error, not a change that does nothing.
  virtual core::Result<SpoolerySnapshot> MarkSpecsDepleted(
      const core::Context& ctx, const std::vector<int64_t>& spec_ids) = 0;
  virtual core::Result<SpoolerySnapshot> DeleteSpecs(const core::Context& ctx,
                                                     const std::vector<int64_t>& spec_ids) = 0;
  // The category must match exactly, while value and parent are trimmed before they are stored; a
  // series also needs a parent.
  virtual core::Result<SpoolerySnapshot> AddOption(const core::Context& ctx,
                                                   std::string_view category,
                                                   std::string_view value,
                                                   std::string_view parent_material) = 0;
  virtual core::Result<SpoolerySnapshot> DeleteOption(const core::Context& ctx, int64_t id) = 0;
};

class spooleryService final : public SpooleryService {
 public:
  // Keeps a reference only, so the repository must outlive the service.
  explicit spooleryService(SpooleryRepository& repo) : repo_(repo) {}

  core::Result<SpoolerySnapshot> GetSnapshot(const core::Context& ctx) override;
  core::Result<uint64_t> WriteSnapshot(const core::Context& ctx, core::JsonWriter& w) override {
    return repo_.WriteSnapshot(ctx, w);
  }
  uint64_t Generation() const override { return repo_.Generation(); }
  core::Result<CreateSpecResult> CreateSpecWithBatch(const core::Context& ctx,
                                                     CreateFilamentRequest req) override;
  core::Result<SpoolerySnapshot> UpdateSpec(const core::Context& ctx, int64_t id,
                                            UpdateSpecRequest req) override;
  core::Result<SpoolerySnapshot> AddBatch(const core::Context& ctx, AddBatchRequest req) override;
  core::Result<SpoolerySnapshot> UpdateBatch(const core::Context& ctx, int64_t id,
                                             UpdateBatchRequest req) override;
  core::Result<SpoolerySnapshot> DeleteBatch(const core::Context& ctx, int64_t id) override;
  core::Result<SpoolerySnapshot> OpenOneSpool(const core::Context& ctx, int64_t spec_id) override;
  core::Result<SpoolerySnapshot> DepleteOneSpool(const core::Context& ctx,
                                                 int64_t spec_id) override;
  core::Result<SpoolerySnapshot> MarkSpecsDepleted(const core::Context& ctx,
                                                   const std::vector<int64_t>& spec_ids) override;
  core::Result<SpoolerySnapshot> DeleteSpecs(const core::Context& ctx,
                                             const std::vector<int64_t>& spec_ids) override;
  core::Result<SpoolerySnapshot> AddOption(const core::Context& ctx, std::string_view category,
                                           std::string_view value,
                                           std::string_view parent_material) override;
  core::Result<SpoolerySnapshot> DeleteOption(const core::Context& ctx, int64_t id) override;

 private:
  // The snapshot after a successful change, or the change's error.
  core::Result<SpoolerySnapshot> After(const core::Context& ctx, const core::Status& change);

  SpooleryRepository& repo_;
};

}  // namespace norrin::filament
