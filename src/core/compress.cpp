#include "core/compress.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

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

}  // namespace norrin::core
