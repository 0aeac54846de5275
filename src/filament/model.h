// The filament store's records as clients read them (specs, purchase batches, dictionary
// options and the snapshot of all three) and the request records the filament routes accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace norrin::filament {

// Batch initial statuses after normalisation.
inline constexpr std::string_view kStatusOpened = "opened";
inline constexpr std::string_view kStatusUnopened = "unopened";

struct FilamentSpec {
  int64_t id = 0;
  std::string brand;
  std::string material;
  std::string series;
  std::string color_name;
  std::string official_code;
  std::string color_hex;
  std::string color_family;
  std::string color_appearance;
  int64_t nominal_weight_g = 0;
  std::string notes;
  std::string created_at;
  std::string updated_at;

  void WriteJson(core::JsonWriter& w) const;
};

struct PurchaseBatch {
  int64_t id = 0;
  int64_t spec_id = 0;
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> unit_price;  // unknown price: JSON null
  std::string currency;
  std::string packaging;
  int64_t unopened_count = 0;
  int64_t opened_count = 0;
  int64_t depleted_count = 0;
  std::string notes;
  std::string created_at;
  std::string updated_at;

  void WriteJson(core::JsonWriter& w) const;
};

struct CustomOption {
  int64_t id = 0;
  std::string category;
  std::string value;
  std::string parent_material;  // left out of the JSON when empty
  std::string source;
  int64_t sort_order = 0;
  std::string created_at;

  void WriteJson(core::JsonWriter& w) const;
};

// The whole store; every filament operation answers with a fresh one.
struct SpoolerySnapshot {
  std::vector<FilamentSpec> specs;
  std::vector<PurchaseBatch> batches;
  std::vector<CustomOption> options;

  void WriteJson(core::JsonWriter& w) const;
};

// The answer of creating a spec with its first batch.
struct CreateSpecResult {
  int64_t created_spec_id = 0;
  SpoolerySnapshot snapshot;

  void WriteJson(core::JsonWriter& w) const;
};

// Request records. Each Bind applies the record's field rules: required means present and not the
// zero value, min is a lower bound, a value of the wrong JSON type fails, unknown keys are
// ignored. Bind returns false when the body does not bind.

struct CreateFilamentRequest {
  std::string brand;
  std::string material;
  std::string series;
  std::string color_name;
  std::string official_code;
  std::string color_hex;
  std::string color_family;
  std::string color_appearance;
  int64_t nominal_weight_g = 0;
  std::string spec_notes;
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> unit_price;
  std::string packaging;
  std::string initial_status;
  std::string batch_notes;
};

struct UpdateSpecRequest {
  std::string brand;
  std::string material;
  std::string series;
  std::string color_name;
  std::string official_code;
  std::string color_hex;
  std::string color_family;
  std::string color_appearance;
  int64_t nominal_weight_g = 0;
  std::string notes;
};

struct AddBatchRequest {
  int64_t spec_id = 0;
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> unit_price;
  std::string packaging;
  std::string initial_status;
  std::string notes;
};

// No quantity: the stored quantity becomes the sum of the three counts.
struct UpdateBatchRequest {
  std::string purchase_date;
  std::string channel;
  std::optional<double> unit_price;  // null clears the price
  std::string packaging;
  int64_t unopened_count = 0;
  int64_t opened_count = 0;
  int64_t depleted_count = 0;
  std::string notes;
};

struct BatchIDsRequest {
  std::vector<int64_t> spec_ids;
};

struct CreateOptionRequest {
  std::string category;
  std::string value;
  std::string parent_material;
};

bool Bind(std::string_view body, CreateFilamentRequest& req);
bool Bind(std::string_view body, UpdateSpecRequest& req);
bool Bind(std::string_view body, AddBatchRequest& req);
bool Bind(std::string_view body, UpdateBatchRequest& req);
bool Bind(std::string_view body, BatchIDsRequest& req);
bool Bind(std::string_view body, CreateOptionRequest& req);

}  // namespace norrin::filament
