#include "core/compress.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>

#include "core/strings.h"

namespace norrin::core {
namespace {

constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 12;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A compressor holds its level's tables (up to about 1 MB at the top levels): made once per
// thread and level, not per answer.
libdeflate_compressor* CompressorFor(int level) {
  thread_local std::array<Compressor, kMaxLevel + 1> compressors;
  Compressor& c = compressors[static_cast<size_t>(level)];
  if (!c) {
    c.reset(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
  }
  return c.get();
}

// "q=0.5" (the name without case); false when it is another parameter or a malformed weight.
bool ParseWeight(std::string_view param, double& q, bool& malformed) {
  param = TrimSpace(param);
  if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return false;
  const std::string_view v = TrimSpace(param.substr(2));
  double parsed = -1;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), parsed);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || parsed < 0 ||
      parsed > 1) {
    malformed = true;
    return true;
  }
  q = parsed;
  return true;
}

}  // namespace

std::string Gzip(std::string_view data, int level) {
  libdeflate_compressor* c = CompressorFor(std::clamp(level, kMinLevel, kMaxLevel));
  std::string out;
  out.resize(libdeflate_gzip_compress_bound(c, data.size()));
  const size_t n = libdeflate_gzip_compress(c, data.data(), data.size(), out.data(), out.size());
  // The bound is what the library guarantees to be enough, so a zero here is no input's fault.
  if (n == 0) throw std::bad_alloc();
  out.resize(n);
  return out;
}

double CodingWeight(std::string_view header, std::string_view coding) {
  double own = -1;
  double star = -1;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view name = TrimSpace(item.substr(0, semi));
    if (name.empty()) continue;
    double q = 1;
    bool malformed = false;
    for (std::string_view params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
         !params.empty();) {
      const size_t next = params.find(';');
      if (ParseWeight(params.substr(0, next), q, malformed)) break;
      params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
    }
    if (malformed) continue;
    if (EqualFoldASCII(name, coding) ||
        (coding == "gzip" && EqualFoldASCII(name, "x-gzip"))) {
      own = q;
    } else if (name == "*") {
      star = q;
    }
  }
  if (own >= 0) return own;
  return star >= 0 ? star : 0;
}

}  // namespace norrin::core
