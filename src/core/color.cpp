/*
 * Brings colour text into canonical form: both functions trim first, then fall back to a fixed
 * value instead of reporting an error when the input does not fit.
 */
#include "core/color.h"

#include <array>

#include "core/strings.h"

namespace norrin::core {

namespace {
constexpr std::array<std::string_view, 5> kAppearances = {"silk", "matte", "solid", "multicolor",
                                                          "transparent"};
}  // namespace

std::string normalizeHex(std::string_view hex) {
  std::string out(TrimSpace(hex));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The length test comes first, so out[0] is not read from an empty string.
  if (out.size() != 7 || out[0] != '#') return "";
  return out;
}

std::string normalizeAppearance(std::string_view appearance, std::string_view color_family) {
  std::string_view trimmed = TrimSpace(appearance);
  for (std::string_view known : kAppearances) {
    if (trimmed == known) return std::string(trimmed);
  }
  // Reached for an empty appearance too, not only an unknown word.
  return Contains(color_family, "透明") ? "transparent" : "solid";
}

}  // namespace norrin::core
