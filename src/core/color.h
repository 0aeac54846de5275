// Normalisers of a colour's display hex and appearance, shared by filament specs and the
// colour catalogue so that both store the same canonical forms.
#pragma once

#include <string>
#include <string_view>

namespace norrin::core {

// Trimmed and upper-cased; kept only when it is exactly seven bytes starting with "#", otherwise
// empty. The six characters after "#" are deliberately not checked further.
std::string normalizeHex(std::string_view hex);

// The trimmed appearance when it is one of "silk", "matte", "solid", "multicolor", "transparent"
// (case-sensitive); otherwise "transparent" when the colour family mentions "透明", else "solid".
std::string normalizeAppearance(std::string_view appearance, std::string_view color_family);

}  // namespace norrin::core
