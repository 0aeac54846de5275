// The web client packed into the server: the router's fallback serves its files, answers unknown
// API paths with the JSON 404, and gives every other path the page so client routes load.
#pragma once

#include <span>
#include <string_view>

#include "http/router.h"

namespace norrin::webui {

struct TreeFile {
  std::string_view path;  // relative to the tree's root, "/" separators, e.g. "assets/app.js"
  std::string_view data;
};

// Installs the fallback over the embedded tree. Without an index.html nothing is installed and
// unmatched paths keep the router's plain default answer.
void RegisterRoutes(http::Router& router);
// The same over a given tree, which must outlive the router (tests use small fixtures).
void RegisterRoutes(http::Router& router, std::span<const TreeFile> files);

// Content type served for a file name, chosen by its extension.
std::string_view ContentTypeFor(std::string_view name);

}  // namespace norrin::webui
