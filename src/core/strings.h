// Text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norrin::core {

// Trims Unicode white space (ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view TrimSpace(std::string_view s);
inline std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }
// Trims s in place (the normalising step of the services).
inline void Trim(std::string& s) { s = Trimmed(s); }
// Equal ignoring ASCII letter case (header names, host names).
bool EqualFoldASCII(std::string_view a, std::string_view b);
// ASCII lower case.
std::string ToLowerASCII(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
// Parses a signed 64-bit decimal integer (optional leading + or -), the whole text.
bool ParseInt64(std::string_view s, int64_t& out);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace norrin::core
