/*
 * Converts between catalogue types and JSON. The writers go out field by field through a
 * JsonWriter, and the larger ones nest the smaller: a sync result holds a preview and a state, and
 * a state holds its summaries and colours. The Bind functions go the other way, filling a request
 * from a body and returning false when it does not fit. They check presence and type only, not the
 * meaning of a value.
 */
#include "catalog/model.h"

#include <boost/json/value.hpp>

#include "core/json_bind.h"

namespace norrin::catalog {

namespace json = boost::json;

// The key names are what clients read, so renaming a member must not change the string beside it.
void CatalogColor::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("id", id)
      .Field("catalog_key", catalog_key)
      .Field("brand_slug", brand_slug)
      .Field("brand", brand)
      .Field("material", material)
      .Field("series", series)
      .Field("finish", finish)
      .Field("name", name)
      .Field("official_code", official_code)
      .Field("hex", hex)
      .Field("appearance", appearance)
      .Field("source", source)
      .Field("user_overridden", user_overridden)
      .Field("hidden", hidden)
      .Field("deprecated", deprecated)
      .Field("updated_at", updated_at)
      .EndObject();
}

void CatalogBrandSummary::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("brand_slug", brand_slug)
      .Field("brand", brand)
      .Field("official_count", official_count)
      .Field("custom_count", custom_count)
      .Field("visible_count", visible_count)
      .EndObject();
}

void CatalogState::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("version", version)
      .Field("source_url", source_url)
      .Field("last_synced", last_synced)
      .Key("summaries");
  core::WriteJson(w, summaries);
  w.Key("colors");
  core::WriteJson(w, colors);
  w.EndObject();
}

// The two name lists are written as arrays by hand, so an empty list appears as [] rather than
// being left out.
void CatalogSyncPreview::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("remote_version", remote_version)
      .Field("current_version", current_version)
      .Field("new_colors", new_colors)
      .Field("updated_colors", updated_colors)
      .Field("deprecated_colors", deprecated_colors)
      .Field("skipped_user_edited", skipped_user_edited)
      .Key("new_brands")
      .BeginArray();
  for (const auto& b : new_brands) w.String(b);
  w.EndArray().Key("new_materials").BeginArray();
  for (const auto& m : new_materials) w.String(m);
  w.EndArray().Field("total_incoming_count", total_incoming_count).EndObject();
}

void CatalogSyncResult::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Key("preview");
  preview.WriteJson(w);
  w.Key("state");
  state.WriteJson(w);
  w.EndObject();
}

// The URL is not marked as required, so leaving it out is no error here.
bool Bind(std::string_view body, CatalogSyncRequest& out) {
  core::Binder b(body);
  b.String("source_url", out.source_url);
  return b.ok();
}

// Brand, material, name and hex must be given; the other four fields are optional.
bool Bind(std::string_view body, CreateCatalogColorRequest& out) {
  core::Binder b(body);
  b.String("brand", out.brand, core::kRequired)
      .String("material", out.material, core::kRequired)
      .String("series", out.series)
      .String("finish", out.finish)
      .String("name", out.name, core::kRequired)
      .String("official_code", out.official_code)
      .String("hex", out.hex, core::kRequired)
      .String("appearance", out.appearance);
  return b.ok();
}

// Parsed by hand because an edit must tell a field that was not sent from one that was. A field
// not sent stays unset in its optional. A body of null is a valid edit without changes, while an
// array or a bare value is refused.
bool Bind(std::string_view body, UpdateCatalogColorRequest& out) {
  auto parsed = core::ParseJson(body);
  if (!parsed) return false;
  if (parsed->is_null()) return true;
  if (!parsed->is_object()) return false;
  const json::object& obj = parsed->get_object();
  // Returns false only for a wrong type. A missing key or null leaves the field unset, but "" sets
  // it to an empty string, so the two do not mean the same.
  auto text = [&](std::string_view key, std::optional<std::string>& field) {
    const json::value* v = obj.if_contains(key);
    if (v == nullptr || v->is_null()) return true;
    if (!v->is_string()) return false;
    field.emplace(v->get_string().data(), v->get_string().size());
    return true;
  };
  // Stops at the first wrong type, when earlier fields may already be filled, so a caller must
  // discard the request on false.
  if (!text("name", out.name) || !text("hex", out.hex) || !text("series", out.series) ||
      !text("finish", out.finish) || !text("official_code", out.official_code) ||
      !text("appearance", out.appearance)) {
    return false;
  }
  if (const json::value* v = obj.if_contains("hidden"); v != nullptr && !v->is_null()) {
    // Only true and false pass; 1 or "true" is refused.
    if (!v->is_bool()) return false;
    out.hidden = v->get_bool();
  }
  // Keys not asked for above are ignored.
  return true;
}

}  // namespace norrin::catalog
