/*
 * Decompresses whole gzip and brotli bodies held in memory and gives nullopt for input that is cut
 * short, damaged or followed by extra bytes. One gzip path hands everything to libdeflate in a
 * single call, the other feeds zlib small pieces, and the brotli path loops over output blocks.
 * The functions share no state.
 */
#include "support/decode.h"

#include <brotli/decode.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace norrin::testing {

std::optional<std::string> Gunzip(std::string_view gz) {
  // A gzip member has at least ten header and eight trailer bytes, so the four read below lie
  // inside the input.
  if (gz.size() < 18) return std::nullopt;
  // The trailer's last four bytes hold the data's length (modulo 2^32: enough for tests).
  const auto* end = reinterpret_cast<const unsigned char*>(gz.data() + gz.size() - 4);
  // Little-endian: trailer bytes 05 01 00 00 give 5 + 256 = 261.
  const uint32_t size = uint32_t(end[0]) | uint32_t(end[1]) << 8 | uint32_t(end[2]) << 16 |
                        uint32_t(end[3]) << 24;
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  std::string out(size, '\0');
  size_t in_used = 0;
  size_t out_size = 0;
  // Success alone can leave input unread or the output short; the two comparisons refuse both, so
  // a second member gives nullopt too.
  if (libdeflate_gzip_decompress_ex(d.get(), gz.data(), gz.size(), out.data(), out.size(),
                                    &in_used, &out_size) != LIBDEFLATE_SUCCESS ||
      in_used != gz.size() || out_size != size) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> GunzipStreamed(std::string_view gz) {
  z_stream z{};
  // 16 + window bits: a gzip header and trailer around the deflate data, nothing else accepted.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  size_t at = 0;
  int r = Z_OK;
  while (r != Z_STREAM_END && at < gz.size()) {
    // Seven bytes a time: header, block boundaries and trailer all arrive split.
    const size_t n = std::min<size_t>(7, gz.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + at));
    z.avail_in = static_cast<uInt>(n);
    // Repeats while the chunk comes back full, since zlib may still hold output for input it has
    // already taken.
    do {
      char chunk[4096];
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      r = inflate(&z, Z_NO_FLUSH);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (r == Z_OK && z.avail_out == 0);
    // Counts only consumed bytes: if the stream ends inside a piece, at stays below gz.size() and
    // the final check refuses the rest.
    at += n - z.avail_in;
    // Z_BUF_ERROR: no progress without more input, which the next round brings.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END || at != gz.size()) return std::nullopt;
  return out;
}

std::optional<std::string> Unbrotli(std::string_view br) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> s(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  std::string out;
  size_t avail_in = br.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(br.data());
  while (true) {
    uint8_t chunk[16384];
    size_t avail_out = sizeof chunk;
    uint8_t* next_out = chunk;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(s.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;
      return out;
    }
    // All input was offered from the start, so a request for more means a cut-off stream.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace norrin::testing
