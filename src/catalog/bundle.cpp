#include "catalog/bundle.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace norrin::catalog {

namespace json = boost::json;
using core::Err;
using core::Error;
using core::Result;

namespace {

// Reads the fields of one JSON object into a record; the first wrong type is remembered.
class Fields {
 public:
  Fields(const json::value& v, std::string_view what) : what_(what) {
    if (v.is_object()) {
      obj_ = &v.get_object();
    } else if (!v.is_null()) {
      Fail(std::string(what) + " 不是 JSON 对象");
    }
  }

  Fields& Str(std::string_view key, std::string& out) {
    if (const json::value* v = Get(key)) {
      if (v->is_string()) {
        out.assign(v->get_string().data(), v->get_string().size());
      } else {
        FailKey(key);
      }
    }
    return *this;
  }

  Fields& Int(std::string_view key, int64_t& out) {
    if (const json::value* v = Get(key)) {
      if (v->is_int64()) {
        out = v->get_int64();
      } else if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
        out = static_cast<int64_t>(v->get_uint64());
      } else {
        FailKey(key);
      }
    }
    return *this;
  }

  Fields& StrList(std::string_view key, std::vector<std::string>& out) {
    if (const json::value* v = Get(key)) {
      if (!v->is_array()) return FailKey(key);
      for (const auto& e : v->get_array()) {
        if (!e.is_string()) return FailKey(key);
        out.emplace_back(e.get_string().data(), e.get_string().size());
      }
    }
    return *this;
  }

  // Each element of the list key decoded by fn(element, out_element).
  template <class T, class Fn>
  Fields& List(std::string_view key, std::vector<T>& out, Fn fn) {
    if (const json::value* v = Get(key)) {
      if (!v->is_array()) return FailKey(key);
      out.reserve(v->get_array().size());
      for (const auto& e : v->get_array()) {
        T item;
        if (auto st = fn(e, item); !st) {
          Fail(st.error().message());
          return *this;
        }
        out.push_back(std::move(item));
      }
    }
    return *this;
  }

  const json::value* Get(std::string_view key) {
    if (obj_ == nullptr || !error_.empty()) return nullptr;
    const json::value* v = obj_->if_contains(key);
    return v == nullptr || v->is_null() ? nullptr : v;
  }

  core::Status Done() const {
    if (!error_.empty()) return Err(Error(error_));
    return core::Ok();
  }

 private:
  Fields& FailKey(std::string_view key) {
    Fail(std::string(what_) + " 的字段 " + std::string(key) + " 类型错误");
    return *this;
  }
  void Fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
  }

  const json::object* obj_ = nullptr;
  std::string_view what_;
  std::string error_;
};

core::Status ReadColor(const json::value& v, CatalogRawColor& c) {
  return Fields(v, "colors 的元素")
      .Str("id", c.id)
      .Str("material", c.material)
      .Str("series", c.series)
      .Str("finish", c.finish)
      .Str("official_code", c.official_code)
      .Str("name", c.name)
      .Str("hex", c.hex)
      .Str("appearance", c.appearance)
      .Done();
}

core::Status ReadBrandFile(const json::value& v, CatalogBrandFile& b) {
  return Fields(v, "品牌色库")
      .Str("slug", b.slug)
      .Str("brand", b.brand)
      .Str("version", b.version)
      .StrList("materials", b.materials)
      .List("colors", b.colors, ReadColor)
      .Done();
}

core::Status ReadBrandMeta(const json::value& v, CatalogBrandMeta& m) {
  return Fields(v, "brands 的元素")
      .Str("slug", m.slug)
      .Str("brand", m.brand)
      .Str("file", m.file)
      .Int("count", m.count)
      .Str("version", m.version)
      .Done();
}

core::Status ReadManifest(const json::value& v, CatalogManifest& m) {
  return Fields(v, "色库索引")
      .Int("schema_version", m.schema_version)
      .Str("version", m.version)
      .Str("updated_at", m.updated_at)
      .List("brands", m.brands, ReadBrandMeta)
      .Done();
}

Result<json::value> Parse(std::string_view text) {
  boost::system::error_code ec;
  json::parse_options opts;
  opts.max_depth = 32;
  json::value v = json::parse(text, ec, {}, opts);
  if (ec) return Err(Error("JSON 格式无效: " + ec.message()));
  return v;
}

template <class T, class Read>
Result<T> Decode(std::string_view text, Read read) {
  TRY_ASSIGN(json::value v, Parse(text));
  T out;
  TRY_STATUS(read(v, out));
  return out;
}

}  // namespace

Result<CatalogManifest> DecodeManifest(std::string_view text) {
  return Decode<CatalogManifest>(text, ReadManifest);
}

Result<CatalogBrandFile> DecodeBrandFile(std::string_view text) {
  return Decode<CatalogBrandFile>(text, ReadBrandFile);
}

Result<CatalogBundle> DecodeBundle(const json::value& v) {
  CatalogBundle b;
  // The manifest is an object of its own; read it through a copy-free view of the member.
  Fields top(v, "色库文件");
  if (const json::value* m = top.Get("manifest")) TRY_STATUS(ReadManifest(*m, b.manifest));
  top.List("brands", b.brands, ReadBrandFile);
  TRY_STATUS(top.Done());
  return b;
}

Result<CatalogBundle> DecodeBundle(std::string_view text) {
  TRY_ASSIGN(json::value v, Parse(text));
  return DecodeBundle(v);
}

void CatalogRawColor::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Field("id", id).Field("material", material);
  if (!series.empty()) w.Field("series", series);
  if (!finish.empty()) w.Field("finish", finish);
  if (!official_code.empty()) w.Field("official_code", official_code);
  w.Field("name", name).Field("hex", hex);
  if (!appearance.empty()) w.Field("appearance", appearance);
  w.EndObject();
}

void CatalogBrandFile::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Field("slug", slug).Field("brand", brand).Field("version", version);
  if (!materials.empty()) {
    w.Key("materials").BeginArray();
    for (const auto& m : materials) w.String(m);
    w.EndArray();
  }
  w.Key("colors");
  core::WriteJson(w, colors);
  w.EndObject();
}

void CatalogBrandMeta::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("slug", slug)
      .Field("brand", brand)
      .Field("file", file)
      .Field("count", count)
      .Field("version", version)
      .EndObject();
}

void CatalogManifest::WriteJson(core::JsonWriter& w) const {
  w.BeginObject()
      .Field("schema_version", schema_version)
      .Field("version", version)
      .Field("updated_at", updated_at)
      .Key("brands");
  core::WriteJson(w, brands);
  w.EndObject();
}

void CatalogBundle::WriteJson(core::JsonWriter& w) const {
  w.BeginObject().Key("manifest");
  manifest.WriteJson(w);
  w.Key("brands");
  core::WriteJson(w, brands);
  w.EndObject();
}

}  // namespace norrin::catalog
