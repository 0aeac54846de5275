// The catalogue's rules: the state with brand summaries, check and sync from a remote source,
// import and export of bundles, custom colours, edits, hiding and the restore of defaults.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/bundle.h"
#include "catalog/fetch.h"
#include "catalog/model.h"
#include "catalog/repo.h"
#include "core/context.h"
#include "core/result.h"
#include "db/settings.h"

namespace norrin::catalog {

// Where a sync goes when neither the request nor the settings name a source: the project's own
// published copy of data/catalog.
inline constexpr std::string_view kDefaultSourceURL =
    "https://norrin.example.org/catalog/manifest.json";

// Abstract face of the catalogue; catalogService below implements it. Each operation takes the
// context first and reports failure through its return value: a core::Result where there is
// something to hand back, a core::Status where there is only success or failure.
class CatalogService {
 public:
  virtual ~CatalogService() = default;

  virtual core::Result<CatalogState> GetState(const core::Context& ctx) = 0;
  // Check and apply are separate calls, each with its own source_url, and nothing in the
  // signatures carries a preview over into ApplyRemoteSync. A caller that wants both to use one
  // source passes the same value twice.
  virtual core::Result<CatalogSyncPreview> CheckRemoteUpdate(const core::Context& ctx,
                                                             const std::string& source_url) = 0;
  virtual core::Result<CatalogSyncResult> ApplyRemoteSync(const core::Context& ctx,
                                                          const std::string& source_url) = 0;
  virtual core::Result<CatalogSyncResult> ImportBundle(const core::Context& ctx,
                                                       const CatalogBundle& bundle) = 0;
  virtual core::Result<CatalogBundle> ExportBundle(const core::Context& ctx,
                                                   bool include_custom) = 0;
  // req is taken by value, so an implementation can change its copy without touching the caller's.
  virtual core::Result<CatalogColor> CreateCustomColor(const core::Context& ctx,
                                                       CreateCatalogColorRequest req) = 0;
  virtual core::Status UpdateColor(const core::Context& ctx, int64_t id,
                                   const UpdateCatalogColorRequest& req) = 0;
  virtual core::Status DeleteOrHideColor(const core::Context& ctx, int64_t id) = 0;
  virtual core::Result<CatalogState> RestoreOfficialDefaults(const core::Context& ctx) = 0;
};

class catalogService final : public CatalogService {
 public:
  // repo and settings are kept as references and not owned, so both must outlive the service.
  // fetch is taken by value and moved into the member.
  catalogService(CatalogRepository& repo, db::SettingsRepository& settings, BundleFetcher fetch)
      : repo_(repo), settings_(settings), fetch_(std::move(fetch)) {}

  core::Result<CatalogState> GetState(const core::Context& ctx) override;
  core::Result<CatalogSyncPreview> CheckRemoteUpdate(const core::Context& ctx,
                                                     const std::string& source_url) override;
  core::Result<CatalogSyncResult> ApplyRemoteSync(const core::Context& ctx,
                                                  const std::string& source_url) override;
  core::Result<CatalogSyncResult> ImportBundle(const core::Context& ctx,
                                               const CatalogBundle& bundle) override;
  core::Result<CatalogBundle> ExportBundle(const core::Context& ctx, bool include_custom) override;
  core::Result<CatalogColor> CreateCustomColor(const core::Context& ctx,
                                               CreateCatalogColorRequest req) override;
  core::Status UpdateColor(const core::Context& ctx, int64_t id,
                           const UpdateCatalogColorRequest& req) override;
  core::Status DeleteOrHideColor(const core::Context& ctx, int64_t id) override;
  core::Result<CatalogState> RestoreOfficialDefaults(const core::Context& ctx) override;

 private:
  // A setting's value; a failed read counts as empty.
  std::string Setting(const core::Context& ctx, const std::string& key);
  // given is the source_url a caller passed; kDefaultSourceURL is the last resort, after the
  // request and the settings. Since Setting turns a failed read into an empty string, its result
  // cannot tell a read error from a setting stored empty.
  std::string resolveSourceURL(const core::Context& ctx, const std::string& given);

  // Being references, these two members also rule out assigning one service to another.
  CatalogRepository& repo_;
  db::SettingsRepository& settings_;
  BundleFetcher fetch_;
};

}  // namespace norrin::catalog
