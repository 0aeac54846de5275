// The catalogue's SQL on the shared database handle: the listing, custom colours, edits, hiding and
// deleting, the restore of defaults, and the lossless merge of an official bundle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/bundle.h"
#include "catalog/model.h"
#include "core/context.h"
#include "core/result.h"
#include "db/database.h"

namespace norrin::catalog {

class CatalogRepository {
 public:
  virtual ~CatalogRepository() = default;

  // Custom colours first, then by brand, material and id; hidden and deprecated rows only when
  // include_hidden.
  virtual core::Result<std::vector<CatalogColor>> ListColors(const core::Context& ctx,
                                                             bool include_hidden) = 0;
  // req is trimmed and its hex normalised by the service.
  virtual core::Result<CatalogColor> CreateCustomColor(const core::Context& ctx,
                                                       const CreateCatalogColorRequest& req,
                                                       const std::string& appearance) = 0;
  virtual core::Status UpdateColor(const core::Context& ctx, int64_t id,
                                   const UpdateCatalogColorRequest& req) = 0;
  virtual core::Status DeleteOrHideColor(const core::Context& ctx, int64_t id) = 0;
  virtual core::Status RestoreOfficialDefaults(const core::Context& ctx,
                                               const CatalogBundle& bundle) = 0;

  // What merging bundle would do; reads only.
  virtual core::Result<CatalogSyncPreview> PreviewOfficialMerge(
      const core::Context& ctx, const CatalogBundle& bundle, const std::string& current_version) = 0;
  // Merges bundle in one transaction; returns the preview computed before the writes.
  virtual core::Result<CatalogSyncPreview> ApplyOfficialMerge(
      const core::Context& ctx, const CatalogBundle& bundle, const std::string& current_version) = 0;
};

class catalogRepo final : public CatalogRepository {
 public:
  explicit catalogRepo(db::Database& database) : db_(database) {}

  core::Result<std::vector<CatalogColor>> ListColors(const core::Context& ctx,
                                                     bool include_hidden) override;
  core::Result<CatalogColor> CreateCustomColor(const core::Context& ctx,
                                               const CreateCatalogColorRequest& req,
                                               const std::string& appearance) override;
  core::Status UpdateColor(const core::Context& ctx, int64_t id,
                           const UpdateCatalogColorRequest& req) override;
  core::Status DeleteOrHideColor(const core::Context& ctx, int64_t id) override;
  core::Status RestoreOfficialDefaults(const core::Context& ctx,
                                       const CatalogBundle& bundle) override;
  core::Result<CatalogSyncPreview> PreviewOfficialMerge(
      const core::Context& ctx, const CatalogBundle& bundle,
      const std::string& current_version) override;
  core::Result<CatalogSyncPreview> ApplyOfficialMerge(const core::Context& ctx,
                                                      const CatalogBundle& bundle,
                                                      const std::string& current_version) override;

 private:
  db::Database& db_;
};

// Inserts the option (category, value, parent_material) unless it exists, at the end of its
// category (highest sort_order + 10, or 100 for the first); an empty value does nothing.
core::Status ensureCustomOptionInTx(db::Transaction& tx, std::string_view category,
                                    std::string_view value, std::string_view parent_material,
                                    std::string_view source, const std::string& created_at);

}  // namespace norrin::catalog
