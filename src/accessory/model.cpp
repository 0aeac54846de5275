/*
 * Maps the accessory records to JSON and request bodies back to structs. The WriteJson methods
 * nest, so a snapshot writes its lists and a box plan its input and rows, while the binding
 * functions run a core::Binder over the text and return its ok(). BoxPlan goes both ways, being
 * received, stored and sent as JSON, so its writer and BindBoxPlan must agree on every key. The
 * rules here look at single fields; whether an item exists or a count still holds is settled by
 * the repo.
 */
#include "accessory/model.h"

#include "core/json_bind.h"

namespace norrin::accessory {

using core::JsonWriter;

void AccessoryItem::WriteJson(JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("category", category)
      .Field("name", name)
      .Field("spec_size", spec_size)
      .Field("material_finish", material_finish)
      .Field("unit", unit)
      .Field("quantity", quantity)
      .Field("low_stock_threshold", low_stock_threshold)
      .Field("location", location)
      .Field("purchase_url", purchase_url)
      .Field("notes", notes)
      .Field("created_at", created_at)
      .Field("updated_at", updated_at)
      .EndObject();
}

void AccessoryBatch::WriteJson(JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("item_id", item_id)
      .Field("purchase_date", purchase_date)
      .Field("channel", channel)
      .Field("quantity", quantity)
      .Field("total_price", total_price)
      .Field("currency", currency)
      .Field("notes", notes)
      .Field("created_at", created_at)
      .Field("updated_at", updated_at)
      .EndObject();
}

void AccessoryEvent::WriteJson(JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("item_id", item_id)
      .Field("name", name)
      .Field("spec_size", spec_size)
      .Field("unit", unit)
      .Field("mode", mode)
      .Field("before_qty", before_qty)
      .Field("after_qty", after_qty)
      .Field("created_at", created_at)
      .Field("undone_at", undone_at)
      .Field("can_undo", can_undo)
      .EndObject();
}

// lines and total_price go out as the text they came in as; the plan around this input holds the
// numbers, in rows and total_cents.
void BoxInput::WriteJson(JsonWriter& w) const {
  w.BeginObject()
      .Field("name", name)
      .Field("category", category)
      .Field("material_finish", material_finish)
      .Field("unit", unit)
      .Field("location", location)
      .Field("lines", lines)
      .Field("total_price", total_price)
      .Field("purchase_date", purchase_date)
      .Field("channel", channel)
      .EndObject();
}

void BoxLine::WriteJson(JsonWriter& w) const {
  w.BeginObject()
      .Field("spec_size", spec_size)
      .Field("item_id", item_id)
      .Field("before", before)
      .Field("quantity", quantity)
      .Field("after", after)
      .EndObject();
}

// Stored receipts are this JSON and are read back by BindBoxPlan. A key renamed on one side only
// would lose its value on the way back.
void BoxPlan::WriteJson(JsonWriter& w) const {
  w.BeginObject().Field("request_id", request_id).Key("input");
  input.WriteJson(w);
  w.Key("rows");
  // The core:: prefix is needed: inside this method a plain WriteJson names the member, which
  // hides the free function.
  core::WriteJson(w, rows);
  w.Field("total_qty", total_qty)
      .Field("total_cents", total_cents)
      .Field("revision", revision)
      .EndObject();
}

void AccessorySnapshot::WriteJson(JsonWriter& w) const {
  w.BeginObject().Key("stock_events");
  core::WriteJson(w, stock_events);
  // With 0 the key is absent and not written as 0, so a reader tells the two cases apart by its
  // presence.
  if (adjustment_id != 0) w.Field("adjustment_id", adjustment_id);
  w.Key("stock_boxes");
  core::WriteJson(w, stock_boxes);
  w.Key("boxes");
  core::WriteJson(w, boxes);
  w.Key("items");
  core::WriteJson(w, items);
  w.Key("batches");
  core::WriteJson(w, batches);
  w.EndObject();
}

void CreatedAccessory::WriteJson(JsonWriter& w) const {
  w.BeginObject().Field("created_item_id", created_item_id).Key("snapshot");
  snapshot.WriteJson(w);
  w.EndObject();
}

void BoxCommit::WriteJson(JsonWriter& w) const {
  w.BeginObject().Key("receipt");
  receipt.WriteJson(w);
  w.Key("snapshot");
  snapshot.WriteJson(w);
  w.EndObject();
}

namespace {

using core::Binder;
using core::kRequired;
using core::Min;
using core::RequiredMin;

// The item fields that creating and editing an item share.
template <class Request>
Binder& BindItemFields(Binder& b, Request& req) {
  // A template because the two request structs share field names but no base type. The binder is
  // returned so that the caller can chain further fields. A quantity of 0 passes Min(0), -1 fails
  // the bind.
  return b.String("category", req.category, kRequired)
      .String("name", req.name, kRequired)
      .String("spec_size", req.spec_size)
      .String("material_finish", req.material_finish)
      .String("unit", req.unit)
      .Int("quantity", req.quantity, Min(0))
      .Int("low_stock_threshold", req.low_stock_threshold, Min(0))
      .String("location", req.location)
      .String("purchase_url", req.purchase_url)
      .String("notes", req.notes);
}

void BindBoxInput(Binder& b, BoxInput& in) {
  // Each value is taken as plain text with no kRequired rule, so judging the content of lines,
  // total_price or the date is left to the caller.
  b.String("name", in.name)
      .String("category", in.category)
      .String("material_finish", in.material_finish)
      .String("unit", in.unit)
      .String("location", in.location)
      .String("lines", in.lines)
      .String("total_price", in.total_price)
      .String("purchase_date", in.purchase_date)
      .String("channel", in.channel);
}

void BindBoxPlan(Binder& b, BoxPlan& plan) {
  // Rows are appended below, so a plan that already held some would keep them. They are emptied
  // even when the body then fails to bind.
  plan.rows.clear();
  b.String("request_id", plan.request_id)
      .Object("input", [&](Binder& sub) { BindBoxInput(sub, plan.input); })
      .ObjectList("rows",
                  [&](Binder& sub) {
                    // The reference is used only within this call; the next emplace_back may move
                    // the vector's storage and leave it dangling.
                    BoxLine& row = plan.rows.emplace_back();
                    sub.String("spec_size", row.spec_size)
                        .Int("item_id", row.item_id)
                        .Int("before", row.before)
                        .Int("quantity", row.quantity)
                        .Int("after", row.after);
                  })
      .Int("total_qty", plan.total_qty)
      .NullableInt("total_cents", plan.total_cents)
      .String("revision", plan.revision);
}

}  // namespace

bool Bind(std::string_view body, CreateAccessoryRequest& out) {
  Binder b(body);
  // purchase_quantity has no lower bound here. The repo's CreateItem writes a purchase only when
  // it is above 0, so -3 binds but adds no purchase there.
  BindItemFields(b, out)
      .Bool("record_purchase", out.record_purchase)
      .String("purchase_date", out.purchase_date)
      .String("channel", out.channel)
      .Int("purchase_quantity", out.purchase_quantity)
      .NullableNumber("total_price", out.total_price)
      .String("batch_notes", out.batch_notes);
  return b.ok();
}

bool Bind(std::string_view body, UpdateAccessoryRequest& out) {
  Binder b(body);
  BindItemFields(b, out);
  return b.ok();
}

bool Bind(std::string_view body, AdjustAccessoryStockRequest& out) {
  Binder b(body);
  // Only the presence of mode is checked, not its value. delta may be negative, since stock can be
  // taken out, while quantity is an absolute count and may not.
  b.String("mode", out.mode, kRequired)
      .Int("delta", out.delta)
      .Int("quantity", out.quantity, Min(0));
  return b.ok();
}

bool Bind(std::string_view body, AddAccessoryBatchRequest& out) {
  Binder b(body);
  // A purchase needs an item and at least one piece: quantity 0 or a missing item_id fails the
  // bind.
  b.Int("item_id", out.item_id, RequiredMin(1))
      .String("purchase_date", out.purchase_date)
      .String("channel", out.channel)
      .Int("quantity", out.quantity, RequiredMin(1))
      .NullableNumber("total_price", out.total_price)
      .String("notes", out.notes);
  return b.ok();
}

bool Bind(std::string_view body, UpdateAccessoryBatchRequest& out) {
  Binder b(body);
  // There is no item_id here, so an edit cannot move a purchase to another item.
  b.String("purchase_date", out.purchase_date)
      .String("channel", out.channel)
      .Int("quantity", out.quantity, RequiredMin(1))
      .NullableNumber("total_price", out.total_price)
      .String("notes", out.notes);
  return b.ok();
}

bool Bind(std::string_view body, AccessoryBatchIDsRequest& out) {
  Binder b(body);
  b.IntList("item_ids", out.item_ids, RequiredMin(1));
  return b.ok();
}

bool readBox(std::string_view body, BoxInput& out) {
  // Tested before the binder is built, so an oversized body is never parsed. The limit counts
  // bytes, not characters: 262144 passes, 262145 does not.
  if (body.size() > kMaxBoxBody) return false;
  Binder b(body, /*strict=*/true);
  BindBoxInput(b, out);
  return b.ok();
}

bool readBox(std::string_view body, BoxPlan& out) {
  if (body.size() > kMaxBoxBody) return false;
  Binder b(body, /*strict=*/true);
  BindBoxPlan(b, out);
  return b.ok();
}

bool decodeBoxPlan(std::string_view json, BoxPlan& out) {
  // Neither strict nor limited in size, unlike readBox. A receipt can be longer than the request
  // it came from, since new rows have their item_id filled in before it is stored.
  Binder b(json);
  BindBoxPlan(b, out);
  return b.ok();
}

}  // namespace norrin::accessory
