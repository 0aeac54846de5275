#include "catalog/fetch.h"

#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <memory>
#include <mutex>

#include "core/error.h"
#include "core/strings.h"

namespace norrin::catalog {

namespace urls = boost::urls;
using core::Err;
using core::Error;
using core::Result;
using core::Wrap;
using core::WrapWith;

namespace {

constexpr const char* kUserAgent = "norrin/1.0";

bool IsHTTPScheme(std::string_view scheme) {
  return core::EqualFoldASCII(scheme, "http") || core::EqualFoldASCII(scheme, "https");
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  size_t limit = 0;
  bool cut = false;
  const core::Context* ctx = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const size_t room = t->limit - t->body.size();
  if (n > room) {
    t->body.append(data, room);
    t->cut = true;
    return 0;  // stops the transfer; what was read up to the limit is kept
  }
  t->body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

// One handle for every request of a fetch, so the brand files reuse the manifest's connection.
class Client {
 public:
  Client(const core::Context& ctx, const FetchOptions& options) : ctx_(ctx), options_(options) {
    GlobalInit();
    handle_.reset(curl_easy_init());
  }

  // GET url: the body up to the limit, or the failure ("HTTP 404" for a status outside 2xx).
  // effective receives the URL the body came from, after redirects.
  Result<std::string> Get(const std::string& url, std::string* effective = nullptr) {
    CURL* h = handle_.get();
    if (h == nullptr) return Err(Error("初始化 HTTP 客户端失败"));
    Transfer t;
    t.limit = options_.max_bytes;
    t.ctx = &ctx_;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut)) {
      if (rc == CURLE_ABORTED_BY_CALLBACK && ctx_.Done()) return Err(Error("请求已取消"));
      std::string msg = curl_easy_strerror(rc);
      if (errbuf[0] != '\0') msg += ": " + std::string(errbuf);
      return Err(Error(std::move(msg)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return Err(Error("HTTP " + std::to_string(status)));
    if (effective != nullptr) {
      char* last = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &last);
      *effective = last != nullptr ? last : url;
    }
    return std::move(t.body);
  }

 private:
  struct Cleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  const core::Context& ctx_;
  const FetchOptions& options_;
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace

Result<std::string> validateHTTPURL(std::string_view raw) {
  const std::string trimmed = core::Trimmed(raw);
  auto parsed = urls::parse_uri(trimmed);
  if (!parsed || !IsHTTPScheme(parsed->scheme()) || !parsed->has_authority() ||
      parsed->encoded_host().empty()) {
    return Err(core::kErrInvalidCatalogSource);
  }
  return trimmed;
}

Result<CatalogBundle> fetchRemoteCatalogBundle(const core::Context& ctx, const std::string& url) {
  return fetchRemoteCatalogBundle(ctx, url, FetchOptions{});
}

Result<CatalogBundle> fetchRemoteCatalogBundle(const core::Context& ctx, const std::string& url,
                                               const FetchOptions& options) {
  TRY_ASSIGN(const std::string manifest_url, validateHTTPURL(url));
  Client client(ctx, options);

  std::string retrieved_from;
  TRY_ASSIGN(const std::string manifest_body,
             client.Get(manifest_url, &retrieved_from).map_error(WrapWith("拉取色库索引失败")));
  // References resolve against the URL the manifest was retrieved from: after a redirect, the
  // last one (RFC 3986, 5.1.3).
  auto parsed_base = urls::parse_uri(retrieved_from);
  const urls::url_view base = parsed_base ? *parsed_base : *urls::parse_uri(manifest_url);
  CatalogBundle bundle;
  TRY_ASSIGN(bundle.manifest,
             DecodeManifest(manifest_body).map_error(WrapWith("解析远程 manifest.json 失败")));
  const size_t count = bundle.manifest.brands.size();
  if (count < 1 || count > static_cast<size_t>(options.max_brands)) {
    return Err(Error("远程色库索引不包含有效品牌列表"));
  }

  bundle.brands.reserve(count);
  for (const auto& entry : bundle.manifest.brands) {
    auto ref = urls::parse_uri_reference(core::TrimSpace(entry.file));
    if (!ref) {
      return Err(Wrap("品牌索引路径无效(" + entry.file + ")", Error(ref.error().message())));
    }
    urls::url resolved;
    if (auto res = urls::resolve(base, *ref, resolved); !res) {
      return Err(Wrap("品牌索引路径无效(" + entry.file + ")", Error(res.error().message())));
    }
    // A reference may name any scheme (file:, ftp:); only the web ones are fetched.
    if (!IsHTTPScheme(resolved.scheme())) {
      return Err(Error("不允许的品牌资源协议: " + std::string(resolved.buffer())));
    }
    TRY_ASSIGN(const std::string body, client.Get(std::string(resolved.buffer()))
                                           .map_error(WrapWith("拉取品牌色库(" + entry.brand +
                                                               ")失败")));
    TRY_ASSIGN(auto brand,
               DecodeBrandFile(body).map_error(WrapWith("解析品牌色库(" + entry.brand + ")失败")));
    bundle.brands.push_back(std::move(brand));
  }
  return bundle;
}

}  // namespace norrin::catalog
