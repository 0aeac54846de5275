#include "catalog/embedded.h"

#include <string>
#include <vector>

#include "catalog/flatten.h"
#include "embed/catalog_data.h"

namespace norrin::catalog {

using core::Err;
using core::Error;
using core::Result;
using core::Wrap;
using core::WrapWith;

namespace {

const TreeFile* Find(std::span<const TreeFile> files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace

Result<CatalogBundle> LoadBundleFromTree(std::span<const TreeFile> files) {
  const TreeFile* manifest_file = Find(files, "manifest.json");
  if (manifest_file == nullptr) {
    return Err(Wrap("读取内置色库索引失败", Error("文件不存在: manifest.json")));
  }
  CatalogBundle bundle;
  TRY_ASSIGN(bundle.manifest,
             DecodeManifest(manifest_file->data).map_error(WrapWith("解析内置色库索引失败")));

  bundle.brands.reserve(bundle.manifest.brands.size());
  for (const auto& entry : bundle.manifest.brands) {
    const std::string path = cleanPath(entry.file);
    const TreeFile* file = Find(files, path);
    if (file == nullptr) {
      return Err(Wrap("读取内置品牌色库(" + path + ")失败", Error("文件不存在: " + path)));
    }
    TRY_ASSIGN(auto brand, DecodeBrandFile(file->data)
                               .map_error(WrapWith("解析内置品牌色库(" + path + ")失败")));
    bundle.brands.push_back(std::move(brand));
  }
  return bundle;
}

Result<CatalogBundle> LoadEmbeddedBundle() {
  std::vector<TreeFile> files;
  for (const auto& f : embed::catalog_data()) files.push_back({f.path, f.data});
  return LoadBundleFromTree(files);
}

}  // namespace norrin::catalog
