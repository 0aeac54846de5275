// Whether an AI agent on this machine may use the stock, and how much: the access mode the user
// chose, pairing after the user's approval in a system dialog, the API key (only its hash is
// kept), the decision for every agent request and a short audit list. It also writes and removes
// the connection profile, so the profile exists exactly while access is on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "db/settings.h"

namespace norrin::ai {

// Access modes, and the scope words of the guard.
inline constexpr std::string_view kModeOff = "off";
inline constexpr std::string_view kModeRead = "read";
inline constexpr std::string_view kModeEntry = "entry";
inline constexpr std::string_view kModeStock = "stock";
inline constexpr std::string_view kModeRevoke = "revoke";  // keeps the mode, drops the key

inline constexpr const char* kGrantKey = "ai_access_v1";
inline constexpr const char* kEventsKey = "ai_access_recent";
inline constexpr size_t kMaxEvents = 20;

inline constexpr std::string_view kMsgStartInvalid = "AI 接入配置无效或配套文件缺失";
inline constexpr std::string_view kMsgPairBusy = "接入未开启、已有确认请求或操作过于频繁";
inline constexpr std::string_view kMsgPairRefused = "用户拒绝、窗口不可用、授权超时或权限已改变";
inline constexpr std::string_view kMsgPairSaveFailed = "保存授权失败";

inline constexpr std::chrono::seconds kApprovalTimeout{90};
inline constexpr std::chrono::seconds kPairInterval{5};

struct AIEvent {
  std::string time;  // RFC 3339 UTC, whole seconds
  std::string action;
  bool success = false;
  void WriteJson(core::JsonWriter& w) const;
};

struct AIStatus {
  bool paired = false;
  bool pending = false;
  bool connected = false;
  std::string mode;
  bool available = false;
  std::string cli;  // left out when empty
  std::vector<AIEvent> events;
  void WriteJson(core::JsonWriter& w) const;
};

// What a waiting approval watches: the caller's context (a client that goes away) and the
// pairing's own (90 seconds, cancelled by a mode change or shutdown).
class ApprovalContext {
 public:
  ApprovalContext(const core::Context& caller, std::shared_ptr<core::Context> own)
      : caller_(caller), own_(std::move(own)) {}
  bool Done() const { return caller_.Done() || own_->Done(); }

 private:
  const core::Context& caller_;
  std::shared_ptr<core::Context> own_;
};

// Asks the person at the screen; true only when they allowed. Must return soon after ctx is done.
using ApproveFunc = std::function<bool(const ApprovalContext& ctx, const std::string& message)>;

class AIService {
 public:
  virtual ~AIService() = default;
  // Restores the stored grant and audit list and writes the profile for the open channel.
  virtual core::Status Start(const core::Context& ctx, const std::string& address,
                             const std::string& cert_der) = 0;
  // Cancels a pending pairing, forgets the grant in memory and removes the profile.
  virtual void Stop() = 0;
  virtual AIStatus Status() = 0;
  // "off", "read", "entry", "stock" or "revoke"; every call drops the key.
  virtual core::Result<AIStatus> SetMode(const core::Context& ctx, std::string_view mode) = 0;
  // Blocks while the user decides; the new API key, or one of the kMsgPair* errors.
  virtual core::Result<std::string> Pair(const core::Context& ctx) = 0;
  // {key valid, scope allowed by the mode}.
  virtual std::pair<bool, bool> Check(std::string_view key, std::string_view scope) = 0;
  // Adds an audit entry; the error of storing the list (the entry stays in memory).
  virtual core::Status Record(std::string_view key, std::string_view action, bool success) = 0;

  // Record in two halves, for a caller that answers in between. Enter puts the entry in the list
  // (it shows at once); Store queues the list's write and returns at once: done gets the error of
  // the write that carries every entry entered before the call, later and on another thread. That
  // write may wait a moment for more entries to carry with it.
  using StoreDone = std::function<void(const core::Status&)>;
  virtual void Enter(std::string_view key, std::string_view action, bool success) = 0;
  virtual void Store(StoreDone done) = 0;
};

// A fresh API key: "nr_" + 43 URL-safe Base64 characters of 32 random bytes.
std::string NewAPIKey();
// Scope allowed by mode (the guard's table).
bool ModeAllows(std::string_view mode, std::string_view scope);

struct AIServiceOptions {
  // The clock of the 5-second pairing rule (tests move it).
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // How long a write of the audit list queued by Store waits for the entries of the requests
  // that follow, so that a busy agent's requests share one write. The list in memory shows every
  // entry at once; only a crash within this time loses entries from the stored copy.
  std::chrono::milliseconds store_delay{100};
};

// Stores queued and not yet taken by a write; a Store that finds this many waits for the writer.
inline constexpr size_t kMaxQueuedStores = 1024;

class aiService final : public AIService {
 public:
  // The profile path comes from the CLI path; when the configuration folder is unknown it stays
  // empty and AI access is unavailable.
  aiService(db::SettingsRepository& settings, ApproveFunc approve, std::string cli,
            std::string guide, AIServiceOptions opts = {});

  core::Status Start(const core::Context& ctx, const std::string& address,
                     const std::string& cert_der) override;
  void Stop() override;
  AIStatus Status() override;
  core::Result<AIStatus> SetMode(const core::Context& ctx, std::string_view mode) override;
  core::Result<std::string> Pair(const core::Context& ctx) override;
  std::pair<bool, bool> Check(std::string_view key, std::string_view scope) override;
  core::Status Record(std::string_view key, std::string_view action, bool success) override;
  void Enter(std::string_view key, std::string_view action, bool success) override;
  void Store(StoreDone done) override;
  // Writes what is queued at once and waits until it is stored (before the database closes).
  void Flush();
  ~aiService() override;

  const std::string& ProfilePath() const { return path_; }

 private:
  struct Grant {
    std::string mode{kModeOff};
    std::string hash;  // 32 bytes, or empty
  };
  // The callers hold the lock (write lock for save_).
  AIStatus status() const;
  core::Status save(const core::Context& ctx, std::string_view mode, std::string hash);
  bool validKey(std::string_view key) const;
  bool available() const;
  void removeProfile();

  std::shared_mutex mu_;
  db::SettingsRepository& settings_;
  std::string cli_;
  std::string guide_;
  std::string path_;
  std::string address_;
  std::string cert_;
  Grant grant_;
  std::vector<AIEvent> events_;
  ApproveFunc approve_;
  std::shared_ptr<core::Context> cancel_;  // the pending pairing's own context
  uint64_t generation_ = 0;
  bool connected_ = false;
  std::chrono::steady_clock::time_point last_attempt_{};
  bool attempted_ = false;
  AIServiceOptions opts_;
  // Writing the audit list, on a thread of its own so that no answer waits for the database:
  // the stores queued within store_delay of the first (or while a write runs) share one write,
  // which stores the list as it then is. store_mu_ is never taken inside mu_, and the write
  // itself holds neither.
  void queueStore(StoreDone done, bool at_once);
  void writeLoop();
  std::mutex store_mu_;
  std::condition_variable store_cv_;
  std::vector<StoreDone> store_queue_;
  bool store_now_ = false;  // a waiting caller (Record, Flush): no delay for the next write
  bool storing_ = false;
  bool store_stop_ = false;
  std::thread writer_;
};

// The grant's stored form: {"mode":...,"hash":<standard Base64>} with the hash left out when
// empty. Exposed for tests.
std::string EncodeGrant(std::string_view mode, std::string_view hash);

}  // namespace norrin::ai
