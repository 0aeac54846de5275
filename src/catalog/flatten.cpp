#include "catalog/flatten.h"

#include <array>

#include "core/strings.h"

namespace norrin::catalog {

namespace {

struct KnownBrand {
  std::array<std::string_view, 2> needles;
  std::string_view slug;
};

// Tested in this order, by substring of the lower-cased name.
constexpr std::array<KnownBrand, 6> kKnownBrands = {{
    {{"bambu", "拓竹"}, "bambu-lab"},
    {{"r3d", ""}, "r3d"},
    {{"esun", "易生"}, "esun"},
    {{"polymaker", ""}, "polymaker"},
    {{"sunlu", "三绿"}, "sunlu"},
    {{"tinmorry", "天瑞"}, "tinmorry"},
}};

constexpr std::array<std::string_view, 10> kColorFamilies = {
    "黑灰白", "红色", "绿色", "蓝色", "黄色", "紫色", "棕色", "肤色", "木色", "透明"};

}  // namespace

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string normalizeBrandSlug(std::string_view brand) {
  const std::string lower = core::ToLowerASCII(core::TrimSpace(brand));
  for (const auto& known : kKnownBrands) {
    for (std::string_view needle : known.needles) {
      if (!needle.empty() && core::Contains(lower, needle)) return std::string(known.slug);
    }
  }
  std::string slug;
  for (char c : lower) {
    if (c == ' ' || c == '-' || c == '_') {
      slug.push_back('-');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    }
  }
  const size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "custom";
  const size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

std::vector<incomingCatalogEntry> flattenBundle(const CatalogBundle& bundle) {
  std::vector<incomingCatalogEntry> out;
  size_t total = 0;
  for (const auto& file : bundle.brands) total += file.colors.size();
  out.reserve(total);
  for (const auto& file : bundle.brands) {
    std::string slug = core::Trimmed(file.slug);
    if (slug.empty()) slug = normalizeBrandSlug(file.brand);
    const std::string brand = core::Trimmed(file.brand);
    for (const auto& c : file.colors) {
      std::string_view id = core::TrimSpace(c.id);
      std::string_view name = core::TrimSpace(c.name);
      std::string_view hex = core::TrimSpace(c.hex);
      if (id.empty() || name.empty() || hex.empty()) continue;
      incomingCatalogEntry e;
      e.key.reserve(slug.size() + 1 + id.size());
      e.key.append(slug).append(":").append(id);
      e.brand_slug = slug;
      e.brand = brand;
      e.material = core::Trimmed(c.material);
      e.series = core::Trimmed(c.series);
      e.finish = core::Trimmed(c.finish);
      e.name = std::string(name);
      e.code = core::Trimmed(c.official_code);
      e.hex = upperASCII(hex);
      e.appearance = core::Trimmed(c.appearance);
      if (e.appearance.empty()) e.appearance = "solid";
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // above the start of a relative path: kept
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  if (out.empty()) return ".";
  return out;
}

bool isColorFamilyWord(std::string_view series) {
  for (std::string_view w : kColorFamilies) {
    if (series == w) return true;
  }
  return false;
}

}  // namespace norrin::catalog
