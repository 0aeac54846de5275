// The remote catalogue source: the manifest URL checked, the manifest and every brand file it
// names fetched over HTTP(S) with libcurl and decoded. Runs before any database work; nothing is
// written here.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/bundle.h"
#include "core/context.h"
#include "core/result.h"

namespace norrin::catalog {

// Turns a manifest URL into a bundle; the service reaches the network only through this.
using BundleFetcher =
    std::function<core::Result<CatalogBundle>(const core::Context& ctx, const std::string& url)>;

struct FetchOptions {
  std::chrono::milliseconds timeout{15000};  // per request
  size_t max_bytes = 5u << 20;               // a longer body is cut off here
  int max_brands = 50;
};

// The trimmed URL when it is an absolute http or https URL with a host; otherwise the shared
// value kErrInvalidCatalogSource.
core::Result<std::string> validateHTTPURL(std::string_view raw);

// Fetches and decodes the manifest at url and the brand files it lists, one after the other, on
// one connection handle. ctx ends the transfer when the client goes away.
core::Result<CatalogBundle> fetchRemoteCatalogBundle(const core::Context& ctx,
                                                     const std::string& url);
core::Result<CatalogBundle> fetchRemoteCatalogBundle(const core::Context& ctx,
                                                     const std::string& url,
                                                     const FetchOptions& options);

}  // namespace norrin::catalog
