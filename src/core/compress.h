// Gzip of answers: one-shot for bodies built in memory (libdeflate), streamed for a body that is
// compressed while it is still being written (ISA-L's igzip, since libdeflate only takes whole
// buffers), and the reading of Accept-Encoding that decides which coding a client takes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_writer.h"

namespace norrin::core {

// The level answers are compressed at. Measured on the 3,000-batch snapshot (1.2 MB of JSON,
// bench/filament BM_SnapshotGzip): level 1 makes it 13x smaller in about the time the JSON took
// to write; level 6 is 17x at twice the time, 9 and up cost ten times more for little gain.
inline constexpr int kGzipLevel = 1;

// The gzip member of data at level (1 fastest .. 12 smallest; out-of-range values are clamped).
// Thread-safe; each thread keeps one compressor per level.
std::string Gzip(std::string_view data, int level = kGzipLevel);

// One gzip member written in parts, in order: each part is compressed when it is given, with the
// history of the parts before it, so the result is a single deflate stream, as if the whole body
// had been given at once. Level 1 of igzip: on the 3,000-batch snapshot it is 11.7x smaller in
// about a third of libdeflate level 1's time (13.4x; bench/filament BM_SnapshotGzipStream and
// BM_SnapshotGzip/1), so it keeps pace with a build running beside it. Its levels 0 and 2 took
// as long on that body (9.5x and 11.7x), level 3 six times as long for 11.9x.
class GzipStream {
 public:
  GzipStream();
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Compresses part and appends to out what is ready; after the part marked last, out ends with
  // the complete member (header, every part's deflate data, CRC-32 and length).
  void Write(std::string_view part, bool last, std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A large JSON body written on the calling thread while a helper thread compresses what is
// finished, so that the gzip form is ready almost as soon as the body: the writer hands its text
// over in parts at element boundaries (JsonWriter::ElementEnd), the helper compresses each part
// and copies it into the body, and Finish adds the rest and waits. The helper starts with the
// first part handed over; a body that never reaches kPartBytes is compressed by Finish itself.
class GzipAlongside final : public JsonPartSink {
 public:
  // Text is handed over in parts of at least this size: large enough that the handing over costs
  // nothing beside the compression, small enough that the last part is compressed quickly.
  static constexpr size_t kPartBytes = 64 * 1024;

  // body: storage for the whole body (emptied first; its capacity is kept); expect: its likely
  // size, reserved up front.
  GzipAlongside(std::string body, size_t expect);
  // Stops and joins the helper; a build that failed part-way leaves its parts unused.
  ~GzipAlongside() override;
  GzipAlongside(const GzipAlongside&) = delete;
  GzipAlongside& operator=(const GzipAlongside&) = delete;

  // An empty buffer to write the first part into.
  std::string FirstBuffer();
  // Hands out's text to the helper; out is then an empty buffer for the next part.
  void Take(std::string& out) override;
  // rest is the text after the last part handed over. Returns the whole body and its gzip member.
  // Rethrows what the helper failed with (out of memory).
  std::pair<std::string, std::string> Finish(std::string rest);

 private:
  void Run();
  // A buffer for a part, from those the helper has copied out, else a new one.
  std::string SpareLocked();

  std::string body_;
  std::string gzip_;
  std::mutex mu_;
  std::condition_variable wake_;  // the helper: a part came, or the end
  std::condition_variable done_;  // Finish: the helper has finished
  std::vector<std::string> parts_;   // under mu_: handed over, not yet taken by the helper
  std::vector<std::string> spares_;  // under mu_: emptied part buffers
  bool last_given_ = false;          // under mu_: the final part is in parts_
  bool stop_ = false;                // under mu_: give up (the build failed)
  bool finished_ = false;            // under mu_: the helper wrote the whole member
  std::exception_ptr failure_;       // under mu_
  std::thread helper_;
};

// The weight (0..1) an Accept-Encoding value gives coding ("gzip", "br"): its own entry, else
// that of "*", else 0. Names compare without case, "x-gzip" counts as "gzip", and an entry with
// a malformed weight is ignored.
double CodingWeight(std::string_view accept_encoding, std::string_view coding);

}  // namespace norrin::core
