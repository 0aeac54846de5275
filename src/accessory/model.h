// The accessory store's records as clients read and send them: items, purchases, stock events,
// the snapshot, the box import's input, rows and plan, and the bound request bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace norrin::accessory {

struct AccessoryItem {
  int64_t id = 0;
  std::string category;
  std::string name;
  std::string spec_size;
  std::string material_finish;
  std::string unit;
  int64_t quantity = 0;
  int64_t low_stock_threshold = 0;
  std::string location;
  std::string purchase_url;
  std::string notes;
  std::string created_at;
  std::string updated_at;

  void WriteJson(core::JsonWriter& w) const;
};

struct AccessoryBatch {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> total_price;
  std::string currency;
  std::string notes;
  std::string created_at;
  std::string updated_at;

  void WriteJson(core::JsonWriter& w) const;
};

struct AccessoryEvent {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string name;
  std::string spec_size;
  std::string unit;
  std::string mode;
  int64_t before_qty = 0;
  int64_t after_qty = 0;
  std::string created_at;
  std::string undone_at;
  bool can_undo = false;

  void WriteJson(core::JsonWriter& w) const;
};

struct BoxInput {
  std::string name;
  std::string category;
  std::string material_finish;
  std::string unit;
  std::string location;
  std::string lines;
  std::string total_price;
  std::string purchase_date;
  std::string channel;

  void WriteJson(core::JsonWriter& w) const;
};

struct BoxLine {
  std::string spec_size;
  int64_t item_id = 0;
  int64_t before = 0;
  int64_t quantity = 0;
  int64_t after = 0;

  void WriteJson(core::JsonWriter& w) const;
};

struct BoxPlan {
  std::string request_id;
  BoxInput input;
  std::vector<BoxLine> rows;
  int64_t total_qty = 0;
  std::optional<int64_t> total_cents;
  std::string revision;

  void WriteJson(core::JsonWriter& w) const;
};

struct AccessorySnapshot {
  std::vector<AccessoryEvent> stock_events;
  int64_t adjustment_id = 0;  // left out of the JSON when 0
  std::vector<BoxPlan> stock_boxes;
  std::vector<BoxPlan> boxes;
  std::vector<AccessoryItem> items;
  std::vector<AccessoryBatch> batches;
  // The data generation it was read at (not part of the JSON).
  uint64_t generation = 0;

  void WriteJson(core::JsonWriter& w) const;
};

// The answer to an item creation: the new id beside the snapshot.
struct CreatedAccessory {
  int64_t created_item_id = 0;
  AccessorySnapshot snapshot;

  void WriteJson(core::JsonWriter& w) const;
};

// The answer to a box commit: the committed (or stored) plan beside the snapshot.
struct BoxCommit {
  BoxPlan receipt;
  AccessorySnapshot snapshot;

  void WriteJson(core::JsonWriter& w) const;
};

// Request bodies. Bind* reads one from a JSON body and applies its field rules; false means the
// body does not bind (empty, malformed, a wrong type or a broken rule). Unknown keys are ignored.

struct CreateAccessoryRequest {
  std::string category;
  std::string name;
  std::string spec_size;
  std::string material_finish;
  std::string unit;
  int64_t quantity = 0;
  int64_t low_stock_threshold = 0;
  std::string location;
  std::string purchase_url;
  std::string notes;
  bool record_purchase = false;
  std::string purchase_date;
  std::string channel;
  int64_t purchase_quantity = 0;
  std::optional<double> total_price;
  std::string batch_notes;
};

struct UpdateAccessoryRequest {
  std::string category;
  std::string name;
  std::string spec_size;
  std::string material_finish;
  std::string unit;
  int64_t quantity = 0;
  int64_t low_stock_threshold = 0;
  std::string location;
  std::string purchase_url;
  std::string notes;
};

struct AdjustAccessoryStockRequest {
  std::string mode;
  int64_t delta = 0;
  int64_t quantity = 0;
};

struct AddAccessoryBatchRequest {
  int64_t item_id = 0;
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> total_price;
  std::string notes;
};

struct UpdateAccessoryBatchRequest {
  std::string purchase_date;
  std::string channel;
  int64_t quantity = 0;
  std::optional<double> total_price;
  std::string notes;
};

struct AccessoryBatchIDsRequest {
  std::vector<int64_t> item_ids;
};

bool Bind(std::string_view body, CreateAccessoryRequest& out);
bool Bind(std::string_view body, UpdateAccessoryRequest& out);
bool Bind(std::string_view body, AdjustAccessoryStockRequest& out);
bool Bind(std::string_view body, AddAccessoryBatchRequest& out);
bool Bind(std::string_view body, UpdateAccessoryBatchRequest& out);
bool Bind(std::string_view body, AccessoryBatchIDsRequest& out);

// The box routes' strict reader: at most kMaxBoxBody bytes, one JSON object and nothing but white
// space after it, no unknown key at any depth, every value of its documented JSON type.
inline constexpr size_t kMaxBoxBody = 262144;
bool readBox(std::string_view body, BoxInput& out);
bool readBox(std::string_view body, BoxPlan& out);

// Decodes a stored receipt (a BoxPlan as JSON text); false when it does not decode.
bool decodeBoxPlan(std::string_view json, BoxPlan& out);

}  // namespace norrin::accessory
