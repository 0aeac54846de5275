/*
 * Checks client requests, passes them to the repository and builds the state sent back. Sync and
 * import follow one path: obtain a bundle, merge it, record version and time in the settings, then
 * read the state again. Settings are written only after the merge succeeds, so a failed merge
 * leaves the recorded version alone. Export runs the other way and regroups the visible rows into
 * a bundle.
 */
#include "catalog/service.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/embedded.h"
#include "core/color.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::catalog {

using core::Err;
using core::Result;
using core::Status;

namespace {

// The seeding writes the first two keys through constants of its own, so a renamed key must be
// changed in both places.
const std::string kCatalogVersion = "catalog_version";
const std::string kEmbeddedVersion = "embedded_catalog_version";
const std::string kSourceURL = "catalog_source_url";
const std::string kSyncedAt = "catalog_synced_at";

// Counts colours per brand slug in one pass. The brand name comes from the first colour seen for a
// slug, which in ListColors order is a custom one if there is any. A brand with two official
// colours, one of them hidden, and one visible custom colour gives official 2, custom 1, visible
// 2.
std::vector<CatalogBrandSummary> Summarise(const std::vector<CatalogColor>& colors) {
  std::vector<CatalogBrandSummary> out;
  std::unordered_map<std::string, size_t> index;
  for (const auto& c : colors) {
    // out.size() is taken before the push, so it is the position the new summary is about to fill.
    // For a slug already known it is ignored and the stored position is used.
    auto [it, added] = index.try_emplace(c.brand_slug, out.size());
    if (added) out.push_back({c.brand_slug, c.brand, 0, 0, 0});
    CatalogBrandSummary& s = out[it->second];
    if (c.source == kSourceCustom) {
      ++s.custom_count;
    } else {
      ++s.official_count;
    }
    if (!c.hidden && !c.deprecated) ++s.visible_count;
  }
  // Stable, so brands with equal names but different slugs keep the order in which they were first
  // seen.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.brand < b.brand; });
  return out;
}

// Today's local date as YYYY.MM.DD, the version of an export when none is stored.
std::string TodayVersion() {
  std::string day = core::TodayLocal();
  std::replace(day.begin(), day.end(), '-', '.');
  return day;
}

}  // namespace

// A failed read looks the same as an unset value, so callers go on to their fallbacks instead of
// failing the request.
std::string catalogService::Setting(const core::Context& ctx, const std::string& key) {
  auto value = settings_.Get(ctx, key);
  return value ? *value : std::string();
}

// The caller's address wins, then the stored one, then the default. A given value of only spaces
// is trimmed to empty and counts as not given.
std::string catalogService::resolveSourceURL(const core::Context& ctx, const std::string& given) {
  std::string url = core::Trimmed(given);
  if (url.empty()) url = Setting(ctx, kSourceURL);
  if (url.empty()) url = std::string(kDefaultSourceURL);
  return url;
}

Result<CatalogState> catalogService::GetState(const core::Context& ctx) {
  // Hidden and deprecated colours are included, so the summaries count them and a client can offer
  // to show them again.
  TRY_ASSIGN(std::vector<CatalogColor> colors, repo_.ListColors(ctx, true));
  CatalogState state;
  state.version = Setting(ctx, kCatalogVersion);
  if (state.version.empty()) state.version = Setting(ctx, kEmbeddedVersion);
  state.source_url = Setting(ctx, kSourceURL);
  if (state.source_url.empty()) state.source_url = std::string(kDefaultSourceURL);
  state.last_synced = Setting(ctx, kSyncedAt);
  // Must come before the move on the next line, which gives the list away.
  state.summaries = Summarise(colors);
  state.colors = std::move(colors);
  return state;
}

// Takes the same steps as a sync up to the merge, but only asks for the preview; neither the
// address nor the version is stored.
Result<CatalogSyncPreview> catalogService::CheckRemoteUpdate(const core::Context& ctx,
                                                             const std::string& source_url) {
  const std::string url = resolveSourceURL(ctx, source_url);
  TRY_ASSIGN(CatalogBundle bundle, fetch_(ctx, url));
  return repo_.PreviewOfficialMerge(ctx, bundle, Setting(ctx, kCatalogVersion));
}

Result<CatalogSyncResult> catalogService::ApplyRemoteSync(const core::Context& ctx,
                                                          const std::string& source_url) {
  const std::string url = resolveSourceURL(ctx, source_url);
  // Fetching comes first, so a source that cannot be read leaves both catalogue and settings
  // untouched.
  TRY_ASSIGN(CatalogBundle bundle, fetch_(ctx, url));
  CatalogSyncResult result;
  TRY_ASSIGN(result.preview,
             repo_.ApplyOfficialMerge(ctx, bundle, Setting(ctx, kCatalogVersion)));
  // The merge stays applied even if these writes fail.
  (void)settings_.Set(ctx, kSourceURL, url);
  // A bundle without a version is still merged, but the version recorded earlier stays.
  if (!bundle.manifest.version.empty()) {
    (void)settings_.Set(ctx, kCatalogVersion, bundle.manifest.version);
  }
  (void)settings_.Set(ctx, kSyncedAt, core::NowUTC());
  // Read after the settings are written, so the returned state carries the new version, address
  // and sync time.
  TRY_ASSIGN(result.state, GetState(ctx));
  return result;
}

