// A bundle as the list of catalogue entries that seeding and merging write, the brand-slug rule and
// the lexical path cleaning used to find brand files in the embedded tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/bundle.h"

namespace norrin::catalog {

// One bundle colour, trimmed, keyed by its catalog_key (slug + ":" + id).
struct incomingCatalogEntry {
  std::string key;
  std::string brand_slug;
  std::string brand;
  std::string material;
  std::string series;
  std::string finish;
  std::string name;
  std::string code;
  std::string hex;  // upper case
  std::string appearance;  // "solid" when the file leaves it empty
};

// Every colour with a non-blank id, name and hex, in bundle order; duplicates are kept.
std::vector<incomingCatalogEntry> flattenBundle(const CatalogBundle& bundle);

// The slug of a brand display name: a known maker's slug, otherwise the lower-case letters and
// digits with blanks, "-" and "_" as "-"; "custom" when nothing is left.
std::string normalizeBrandSlug(std::string_view brand);

// A slash-separated path with "." elements and repeated slashes dropped and ".." resolved against
// the preceding element; "." for an empty result.
std::string cleanPath(std::string_view path);

// ASCII upper case (stored hex codes).
std::string upperASCII(std::string_view s);

// The colour-family words that never become series options.
bool isColorFamilyWord(std::string_view series);

}  // namespace norrin::catalog
