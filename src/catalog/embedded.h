// The catalogue packaged into the server at build time (data/catalog): manifest.json and the brand
// files it names, read from the embedded file tree.
#pragma once

#include <span>
#include <string_view>

#include "catalog/bundle.h"
#include "core/result.h"

namespace norrin::catalog {

// One file of a read-only tree; the embedded tree has the same shape.
struct TreeFile {
  std::string_view path;
  std::string_view data;
};

// The bundle of the tree: manifest.json, then each brand entry's file (cleaned lexically) in
// manifest order. The first missing or undecodable file ends the load.
core::Result<CatalogBundle> LoadBundleFromTree(std::span<const TreeFile> files);

// The embedded catalogue's bundle.
core::Result<CatalogBundle> LoadEmbeddedBundle();

}  // namespace norrin::catalog
