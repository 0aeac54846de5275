/*
 * Defines the JSON form of the filament data in both directions. Outgoing, each record writes its
 * own object, and the snapshot passes its three lists to WriteSnapshotJson. Incoming, each Bind
 * overload declares a request's fields and rules on a core::Binder and returns its verdict. These
 * rules look at fields one by one; rules across fields, such as batch counts adding up, are not
 * checked here.
 */
#include "filament/model.h"

#include "core/json_bind.h"

namespace norrin::filament {

using core::kRequired;
using core::Min;
using core::RequiredMin;

// Written once for both text types: std::string for records that own their text and
// std::string_view for records that only point at it, whose text must stay alive until this
// returns.
template <class Text>
void BasicFilamentSpec<Text>::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("brand", brand)
      .Field("material", material)
      .Field("series", series)
      .Field("color_name", color_name)
      .Field("official_code", official_code)
      .Field("color_hex", color_hex)
      .Field("color_family", color_family)
      .Field("color_appearance", color_appearance)
      .Field("nominal_weight_g", nominal_weight_g)
      .Field("notes", notes)
      .Field("created_at", created_at)
      .Field("updated_at", updated_at)
      .EndObject();
}

template <class Text>
void BasicPurchaseBatch<Text>::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("spec_id", spec_id)
      .Field("purchase_date", purchase_date)
      .Field("channel", channel)
      .Field("quantity", quantity)
      .Field("unit_price", unit_price)
      .Field("currency", currency)
      .Field("packaging", packaging)
      .Field("unopened_count", unopened_count)
      .Field("opened_count", opened_count)
      .Field("depleted_count", depleted_count)
      .Field("notes", notes)
      .Field("created_at", created_at)
      .Field("updated_at", updated_at)
      .EndObject();
}

template <class Text>
void BasicCustomOption<Text>::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Field("id", id).Field("category", category).Field("value", value);
  // The key is left out when there is no parent, so readers must treat a missing parent_material
  // as none.
  if (!parent_material.empty()) w.Field("parent_material", parent_material);
  w.Field("source", source)
      .Field("sort_order", sort_order)
      .Field("created_at", created_at)
      .EndObject();
}

// The template bodies live in this .cpp, so other files can link only to the versions instantiated
// here. Another text type needs its own lines.
template struct BasicFilamentSpec<std::string>;
template struct BasicFilamentSpec<std::string_view>;
template struct BasicPurchaseBatch<std::string>;
template struct BasicPurchaseBatch<std::string_view>;
template struct BasicCustomOption<std::string>;
template struct BasicCustomOption<std::string_view>;

// With 1,000 specs, 3,000 batches and 100 options this reserves 400,000 + 1,200,000 + 16,000 =
// 1,616,000 bytes beyond what is already written. The existing size is added because
// CreateSpecResult has begun its object in the same buffer. It is an estimate: longer text still
// fits, at the cost of another growth.
void SpoolerySnapshot::WriteJson(core::JsonWriter& w) const {
  // The snapshot is the biggest answer and is sent after every change: size the output once
  // instead of growing it by doubling (a record takes a few hundred bytes).
  w.out().reserve(w.out().size() + 400 * specs.size() + 400 * batches.size() +
                  160 * options.size());
  // Turns a list into a callback that writes its items, so WriteSnapshotJson decides when each
  // list is written. The callbacks refer to the lists without copying them, which holds because
  // they are used only during this call.
  auto each = [&](const auto& list) {
    return [&] {
      for (const auto& item : list) item.WriteJson(w);
    };
  };
  WriteSnapshotJson(w, each(specs), each(batches), each(options));
}

// The snapshot writes itself straight into the open object as the value of the key just written,
// so Key must come immediately before it.
void CreateSpecResult::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Field("created_spec_id", created_spec_id).Key("snapshot");
  snapshot.WriteJson(w);
  w.EndObject();
}

namespace {

// The spec fields that creating and editing a spec share (only their notes key differs).
template <class Request>
core::Binder& BindSpecFields(core::Binder& b, Request& req) {
  // Returns the same binder, so callers go on chaining their own fields and a single ok() covers
  // the shared and the added ones.
  return b.String("brand", req.brand, kRequired)
      .String("material", req.material, kRequired)
      .String("series", req.series)
      .String("color_name", req.color_name, kRequired)
      .String("official_code", req.official_code)
      .String("color_hex", req.color_hex, kRequired)
      .String("color_family", req.color_family, kRequired)
      .String("color_appearance", req.color_appearance)
      .Int("nominal_weight_g", req.nominal_weight_g);
}

}  // namespace

// The notes here are split into spec_notes and batch_notes, since one request creates both a spec
// and its first batch.
bool Bind(std::string_view body, CreateFilamentRequest& req) {
  core::Binder b(body);
  BindSpecFields(b, req)
      .String("spec_notes", req.spec_notes)
      .String("purchase_date", req.purchase_date)
      .String("channel", req.channel)
      .Int("quantity", req.quantity, RequiredMin(1))
      .NullableNumber("unit_price", req.unit_price)
      .String("packaging", req.packaging)
      .String("initial_status", req.initial_status)
      .String("batch_notes", req.batch_notes);
  return b.ok();
}

bool Bind(std::string_view body, UpdateSpecRequest& req) {
  core::Binder b(body);
  BindSpecFields(b, req).String("notes", req.notes);
  return b.ok();
}

bool Bind(std::string_view body, AddBatchRequest& req) {
  core::Binder b(body);
  b.Int("spec_id", req.spec_id, RequiredMin(1))
      .String("purchase_date", req.purchase_date)
      .String("channel", req.channel)
      .Int("quantity", req.quantity, RequiredMin(1))
      .NullableNumber("unit_price", req.unit_price)
      .String("packaging", req.packaging)
      .String("initial_status", req.initial_status)
      .String("notes", req.notes);
  return b.ok();
}

// Nothing is marked as required. A count of 0 is valid, as when the last unopened spool is used
// up, but a negative one is refused. The request has no quantity field, so the sum can't be
// compared here.
bool Bind(std::string_view body, UpdateBatchRequest& req) {
  core::Binder b(body);
  b.String("purchase_date", req.purchase_date)
      .String("channel", req.channel)
      .NullableNumber("unit_price", req.unit_price)
      .String("packaging", req.packaging)
      .Int("unopened_count", req.unopened_count, Min(0))
      .Int("opened_count", req.opened_count, Min(0))
      .Int("depleted_count", req.depleted_count, Min(0))
      .String("notes", req.notes);
  return b.ok();
}

// Shared by the two bulk routes, marking specs depleted and deleting them.
bool Bind(std::string_view body, BatchIDsRequest& req) {
  core::Binder b(body);
  b.IntList("spec_ids", req.spec_ids, RequiredMin(1));
  return b.ok();
}

// parent_material may be absent, as options such as a brand have no parent.
bool Bind(std::string_view body, CreateOptionRequest& req) {
  core::Binder b(body);
  b.String("category", req.category, kRequired)
      .String("value", req.value, kRequired)
      .String("parent_material", req.parent_material);
  return b.ok();
}

}  // namespace norrin::filament
