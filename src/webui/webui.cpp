#include "webui/webui.h"

#include <charconv>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/compress.h"
#include "core/crypto.h"
#include "core/strings.h"
#include "embed/webui_dist.h"
#include "http/encoding.h"
#include "http/envelope.h"

namespace norrin::webui {
namespace {

constexpr std::string_view kHTMLType = "text/html; charset=utf-8";

// One stored form of a file: the bytes as built, or compressed at build time.
struct Form {
  std::string_view data;
  std::string etag;  // from the form's own bytes, so each coding has its own
};

struct Entry {
  Form identity;
  Form gzip;    // data empty when the build made none
  Form brotli;  // likewise
  std::string_view content_type;
  std::string_view cache_control;

  bool HasCodings() const { return !gzip.data.empty() || !brotli.data.empty(); }
};

// The stored form this request takes: brotli, then gzip, by the client's weights (brotli on a
// tie, being smaller), else the bytes as built. coding is set to the Content-Encoding value.
const Form& Pick(const Entry& file, const http::Request& req, std::string_view& coding) {
  const std::string_view accept = req.Header("Accept-Encoding");
  const double br = file.brotli.data.empty() ? 0 : core::CodingWeight(accept, "br");
  const double gz = file.gzip.data.empty() ? 0 : core::CodingWeight(accept, "gzip");
  if (br > 0 && br >= gz) {
    coding = "br";
    return file.brotli;
  }
  if (gz > 0) {
    coding = "gzip";
    return file.gzip;
  }
  coding = {};
  return file.identity;
}

// The stored forms and the Vary field of an answer: every cache between must keep them apart.
void SetCoding(http::Response& res, const Entry& file, std::string_view coding) {
  if (file.HasCodings()) http::VaryOnEncoding(res);
  if (!coding.empty()) res.SetHeader("Content-Encoding", coding);
}

Form MakeForm(std::string_view data) {
  std::string etag(1, '"');
  etag.append(core::Sha256Hex(data), 0, 32);
  etag.push_back('"');
  return Form{data, std::move(etag)};
}

// The build names everything under assets/ after its content hash, so a name never changes
// content and may be kept for good; the page and the unhashed files are checked on every use.
constexpr std::string_view kCacheForever = "public, max-age=31536000, immutable";
constexpr std::string_view kCacheRevalidate = "no-cache";

std::string_view CacheControlFor(std::string_view path) {
  return path.starts_with("assets/") ? kCacheForever : kCacheRevalidate;
}

// The served tree is this lookup table of exact relative paths: a request can only ever name one
// of its keys, so no path ("../", "%2e%2e", absolute) can reach anything outside it.
struct Tree {
  std::unordered_map<std::string_view, Entry> files;
  const Entry* index = nullptr;
};

bool ParseSize(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

enum class RangeKind { kNone, kSingle, kUnsatisfiable };

// A single "bytes=first-last", "bytes=first-" or "bytes=-suffix" range. Several ranges, another
// unit or broken syntax are answered with the whole file, as the standard allows.
RangeKind ParseRange(std::string_view header, uint64_t size, uint64_t& first, uint64_t& last) {
  header = core::TrimSpace(header);
  if (!header.starts_with("bytes=")) return RangeKind::kNone;
  std::string_view ranges = core::TrimSpace(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return RangeKind::kNone;
  const size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return RangeKind::kNone;
  const std::string_view a = core::TrimSpace(ranges.substr(0, dash));
  const std::string_view b = core::TrimSpace(ranges.substr(dash + 1));
  if (a.empty()) {
    uint64_t suffix = 0;
    if (!ParseSize(b, suffix)) return RangeKind::kNone;
    if (suffix == 0 || size == 0) return RangeKind::kUnsatisfiable;
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
    return RangeKind::kSingle;
  }
  if (!ParseSize(a, first)) return RangeKind::kNone;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!ParseSize(b, last) || last < first) {
    return RangeKind::kNone;
  }
  if (first >= size) return RangeKind::kUnsatisfiable;
  if (last >= size) last = size - 1;
  return RangeKind::kSingle;
}

// If-None-Match holds "*" or a list of entity tags; weak tags compare equal to strong ones here.
bool MatchesETag(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view tag = core::TrimSpace(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

http::Response Page(const Tree& tree, const http::Request& req) {
  http::Response res;
  res.headers.emplace_back("Content-Type", std::string(kHTMLType));
  res.headers.emplace_back("Cache-Control", std::string(kCacheRevalidate));
  std::string_view coding;
  res.static_body = Pick(*tree.index, req, coding).data;
  SetCoding(res, *tree.index, coding);
  return res;
}

http::Response ServeFile(const http::Request& req, const Entry& file) {
  http::Response res;
  const bool read = req.method == "GET" || req.method == "HEAD";
  const std::string_view range = req.Header("Range");
  // A range counts in the bytes as built, whatever coding the client takes otherwise.
  const bool ranged = read && !range.empty();
  std::string_view coding;
  const Form& form = ranged ? file.identity : Pick(file, req, coding);
  res.SetHeader("Content-Type", file.content_type);
  res.SetHeader("ETag", form.etag);
  res.SetHeader("Cache-Control", file.cache_control);
  res.SetHeader("Accept-Ranges", "bytes");
  if (read && req.HasHeader("If-None-Match") &&
      MatchesETag(req.Header("If-None-Match"), form.etag)) {
    res.status = 304;
    res.headers.erase(res.headers.begin());  // no content type on an answer without content
    if (file.HasCodings()) http::VaryOnEncoding(res);
    return res;
  }
  SetCoding(res, file, coding);
  res.static_body = form.data;
  const std::string_view if_range = req.Header("If-Range");
  if (!ranged || (!if_range.empty() && if_range != file.identity.etag)) return res;
  const std::string_view data = file.identity.data;
  uint64_t first = 0, last = 0;
  const uint64_t size = data.size();
  switch (ParseRange(range, size, first, last)) {
    case RangeKind::kNone:
      return res;
    case RangeKind::kUnsatisfiable:
      res.status = 416;
      res.static_body = {};
      res.SetHeader("Content-Range", "bytes */" + std::to_string(size));
      return res;
    case RangeKind::kSingle:
      res.status = 206;
      res.static_body = data.substr(first, last - first + 1);
      res.SetHeader("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                         "/" + std::to_string(size));
      return res;
  }
  return res;
}

http::Response Fallback(const Tree& tree, http::Request& req) {
  const std::string_view path = req.path;
  if (path.size() > 4 && path.starts_with("/api/")) return http::Envelope(404, 40401, "接口不存在");
  std::string_view rel = path;
  if (rel.starts_with('/')) rel.remove_prefix(1);
  if (rel.empty()) return Page(tree, req);
  const auto it = tree.files.find(rel);
  if (it == tree.files.end()) return Page(tree, req);
  if (rel == "index.html" || rel.ends_with("/index.html")) {
    // The page lives at its folder's address; keep the query on the way.
    http::Response res;
    res.status = 301;
    std::string location(path.substr(0, path.size() - std::string_view("index.html").size()));
    if (!req.query.empty()) location += "?" + req.query;
    res.SetHeader("Location", location);
    return res;
  }
  return ServeFile(req, it->second);
}

}  // namespace

std::string_view ContentTypeFor(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  const std::string ext = core::ToLowerASCII(name.substr(dot + 1));
  static const std::unordered_map<std::string_view, std::string_view> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain; charset=utf-8"},
      {"webmanifest", "application/manifest+json"},
  };
  const auto it = kTypes.find(ext);
  return it == kTypes.end() ? std::string_view("application/octet-stream") : it->second;
}

void RegisterRoutes(http::Router& router, std::span<const TreeFile> files) {
  auto tree = std::make_shared<Tree>();
  // "<name>.gz" and "<name>.br" beside a file are its compressed forms, not files of their own.
  std::unordered_map<std::string_view, std::string_view> data_of;
  for (const TreeFile& f : files) data_of.emplace(f.path, f.data);
  const auto form_of = [&](std::string_view path, std::string_view suffix) {
    const auto it = data_of.find(std::string(path) + std::string(suffix));
    return it == data_of.end() ? Form{} : MakeForm(it->second);
  };
  for (const TreeFile& f : files) {
    if ((f.path.ends_with(".gz") || f.path.ends_with(".br")) &&
        data_of.contains(f.path.substr(0, f.path.size() - 3))) {
      continue;
    }
    tree->files.emplace(f.path, Entry{MakeForm(f.data), form_of(f.path, ".gz"),
                                      form_of(f.path, ".br"), ContentTypeFor(f.path),
                                      CacheControlFor(f.path)});
  }
  const auto index = tree->files.find("index.html");
  if (index == tree->files.end()) return;
  tree->index = &index->second;
  router.SetFallback([tree](http::Request& req) { return Fallback(*tree, req); });
}

void RegisterRoutes(http::Router& router) {
  static const std::vector<TreeFile> files = [] {
    std::vector<TreeFile> out;
    for (const embed::File& f : embed::webui_dist()) out.push_back({f.path, f.data});
    return out;
  }();
  RegisterRoutes(router, files);
}

}  // namespace norrin::webui
