// Decoders for compressed answers, so tests compare what a client would read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norrin::testing {

// The data of one gzip member; nullopt when it is not valid gzip (bad header, CRC or length).
std::optional<std::string> Gunzip(std::string_view gz);
// The same read as browsers and curl read it: zlib's streaming inflate, fed a few bytes at a time.
// nullopt also when anything follows the first member, which such a client would drop.
std::optional<std::string> GunzipStreamed(std::string_view gz);
// The data of a brotli stream; nullopt when it is not a complete valid stream.
std::optional<std::string> Unbrotli(std::string_view br);

}  // namespace norrin::testing
