// One command run's view of the server: the pinned transport of the profile, the API key, and the
// operations every command is made of (the enveloped call, pairing, queries, snapshot versions,
// and the preview and apply of plans).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "aiconnect/tls.h"
#include "core/error.h"
#include "core/result.h"
#include "core/time.h"
#include "nr/plan.h"

namespace norrin::nr {

// The answer to a key the server no longer accepts; pairing recognises it and pairs anew.
inline constexpr core::ErrorValue kErrKeyExpired{
    "API Key 已失效，请先检查本机设置，再由用户决定是否重新配对"};
inline constexpr std::string_view kMsgNoKeyConfigured = "未配置 API Key";
inline constexpr std::string_view kMsgNoData = "服务未返回数据";
inline constexpr std::string_view kMsgKeyNotStored = "API Key 未能保存，请在设置中撤销后重试";

inline constexpr std::chrono::milliseconds kRequestTimeout{20000};
// Covers the server's 90-second approval dialog.
inline constexpr std::chrono::milliseconds kPairTimeout{100000};

// What a client needs from the machine beyond the transport: the key file and the folder of the
// journal, behind functions so tests can point them elsewhere.
struct ClientFiles {
  std::string profile_path;
  std::function<core::Result<std::string>()> config_dir;
};

class Client {
 public:
  Client(aiconnect::Transport& transport, std::string address, ClientFiles files)
      : transport_(transport), address_(std::move(address)), files_(std::move(files)) {}

  void SetKey(std::string key) { key_ = std::move(key); }
  const std::string& ProfilePath() const { return files_.profile_path; }

  // method + /api/v1/ai + path with the key as bearer token (none for /pair); the raw JSON of
  // the answer's data once the envelope says ok.
  core::Result<std::string> Call(std::string_view method, std::string_view path,
                                 std::string_view body = {});
  // {"connected":true} once a valid key is stored, pairing with the user's approval if needed.
  core::Result<std::string> Connect();
  // The JSON result of a read-only command.
  core::Result<std::string> Query(std::string_view command, std::string_view search);
  // The digest of the snapshot the operation changes.
  core::Result<std::string> Version(const Operation& op);
  // The server run and key plans are bound to.
  std::string Target() const { return TargetOf(address_, key_); }
  // The plan of a write command (nothing changes on the server).
  core::Result<Plan> Preview(std::string_view command, int64_t id, std::string_view input);
  // Sends a plan once; the server's data for the change as raw JSON.
  core::Result<std::string> Apply(const Plan& plan);

 private:
  aiconnect::Transport& transport_;
  std::string address_;
  ClientFiles files_;
  std::string key_;
  std::chrono::milliseconds timeout_ = kRequestTimeout;
};

}  // namespace norrin::nr
