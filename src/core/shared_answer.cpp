#include "core/shared_answer.h"

#include <atomic>
#include <cstdio>

#include "core/compress.h"
#include "core/crypto.h"
#include "core/strings.h"

namespace norrin::core {

namespace {

// The tag without its weakness mark: W/"x" and "x" compare equal (weak comparison).
std::string_view Opaque(std::string_view tag) {
  tag = TrimSpace(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

AnswerCache::AnswerCache() {
  const std::string random = RandomBytes(6);
  char hex[13];
  for (size_t i = 0; i < 6; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(random[i]));
  }
  instance_.assign(hex, 12);
}

std::string AnswerCache::ETag(uint64_t generation) const {
  return "W/\"" + instance_ + "-" + std::to_string(generation) + "\"";
}

const std::string& SharedAnswer::Gzip() const {
  std::call_once(gzip_once_, [this] {
    if (body.size() >= AnswerCache::kCompressFrom) gzip_ = core::Gzip(body);
  });
  return gzip_;
}

size_t AnswerCache::LastSize() const {
  std::lock_guard lock(mu_);
  return current_ ? current_->body.size() : 0;
}

std::string AnswerCache::Recycle() {
  std::lock_guard lock(mu_);
  // Every other holder got its copy from current_ under mu_ and shares its count (a reply's
  // aliasing pointer to the body too), so a count of one means no one else can reach it.
  if (!current_ || current_.use_count() != 1) return {};
  // The last other holder's reads of the body come before its release of the count; this
  // makes them come before the writes into the recycled storage too.
  std::atomic_thread_fence(std::memory_order_acquire);
  std::string body = std::move(current_->body);
  current_.reset();
  body.clear();
  return body;
}

std::shared_ptr<const SharedAnswer> AnswerCache::Find(uint64_t generation) const {
  std::lock_guard lock(mu_);
  if (current_ && current_->generation == generation) return current_;
  return nullptr;
}

std::shared_ptr<const SharedAnswer> AnswerCache::FindFrom(uint64_t generation) const {
  std::lock_guard lock(mu_);
  if (current_ && current_->generation >= generation) return current_;
  return nullptr;
}

std::shared_ptr<const SharedAnswer> AnswerCache::Store(uint64_t generation, std::string body) {
  return Store(generation, std::move(body), std::string());
}

std::shared_ptr<const SharedAnswer> AnswerCache::Store(uint64_t generation, std::string body,
                                                       std::string gzip) {
  auto answer = std::make_shared<SharedAnswer>();
  answer->generation = generation;
  answer->etag = ETag(generation);
  answer->body = std::move(body);
  // Made already: the once flag is spent on keeping it, so Gzip() never makes it again. A small
  // body keeps no gzip form, as Gzip() would make none.
  if (!gzip.empty()) {
    std::call_once(answer->gzip_once_, [&] {
      if (answer->body.size() >= kCompressFrom) answer->gzip_ = std::move(gzip);
    });
  }
  std::lock_guard lock(mu_);
  // A reader that built an older generation late must not push out a newer answer.
  if (!current_ || current_->generation <= generation) current_ = answer;
  return answer;
}

bool AcceptsGzip(std::string_view accept_encoding) {
  return CodingWeight(accept_encoding, "gzip") > 0;
}

bool NoneMatchHits(std::string_view if_none_match, std::string_view etag) {
  const std::string_view trimmed = TrimSpace(if_none_match);
  if (trimmed == "*") return true;
  const std::string_view want = Opaque(etag);
  size_t pos = 0;
  while (pos < trimmed.size()) {
    size_t comma = trimmed.find(',', pos);
    if (comma == std::string_view::npos) comma = trimmed.size();
    if (Opaque(trimmed.substr(pos, comma - pos)) == want) return true;
    pos = comma + 1;
  }
  return false;
}

SharedReply ChooseReply(const SharedAnswer& answer, std::string_view if_none_match,
                        std::string_view accept_encoding, std::string_view content_type) {
  SharedReply reply;
  reply.headers = {{"Content-Type", std::string(content_type)},
                   {"ETag", answer.etag},
                   {"Vary", "Accept-Encoding"}};
  if (!if_none_match.empty() && NoneMatchHits(if_none_match, answer.etag)) {
    reply.status = 304;
    return reply;
  }
  if (AcceptsGzip(accept_encoding) && !answer.Gzip().empty()) {
    reply.gzip = true;
    reply.body = &answer.Gzip();
    reply.headers.emplace_back("Content-Encoding", "gzip");
  } else {
    reply.body = &answer.body;
  }
  return reply;
}

}  // namespace norrin::core
