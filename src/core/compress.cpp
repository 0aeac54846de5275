#include "core/compress.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <stdexcept>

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

struct GzipStream::State {
  isal_zstream stream;
  // igzip's hash tables for level 1; it initialises them itself.
  std::unique_ptr<uint8_t[]> level_buf{new uint8_t[ISAL_DEF_LVL1_DEFAULT]};
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
  isal_zstream& s = state_->stream;
  isal_deflate_init(&s);
  s.level = 1;
  s.level_buf = state_->level_buf.get();
  s.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  s.gzip_flag = IGZIP_GZIP;
  s.flush = NO_FLUSH;
}

GzipStream::~GzipStream() = default;

void GzipStream::Write(std::string_view part, bool last, std::string& out) {
  isal_zstream& s = state_->stream;
  // igzip copies what it keeps of a part (the history) into its own state, so part may go away
  // after this call.
  s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(part.data()));
  s.avail_in = static_cast<uint32_t>(part.size());
  s.end_of_stream = last ? 1 : 0;
  size_t used = out.size();
  // Text compresses several times over; a part that does not gets more room on the next round.
  size_t room = part.size() / 4 + 1024;
  for (;;) {
    out.resize(used + room);
    s.next_out = reinterpret_cast<uint8_t*>(out.data() + used);
    s.avail_out = static_cast<uint32_t>(room);
    if (isal_deflate(&s) != COMP_OK) {
      out.resize(used);
      throw std::logic_error("igzip refused its own stream state");
    }
    used += room - s.avail_out;
    const bool done = s.avail_in == 0 && (!last || s.internal_state.state == ZSTATE_END);
    if (done) break;
    room *= 2;
  }
  out.resize(used);
}

GzipAlongside::GzipAlongside(std::string body, size_t expect) : body_(std::move(body)) {
  body_.clear();
  body_.reserve(expect + expect / 8);
  gzip_.reserve(expect / 8);
}

GzipAlongside::~GzipAlongside() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

std::string GzipAlongside::SpareLocked() {
  std::string buffer;
  if (!spares_.empty()) {
    buffer = std::move(spares_.back());
    spares_.pop_back();
  }
  // A part ends after the element that took it past kPartBytes: room for a large element too.
  buffer.reserve(2 * kPartBytes);
  return buffer;
}

std::string GzipAlongside::FirstBuffer() {
  std::lock_guard lock(mu_);
  return SpareLocked();
}

void GzipAlongside::Take(std::string& out) {
  {
    std::lock_guard lock(mu_);
    parts_.push_back(std::move(out));
    out = SpareLocked();
  }
  if (!helper_.joinable()) {
    helper_ = std::thread([this] { Run(); });
  } else {
    wake_.notify_one();
  }
}

void GzipAlongside::Run() {
  try {
    GzipStream stream;
    std::vector<std::string> batch;
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return stop_ || !parts_.empty(); });
        if (stop_) return;
        batch.swap(parts_);
        last = last_given_;
      }
      for (size_t i = 0; i < batch.size(); ++i) {
        stream.Write(batch[i], last && i + 1 == batch.size(), gzip_);
        body_.append(batch[i]);
        batch[i].clear();
      }
      std::lock_guard lock(mu_);
      for (std::string& b : batch) spares_.push_back(std::move(b));
      batch.clear();
    }
    std::lock_guard lock(mu_);
    finished_ = true;
  } catch (...) {
    std::lock_guard lock(mu_);
    failure_ = std::current_exception();
    finished_ = true;
  }
  done_.notify_one();
}

std::pair<std::string, std::string> GzipAlongside::Finish(std::string rest) {
  if (!helper_.joinable()) {
    // Nothing was handed over: the body is small, and compressing it here is quicker than
    // starting the helper.
    std::string gzip = Gzip(rest);
    return {std::move(rest), std::move(gzip)};
  }
  {
    std::lock_guard lock(mu_);
    parts_.push_back(std::move(rest));
    last_given_ = true;
  }
  wake_.notify_one();
  {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return finished_; });
  }
  helper_.join();
  if (failure_) std::rethrow_exception(failure_);
  return {std::move(body_), std::move(gzip_)};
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
