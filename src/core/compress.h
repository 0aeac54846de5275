// One-shot gzip of whole answers (libdeflate underneath), for bodies built in memory, and the
// reading of Accept-Encoding that decides which coding a client takes.
#pragma once

#include <string>
#include <string_view>

namespace norrin::core {

// The level answers are compressed at. Measured on the 3,000-batch snapshot (1.2 MB of JSON,
// bench/filament BM_SnapshotGzip): level 1 makes it 13x smaller in about the time the JSON took
// to write; level 6 is 17x at twice the time, 9 and up cost ten times more for little gain.
inline constexpr int kGzipLevel = 1;

// The gzip member of data at level (1 fastest .. 12 smallest; out-of-range values are clamped).
// Thread-safe; each thread keeps one compressor per level.
std::string Gzip(std::string_view data, int level = kGzipLevel);

// The weight (0..1) an Accept-Encoding value gives coding ("gzip", "br"): its own entry, else
// that of "*", else 0. Names compare without case, "x-gzip" counts as "gzip", and an entry with
// a malformed weight is ignored.
double CodingWeight(std::string_view accept_encoding, std::string_view coding);

}  // namespace norrin::core
