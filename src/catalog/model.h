// The catalogue's records as clients read them (colours, brand summaries, the state, the merge
// preview) and the request records its routes accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace norrin::catalog {

inline constexpr std::string_view kSourceOfficial = "official";
inline constexpr std::string_view kSourceCustom = "custom";

struct CatalogColor {
  int64_t id = 0;
  std::string catalog_key;
  std::string brand_slug;
  std::string brand;
  std::string material;
  std::string series;
  std::string finish;
  std::string name;
  std::string official_code;
  std::string hex;
  std::string appearance;
  std::string source;
  bool user_overridden = false;
  bool hidden = false;
  bool deprecated = false;
  std::string updated_at;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogBrandSummary {
  std::string brand_slug;
  std::string brand;
  int64_t official_count = 0;
  int64_t custom_count = 0;
  int64_t visible_count = 0;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogState {
  std::string version;
  std::string source_url;
  std::string last_synced;
  std::vector<CatalogBrandSummary> summaries;
  std::vector<CatalogColor> colors;

  void WriteJson(core::JsonWriter& w) const;
};

// What a merge of a bundle does (or would do) to the stored catalogue.
struct CatalogSyncPreview {
  std::string remote_version;
  std::string current_version;
  int64_t new_colors = 0;
  int64_t updated_colors = 0;
  int64_t deprecated_colors = 0;
  int64_t skipped_user_edited = 0;
  std::vector<std::string> new_brands;
  std::vector<std::string> new_materials;
  int64_t total_incoming_count = 0;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogSyncResult {
  CatalogSyncPreview preview;
  CatalogState state;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogSyncRequest {
  std::string source_url;
};

struct CreateCatalogColorRequest {
  std::string brand;
  std::string material;
  std::string series;
  std::string finish;
  std::string name;
  std::string official_code;
  std::string hex;
  std::string appearance;
};

// Absent or null leaves the stored value; present (even blank) sets it.
struct UpdateCatalogColorRequest {
  std::optional<std::string> name;
  std::optional<std::string> hex;
  std::optional<std::string> series;
  std::optional<std::string> finish;
  std::optional<std::string> official_code;
  std::optional<std::string> appearance;
  std::optional<bool> hidden;
};

// Bind the request bodies; false on a body that is not an object, a wrong JSON type or a missing
// required field (brand, material, name and hex of a custom colour).
bool Bind(std::string_view body, CatalogSyncRequest& out);
bool Bind(std::string_view body, CreateCatalogColorRequest& out);
bool Bind(std::string_view body, UpdateCatalogColorRequest& out);

}  // namespace norrin::catalog
