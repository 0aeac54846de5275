// The catalogue bundle: one manifest naming the bundle's version and brand files, and one file per
// brand with its colours. The one format of the embedded catalogue, the remote source, the import
// body and the export answer.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"

namespace norrin::catalog {

struct CatalogRawColor {
  std::string id;
  std::string material;
  std::string series;         // left out of the JSON when empty
  std::string finish;         // left out of the JSON when empty
  std::string official_code;  // left out of the JSON when empty
  std::string name;
  std::string hex;
  std::string appearance;  // left out of the JSON when empty (reads as "solid")

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogBrandFile {
  std::string slug;
  std::string brand;
  std::string version;
  std::vector<std::string> materials;  // left out of the JSON when empty
  std::vector<CatalogRawColor> colors;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogBrandMeta {
  std::string slug;
  std::string brand;
  std::string file;  // relative to the manifest: the only field readers use to find the file
  int64_t count = 0;
  std::string version;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogManifest {
  int64_t schema_version = 0;
  std::string version;
  std::string updated_at;
  std::vector<CatalogBrandMeta> brands;

  void WriteJson(core::JsonWriter& w) const;
};

struct CatalogBundle {
  CatalogManifest manifest;
  std::vector<CatalogBrandFile> brands;

  void WriteJson(core::JsonWriter& w) const;
};

// Decoders: unknown keys are ignored, null reads as absent, a known key of the wrong JSON type
// fails. The error text says what was wrong, for wrapping by the caller.
core::Result<CatalogManifest> DecodeManifest(std::string_view json);
core::Result<CatalogBrandFile> DecodeBrandFile(std::string_view json);
core::Result<CatalogBundle> DecodeBundle(std::string_view json);
core::Result<CatalogBundle> DecodeBundle(const boost::json::value& value);

}  // namespace norrin::catalog
