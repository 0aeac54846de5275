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

// The records are templates over their text type: std::string for records held in memory, and
// std::string_view for a row written out while the query runs, without copying its text.
template <class Text>
struct BasicFilamentSpec {
  int64_t id = 0;
  Text brand;
  Text material;
  Text series;
  Text color_name;
  Text official_code;
  Text color_hex;
  Text color_family;
  Text color_appearance;
  int64_t nominal_weight_g = 0;
  Text notes;
  Text created_at;
  Text updated_at;

  void WriteJson(core::JsonWriter& w) const;
};
using FilamentSpec = BasicFilamentSpec<std::string>;

template <class Text>
struct BasicPurchaseBatch {
  int64_t id = 0;
  int64_t spec_id = 0;
  Text purchase_date;
  Text channel;
  int64_t quantity = 0;
  std::optional<double> unit_price;  // unknown price: JSON null
  Text currency;
  Text packaging;
  int64_t unopened_count = 0;
  int64_t opened_count = 0;
  int64_t depleted_count = 0;
  Text notes;
  Text created_at;
  Text updated_at;

  void WriteJson(core::JsonWriter& w) const;
};
using PurchaseBatch = BasicPurchaseBatch<std::string>;

template <class Text>
struct BasicCustomOption {
  int64_t id = 0;
  Text category;
  Text value;
  Text parent_material;  // left out of the JSON when empty
  Text source;
  int64_t sort_order = 0;
  Text created_at;

  void WriteJson(core::JsonWriter& w) const;
};
using CustomOption = BasicCustomOption<std::string>;

// The snapshot object's layout, each list's elements written by its callback: from records in
// memory, or row by row while the queries run.
template <class Specs, class Batches, class Options>
void WriteSnapshotJson(core::JsonWriter& w, Specs&& specs, Batches&& batches, Options&& options) {
  w.BeginObject().Key("specs").BeginArray();
  specs();
  w.EndArray().Key("batches").BeginArray();
  batches();
  w.EndArray().Key("options").BeginArray();
  options();
  w.EndArray().EndObject();
}

// The whole store; every filament operation answers with a fresh one.
struct SpoolerySnapshot {
  std::vector<FilamentSpec> specs;
  std::vector<PurchaseBatch> batches;
  std::vector<CustomOption> options;
  // The data generation it was read at (not part of the JSON).
  uint64_t generation = 0;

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