Result<CatalogSyncResult> catalogService::ImportBundle(const core::Context& ctx,
                                                       const CatalogBundle& bundle) {
  // Refused before the merge, so an empty import changes nothing. Unlike a sync, an import leaves
  // the stored source address alone.
  if (bundle.brands.empty()) return Err(core::Error("导入的色库文件不包含有效品牌数据"));
  CatalogSyncResult result;
  TRY_ASSIGN(result.preview,
             repo_.ApplyOfficialMerge(ctx, bundle, Setting(ctx, kCatalogVersion)));
  if (!bundle.manifest.version.empty()) {
    (void)settings_.Set(ctx, kCatalogVersion, bundle.manifest.version);
  }
  (void)settings_.Set(ctx, kSyncedAt, core::NowUTC());
  TRY_ASSIGN(result.state, GetState(ctx));
  return result;
}

Result<CatalogBundle> catalogService::ExportBundle(const core::Context& ctx, bool include_custom) {
  // Hidden and deprecated colours are not exported, and a brand left with no listed colour gets no
  // file.
  TRY_ASSIGN(std::vector<CatalogColor> colors, repo_.ListColors(ctx, false));
  std::string version = Setting(ctx, kCatalogVersion);
  if (version.empty()) version = TodayVersion();

  CatalogBundle bundle;
  std::unordered_map<std::string, size_t> index;
  for (const auto& c : colors) {
    if (!include_custom && c.source == kSourceCustom) continue;
    auto [it, added] = index.try_emplace(c.brand_slug, bundle.brands.size());
    if (added) {
      CatalogBrandFile file;
      file.slug = c.brand_slug;
      file.brand = c.brand;
      file.version = version;
      bundle.brands.push_back(std::move(file));
    }
    // The reference is taken after the push_back above, which may move the vector's elements. It
    // is fetched anew for each colour for the same reason.
    CatalogBrandFile& file = bundle.brands[it->second];
    // Keeps each material once, in the order the colours first mention it.
    if (std::find(file.materials.begin(), file.materials.end(), c.material) ==
        file.materials.end()) {
      file.materials.push_back(c.material);
    }
    CatalogRawColor raw;
    const std::string prefix = c.brand_slug + ":";
    // Undoes the key the seeding builds: "acme:PLA-red" becomes "PLA-red". A custom key such as
    // "custom:acme:1700" does not start with "acme:", so it is exported whole.
    raw.id = core::StartsWith(c.catalog_key, prefix) ? c.catalog_key.substr(prefix.size())
                                                     : c.catalog_key;
    raw.material = c.material;
    raw.series = c.series;
    raw.finish = c.finish;
    raw.official_code = c.official_code;
    raw.name = c.name;
    raw.hex = c.hex;
    raw.appearance = c.appearance;
    file.colors.push_back(std::move(raw));
  }
  // Orders files by slug, whatever the listing order was. The positions held in index are no
  // longer valid after this, so all grouping must be finished.
  std::sort(bundle.brands.begin(), bundle.brands.end(),
            [](const auto& a, const auto& b) { return a.slug < b.slug; });

  bundle.manifest.schema_version = 1;
  bundle.manifest.version = version;
  bundle.manifest.updated_at = core::NowUTC();
  // Built last because each entry's count is the final number of colours in its file.
  for (const auto& file : bundle.brands) {
    bundle.manifest.brands.push_back({file.slug, file.brand, "brands/" + file.slug + ".json",
                                      static_cast<int64_t>(file.colors.size()), file.version});
  }
  return bundle;
}

// Takes the request by value because it trims the fields in place before handing it on.
Result<CatalogColor> catalogService::CreateCustomColor(const core::Context& ctx,
                                                       CreateCatalogColorRequest req) {
  req.brand = core::Trimmed(req.brand);
  req.material = core::Trimmed(req.material);
  req.series = core::Trimmed(req.series);
  req.finish = core::Trimmed(req.finish);
  req.name = core::Trimmed(req.name);
  req.official_code = core::Trimmed(req.official_code);
  req.hex = core::normalizeHex(req.hex);
  // Binding checks that the required fields are present, not that they hold text, so a name of
  // only spaces is caught here after trimming. An empty result from normalizeHex stands for a hex
  // it could not accept.
  if (req.brand.empty() || req.material.empty() || req.name.empty() || req.hex.empty()) {
    return Err(core::kErrValidation);
  }
  // The finish and series stand in for the colour family, so "透明" in either reads transparent.
  const std::string appearance =
      core::normalizeAppearance(req.appearance, req.finish + " " + req.series);
  return repo_.CreateCustomColor(ctx, req, appearance);
}

Status catalogService::UpdateColor(const core::Context& ctx, int64_t id,
                                   const UpdateCatalogColorRequest& req) {
  if (id <= 0) return Err(core::kErrValidation);
  // An absent hex passes and leaves the stored one; a given one must be a colour that normalizeHex
  // accepts, so a blank hex is refused here.
  if (req.hex && core::normalizeHex(*req.hex).empty()) return Err(core::kErrValidation);
  return repo_.UpdateColor(ctx, id, req);
}

Status catalogService::DeleteOrHideColor(const core::Context& ctx, int64_t id) {
  if (id <= 0) return Err(core::kErrValidation);
  return repo_.DeleteOrHideColor(ctx, id);
}

Result<CatalogState> catalogService::RestoreOfficialDefaults(const core::Context& ctx) {
  // Loaded before anything is cleared, so a failure here leaves the user's edits and hidden flags
  // in place.
  TRY_ASSIGN(CatalogBundle bundle, LoadEmbeddedBundle());
  // Once this succeeds, the catalogue version goes back to the embedded bundle's, since that is
  // what was merged. The stored source address and sync time are kept.
  TRY_STATUS(repo_.RestoreOfficialDefaults(ctx, bundle));
  (void)settings_.Set(ctx, kCatalogVersion, bundle.manifest.version);
  return GetState(ctx);
}

}  // namespace norrin::catalog
