/*
 * Tidies and checks each request before it reaches the repository, then answers a change with the
 * whole store read again. A request that fails its checks returns kErrValidation before any
 * repository call. The spec and batch changes take their request by value, so defaults and trimmed
 * text are written into the service's own copy and passed on from there. After joins a change to
 * the snapshot that follows it; creating a spec does the same two steps by hand, because its
 * answer also carries the new id.
 */
#include "filament/service.h"

#include <array>

#include "core/color.h"
#include "core/strings.h"

namespace norrin::filament {

using core::Err;
using core::Result;

namespace {

constexpr int64_t kDefaultWeightG = 1000;
constexpr std::string_view kDefaultPackaging = "带盘装";
constexpr std::array<std::string_view, 4> kOptionCategories = {"brand", "material", "series",
                                                               "channel"};

// The shared spec normalisation; notes are stored as sent.
template <class Spec>
void NormalizeSpec(Spec& s) {
  // Trimming has to happen before SpecIsComplete runs: a brand of blanks only becomes empty here
  // and is then refused.
  core::Trim(s.brand);
  core::Trim(s.material);
  core::Trim(s.series);
  core::Trim(s.color_name);
  core::Trim(s.official_code);
  s.color_hex = core::normalizeHex(s.color_hex);
  core::Trim(s.color_family);
  // The family is trimmed first because the appearance is worked out from it as well as from its
  // own text.
  s.color_appearance = core::normalizeAppearance(s.color_appearance, s.color_family);
  // A weight of 0 or -5 becomes 1000, so a missing weight is not a validation error.
  if (s.nominal_weight_g <= 0) s.nominal_weight_g = kDefaultWeightG;
}

// Tests for empty strings only, so it relies on NormalizeSpec having run. Series, official code
// and colour family may stay empty.
template <class Spec>
bool SpecIsComplete(const Spec& s) {
  return !s.brand.empty() && !s.material.empty() && !s.color_name.empty() && !s.color_hex.empty();
}

// Blank packaging becomes the default; any other text is kept exactly as sent.
std::string NormalizePackaging(const std::string& packaging) {
  return core::TrimSpace(packaging).empty() ? std::string(kDefaultPackaging) : packaging;
}

// Any text but kStatusOpened, even an empty or misspelt one, counts as unopened. This keeps the
// repository's rule that it sees one of two values.
std::string NormalizeInitialStatus(std::string_view status) {
  return std::string(status == kStatusOpened ? kStatusOpened : kStatusUnopened);
}

bool IsOptionCategory(std::string_view category) {
  for (std::string_view known : kOptionCategories) {
    if (category == known) return true;
  }
  return false;
}

}  // namespace

// The caller's repository call has finished before this body starts, so the snapshot already shows
// the change. If only the read fails, its error is returned although the change was made.
Result<SpoolerySnapshot> spooleryService::After(const core::Context& ctx,
                                                const core::Status& change) {
  if (!change) return Err(change.error());
  return repo_.GetSnapshot(ctx);
}

Result<SpoolerySnapshot> spooleryService::GetSnapshot(const core::Context& ctx) {
  return repo_.GetSnapshot(ctx);
}

Result<CreateSpecResult> spooleryService::CreateSpecWithBatch(const core::Context& ctx,
                                                              CreateFilamentRequest req) {
  NormalizeSpec(req);
  req.packaging = NormalizePackaging(req.packaging);
  req.initial_status = NormalizeInitialStatus(req.initial_status);
  // Checked after normalisation, so that blanks count as empty and defaults are already in place.
  if (!SpecIsComplete(req) || req.quantity <= 0) return Err(core::kErrValidation);

  TRY_ASSIGN(int64_t id, repo_.CreateSpecWithBatch(ctx, req));
  TRY_ASSIGN(auto snapshot, repo_.GetSnapshot(ctx));
  return CreateSpecResult{id, std::move(snapshot)};
}

Result<SpoolerySnapshot> spooleryService::UpdateSpec(const core::Context& ctx, int64_t id,
                                                     UpdateSpecRequest req) {
  NormalizeSpec(req);
  if (id <= 0 || !SpecIsComplete(req)) return Err(core::kErrValidation);
  return After(ctx, repo_.UpdateSpec(ctx, id, req));
}

Result<SpoolerySnapshot> spooleryService::AddBatch(const core::Context& ctx, AddBatchRequest req) {
  // Only the sign of the id is looked at; a positive id that matches no spec still goes to the
  // repository.
  if (req.spec_id <= 0 || req.quantity <= 0) return Err(core::kErrValidation);
  req.packaging = NormalizePackaging(req.packaging);
  req.initial_status = NormalizeInitialStatus(req.initial_status);
  return After(ctx, repo_.AddBatch(ctx, req));
}

Result<SpoolerySnapshot> spooleryService::UpdateBatch(const core::Context& ctx, int64_t id,
                                                      UpdateBatchRequest req) {
  // Negative counts need their own test: -1, 3 and 0 add up to 2 and would pass the check on the
  // sum.
  if (id <= 0 || req.unopened_count < 0 || req.opened_count < 0 || req.depleted_count < 0) {
    return Err(core::kErrValidation);
  }
  // The quantity becomes the sum of the counts; a sum beyond int64 is refused, not wrapped.
  int64_t quantity = 0;
  // The built-in returns true on overflow. Counts 2, 3 and 1 give 6 and pass; three zeros give 0
  // and are refused, so a batch can't be emptied this way.
  if (__builtin_add_overflow(req.unopened_count, req.opened_count, &quantity) ||
      __builtin_add_overflow(quantity, req.depleted_count, &quantity) || quantity <= 0) {
    return Err(core::kErrValidation);
  }
  req.packaging = NormalizePackaging(req.packaging);
  return After(ctx, repo_.UpdateBatch(ctx, id, req));
}

Result<SpoolerySnapshot> spooleryService::DeleteBatch(const core::Context& ctx, int64_t id) {
  if (id <= 0) return Err(core::kErrValidation);
  return After(ctx, repo_.DeleteBatch(ctx, id));
}

Result<SpoolerySnapshot> spooleryService::OpenOneSpool(const core::Context& ctx, int64_t spec_id) {
  if (spec_id <= 0) return Err(core::kErrValidation);
  return After(ctx, repo_.OpenOneSpool(ctx, spec_id));
}

Result<SpoolerySnapshot> spooleryService::DepleteOneSpool(const core::Context& ctx,
                                                          int64_t spec_id) {
  if (spec_id <= 0) return Err(core::kErrValidation);
  return After(ctx, repo_.DepleteOneSpool(ctx, spec_id));
}

Result<SpoolerySnapshot> spooleryService::MarkSpecsDepleted(const core::Context& ctx,
                                                            const std::vector<int64_t>& spec_ids) {
  // Only an empty list is refused; the ids in it are passed on as sent.
  if (spec_ids.empty()) return Err(core::kErrValidation);
  return After(ctx, repo_.MarkSpecsDepleted(ctx, spec_ids));
}

Result<SpoolerySnapshot> spooleryService::DeleteSpecs(const core::Context& ctx,
                                                      const std::vector<int64_t>& spec_ids) {
  if (spec_ids.empty()) return Err(core::kErrValidation);
  return After(ctx, repo_.DeleteSpecs(ctx, spec_ids));
}

Result<SpoolerySnapshot> spooleryService::AddOption(const core::Context& ctx,
                                                    std::string_view category,
                                                    std::string_view value,
                                                    std::string_view parent_material) {
  // The category is compared as sent: " brand" is not a category.
  if (!IsOptionCategory(category)) return Err(core::kErrValidation);
  std::string_view trimmed_value = core::TrimSpace(value);
  std::string_view trimmed_parent = core::TrimSpace(parent_material);
  if (trimmed_value.empty()) return Err(core::kErrValidation);
  // Only a series must name its parent: "series" with a blank parent is refused, while "brand"
  // with one is accepted.
  if (category == "series" && trimmed_parent.empty()) return Err(core::kErrValidation);
  return After(ctx, repo_.AddOption(ctx, category, trimmed_value, trimmed_parent));
}

Result<SpoolerySnapshot> spooleryService::DeleteOption(const core::Context& ctx, int64_t id) {
  if (id <= 0) return Err(core::kErrValidation);
  return After(ctx, repo_.DeleteOption(ctx, id));
}

}  // namespace norrin::filament
