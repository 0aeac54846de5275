// The AI routes' HTTP side: the permission guard in front of every agent route, pairing, and the
// AI settings of the web client on the main API. Only local, non-browser requests with a valid key
// reach the stock; only a page opened on this machine reaches the settings.
#pragma once

#include <string>
#include <string_view>

#include "ai/service.h"
#include "http/request.h"
#include "http/router.h"

namespace norrin::ai {

inline constexpr std::string_view kMsgPairNotLocal = "请从本机 CLI 发起连接";
inline constexpr std::string_view kMsgGuardNotLocal = "仅允许本机 AI 客户端访问";
inline constexpr std::string_view kMsgGuardBadKey = "AI 接入已关闭或授权已失效";
inline constexpr std::string_view kMsgGuardScope = "当前 AI 权限不允许此操作";
inline constexpr std::string_view kMsgSettingsNotLocal = "请从Norrin本机打开设置";
inline constexpr std::string_view kMsgSettingsBadBody = "请在本机页面选择接入权限";
inline constexpr std::string_view kMsgSettingsFailed = "无法更新 AI 接入，请检查权限选项和本机连接文件";

// True when the request comes from this machine without a proxy: a loopback peer, a Host of
// "localhost", "127.0.0.1" or "::1" with a port (an absolute-form target's host counts, not the
// Host header), and none of the forwarding headers.
bool localAI(const http::Request& req);
// Ends a request with the envelope: code = status * 100 + 1, the message, no data.
http::Response rejectAI(const http::Request& req, int status, std::string_view message);

class AIHandler {
 public:
  explicit AIHandler(AIService& svc) : svc_(svc) {}
  // The guard for a route of the given scope; action is the name the audit list shows.
  http::Middleware Require(std::string scope, std::string action);
  // POST /api/v1/ai/pair
  http::Response Pair(http::Request& req);
  // GET and PUT /api/v1/system/ai (main API)
  http::Response Settings(http::Request& req);

 private:
  AIService& svc_;
};

}  // namespace norrin::ai
