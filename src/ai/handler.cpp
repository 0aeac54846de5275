#include "ai/handler.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>

#include "core/json_bind.h"
#include "core/log.h"
#include "core/strings.h"
#include "http/envelope.h"

namespace norrin::ai {
namespace {

constexpr std::string_view kNoStore = "no-store";

bool LoopbackIP(std::string_view text) {
  const std::string ip(text);
  unsigned char v4[4];
  if (inet_pton(AF_INET, ip.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, ip.c_str(), v6) != 1) return false;
  static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(v6, v6 + 16, kLoop)) return true;
  return std::equal(v6, v6 + 12, kMapped) && v6[12] == 127;  // ::ffff:127.x.y.z
}

// The host of "host:port" or "[v6]:port"; false when there is no port part.
bool SplitHostPort(std::string_view hostport, std::string_view& host) {
  if (hostport.starts_with("[")) {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos || close + 1 >= hostport.size() ||
        hostport[close + 1] != ':') {
      return false;
    }
    host = hostport.substr(1, close - 1);
    return hostport.find(':', close + 2) == std::string_view::npos;
  }
  const size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = hostport.substr(0, colon);
  return host.find(':') == std::string_view::npos;  // an IPv6 literal needs brackets
}

bool AnyNonEmpty(const http::Request& req, std::string_view name) {
  for (const auto& [k, v] : req.headers) {
    if (core::EqualFoldASCII(k, name) && !v.empty()) return true;
  }
  return false;
}

void LogStoreFailure(const core::Status& st) {
  if (!st) core::Log("无法保存 AI 操作记录");
}

http::Response NoStore(http::Response res) {
  res.SetHeader("Cache-Control", kNoStore);
  return res;
}

}  // namespace

bool localAI(const http::Request& req) {
  if (!LoopbackIP(req.remote_addr)) return false;
  std::string_view host;
  if (!SplitHostPort(req.Host(), host)) return false;
  if (host != "localhost" && host != "127.0.0.1" && host != "::1") return false;
  for (std::string_view h : {"Forwarded", "X-Forwarded-For", "X-Real-IP", "X-Forwarded-Host"}) {
    if (AnyNonEmpty(req, h)) return false;
  }
  return true;
}

http::Response rejectAI(const http::Request&, int status, std::string_view message) {
  return NoStore(http::Envelope(status, status * 100 + 1, message));
}

http::Middleware AIHandler::Require(std::string scope, std::string action) {
  return [this, scope = std::move(scope), action = std::move(action)](
             http::Request& req, const http::Handler& next) -> http::Response {
    constexpr std::string_view kBearer = "Bearer ";
    const std::string_view auth = req.Header("Authorization");
    if (!req.tls || !auth.starts_with(kBearer) || !localAI(req) || req.HasHeader("Origin")) {
      return rejectAI(req, 403, kMsgGuardNotLocal);
    }
    const std::string key(auth.substr(kBearer.size()));
    const auto [valid, allowed] = svc_.Check(key, scope);
    if (!valid) return rejectAI(req, 401, kMsgGuardBadKey);

    // The entry is in the list before the answer goes out; the list is stored after it has gone,
    // so no answer waits for the database, and a failed store is only logged: the answer stands.
    auto record = [&](http::Response& res, bool success) {
      svc_.Enter(key, action, success);
      AIService* svc = &svc_;
      if (!res.after_send) {
        res.after_send = [svc] { svc->Store(LogStoreFailure); };  // small enough to need no heap
        return;
      }
      res.after_send = [svc, before = std::move(res.after_send)] {
        before();
        svc->Store(LogStoreFailure);
      };
    };
    if (!allowed) {
      http::Response refused = rejectAI(req, 403, kMsgGuardScope);
      record(refused, false);
      return refused;
    }
    http::Response res;
    try {
      res = next(req);
    } catch (...) {
      svc_.Enter(key, action, false);  // the router's recovery answers it
      svc_.Store(LogStoreFailure);
      throw;
    }
    res.SetHeader("Cache-Control", kNoStore);
    record(res, res.status < 400);
    return res;
  };
}

http::Response AIHandler::Pair(http::Request& req) {
  if (!req.tls || !localAI(req) || req.HasHeader("Origin") || req.Header("X-NR-Pair") != "1") {
    return rejectAI(req, 403, kMsgPairNotLocal);
  }
  auto key = svc_.Pair(req.Ctx());
  if (!key) return rejectAI(req, 403, key.error().message());
  return NoStore(http::OKWith([&](core::JsonWriter& w) {
    w.BeginObject();
    w.Field("api_key", *key);
    w.EndObject();
  }));
}

http::Response AIHandler::Settings(http::Request& req) {
  const std::string_view origin = req.Header("Origin");
  const std::string_view fetch_site = req.Header("Sec-Fetch-Site");
  // A header sent with an empty value is present and matches nothing: only a missing one passes.
  const bool same_page =
      !req.HasHeader("Origin") || origin == "http://" + std::string(req.Host());
  const bool same_fetch = !req.HasHeader("Sec-Fetch-Site") || fetch_site == "same-origin";
  if (!localAI(req) || req.Header("X-NR-Settings") != "1" || !same_page || !same_fetch) {
    return rejectAI(req, 403, kMsgSettingsNotLocal);
  }
  if (req.method == "GET") return NoStore(http::OK(svc_.Status()));

  std::string_view media = req.Header("Content-Type");
  media = media.substr(0, media.find_first_of("; "));
  std::string mode;
  bool bound = false;
  if (!origin.empty() && media == "application/json") {
    core::Binder b(req.body);
    b.String("mode", mode);
    bound = b.ok() && !mode.empty();
  }
  if (!bound) return rejectAI(req, 400, kMsgSettingsBadBody);
  auto st = svc_.SetMode(req.Ctx(), mode);
  if (!st) return rejectAI(req, 400, kMsgSettingsFailed);
  return NoStore(http::OK(*st));
}

}  // namespace norrin::ai
