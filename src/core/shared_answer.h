// Encoded answers kept for the data generation they were built from, so that readers of unchanged
// data share one encoding (and one compression) instead of rebuilding it per request, and can be
// told "not modified" by entity tag.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace norrin::core {

struct SharedAnswer {
  uint64_t generation = 0;
  // W/"<instance>-<generation>": weak, because the identity and the gzip form of one answer
  // carry the same tag; the instance part keeps a restarted server's tags from matching.
  std::string etag;
  std::string body;

  // The gzip form, made by the first reader that takes it and then kept (or made with the body,
  // see AnswerCache::Store); empty for a body under AnswerCache::kCompressFrom. Clients that
  // never ask for it never pay for it.
  const std::string& Gzip() const;

 private:
  friend class AnswerCache;
  mutable std::once_flag gzip_once_;
  mutable std::string gzip_;
};

class AnswerCache {
 public:
  AnswerCache();
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  // The answer of generation, or null when the cache holds no answer of that generation.
  std::shared_ptr<const SharedAnswer> Find(uint64_t generation) const;
  // The cached answer when it is of generation or a later one, else null.
  std::shared_ptr<const SharedAnswer> FindFrom(uint64_t generation) const;
  // Bodies from this size on also have a gzip form (smaller ones gain nothing).
  static constexpr size_t kCompressFrom = 1024;

  // The answer of generation made from body; it replaces the cached one unless that one is of a
  // later generation.
  std::shared_ptr<const SharedAnswer> Store(uint64_t generation, std::string body);
  // The same with the body's gzip form already made (by a build that compressed as it wrote).
  std::shared_ptr<const SharedAnswer> Store(uint64_t generation, std::string body,
                                            std::string gzip);
  std::string ETag(uint64_t generation) const;
  // The body size of the cached answer (0 when none): what the next build may reserve.
  size_t LastSize() const;
  // The storage of the cached answer, emptied, when nothing outside the cache holds that answer
  // any more; the cache then forgets it. Otherwise an empty string. A build that replaces an
  // out-of-date answer writes into it, so a large answer (above the allocator's 4 MiB mapping
  // threshold) reuses its memory instead of faulting in fresh pages on every change.
  std::string Recycle();

  // The answer of the current generation (current() tells it), made by build() when the cache
  // has none. One build runs at a time and the others then find its answer, so readers that
  // arrive together after a change share one build. A reader that waited for a build takes its
  // answer even when a write has committed since: that build read the data after this reader
  // looked, so it holds every write acknowledged before the reader's request. build returns the
  // Result of a Store.
  template <class Current, class Build>
  Result<std::shared_ptr<const SharedAnswer>> Get(Current&& current, Build&& build) {
    const uint64_t wanted = current();
    if (auto hit = FindFrom(wanted)) return hit;
    std::lock_guard lock(build_mu_);
    if (auto hit = FindFrom(wanted)) return hit;
    return build();
  }

 private:
  std::string instance_;
  mutable std::mutex mu_;
  std::mutex build_mu_;
  // Not const here, so that Recycle can take the body of an answer no one else holds.
  std::shared_ptr<SharedAnswer> current_;
};

// What to send for a cached answer given the request's If-None-Match and Accept-Encoding.
struct SharedReply {
  int status = 200;   // 200, or 304 when If-None-Match names the answer's tag
  bool gzip = false;  // body is the gzip form
  // Content-Type, ETag, Vary and, for the gzip form, Content-Encoding.
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string* body = nullptr;  // null for 304; answer.body or answer.Gzip()
};
SharedReply ChooseReply(const SharedAnswer& answer, std::string_view if_none_match,
                        std::string_view accept_encoding, std::string_view content_type);

// Whether an Accept-Encoding value admits gzip: a "gzip" (or "x-gzip") or "*" coding whose
// quality is not 0, and "gzip" not refused by name (CodingWeight above 0).
bool AcceptsGzip(std::string_view accept_encoding);
// Whether an If-None-Match value ("*" or a list of entity tags) matches etag by weak comparison.
bool NoneMatchHits(std::string_view if_none_match, std::string_view etag);

}  // namespace norrin::core
