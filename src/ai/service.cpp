/*
 * Holds the AI access grant (a mode and the hash of a key) in memory under mu_, with a stored copy
 * in the settings and a connection profile on disk. Start must run first, since it supplies the
 * address without which available() is false. SetMode and Pair replace the grant through save,
 * which bumps generation_; Pair compares that counter to notice a change made while it waited
 * unlocked. Enter adds to the audit list under mu_, while a writer thread, fed through a queue
 * under store_mu_, saves the whole list.
 */
#include "ai/service.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <ctime>
#include <boost/json.hpp>
#include <future>
#include <mutex>

#include "aiconnect/profile.h"
#include "core/crypto.h"
#include "core/json_bind.h"
#include "core/time.h"

namespace norrin::ai {
namespace {

namespace json = boost::json;

bool IsOnMode(std::string_view m) { return m == kModeRead || m == kModeEntry || m == kModeStock; }

// The permission text of the approval prompt.
std::string_view PermissionText(std::string_view mode) {
  if (mode == kModeRead) return "只读查询";
  if (mode == kModeEntry) return "查询、录入和补货";
  return "查询、录入、补货、领用与盘点";
}

bool RegularFile(const std::string& path, bool need_exec) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !need_exec || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The stored grant; an error when the text is not the grant's JSON.
core::Result<std::pair<std::string, std::string>> DecodeGrant(std::string_view text) {
  const core::Error bad("AI 授权记录无法解析");
  auto v = core::ParseJson(text);
  // A JSON null passes and yields an empty mode, which is neither off nor an on mode, so Start
  // then reports an invalid configuration.
  if (!v || !(v->is_object() || v->is_null())) return core::Err(bad);
  std::string mode, hash;
  if (v->is_object()) {
    const json::object& o = v->get_object();
    if (const json::value* m = o.if_contains("mode"); m && !m->is_null()) {
      if (!m->is_string()) return core::Err(bad);
      mode = std::string(m->get_string());
    }
    if (const json::value* h = o.if_contains("hash"); h && !h->is_null()) {
      if (!h->is_string() || !core::Base64StdDecode(h->get_string(), hash)) return core::Err(bad);
    }
  }
  return std::make_pair(std::move(mode), std::move(hash));
}

// The audit list as far as it decodes; anything unreadable is skipped.
std::vector<AIEvent> DecodeEvents(std::string_view text) {
  std::vector<AIEvent> out;
  auto v = core::ParseJson(text);
  if (!v || !v->is_array()) return out;
  for (const json::value& item : v->get_array()) {
    // The first element that is not an object ends the list and keeps what came before: an array
    // of an event, the number 7 and another event gives one event. A field of the wrong type
    // merely keeps its default.
    if (!item.is_object()) break;
    const json::object& o = item.get_object();
    AIEvent e;
    if (const json::value* t = o.if_contains("time"); t && t->is_string()) e.time = t->get_string();
    if (const json::value* a = o.if_contains("action"); a && a->is_string())
      e.action = a->get_string();
    if (const json::value* s = o.if_contains("success"); s && s->is_bool()) e.success = s->get_bool();
    out.push_back(std::move(e));
    if (out.size() == kMaxEvents) break;
  }
  return out;
}

// An entry's time, formatted once a second for each thread: the guard enters one on every
// request, and formatting takes the C library's time zone lock.
const std::string& EntryTime() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const auto now = std::chrono::system_clock::now();
  if (const std::time_t t = std::chrono::system_clock::to_time_t(now); t != second) {
    text = core::FormatUTC(now);
    second = t;
  }
  return text;
}

}  // namespace

void AIEvent::WriteJson(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("time", time);
  w.Field("action", action);
  w.Field("success", success);
  w.EndObject();
}

void AIStatus::WriteJson(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("paired", paired);
  w.Field("pending", pending);
  w.Field("connected", connected);
  w.Field("mode", mode);
  w.Field("available", available);
  if (!cli.empty()) w.Field("cli", cli);
  w.Key("events");
  core::WriteJson(w, events);
  w.EndObject();
}

std::string NewAPIKey() { return "nr_" + core::Base64URLRaw(core::RandomBytes(32)); }

// The modes nest: entry covers read, and stock covers both. In mode entry the scope read gives
// true and stock gives false. An unknown scope is refused in every mode, and mode off allows
// nothing.
bool ModeAllows(std::string_view mode, std::string_view scope) {
  if (scope == kModeRead) return IsOnMode(mode);
  if (scope == kModeEntry) return mode == kModeEntry || mode == kModeStock;
  if (scope == kModeStock) return mode == kModeStock;
  return false;
}

std::string EncodeGrant(std::string_view mode, std::string_view hash) {
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject();
  w.Field("mode", mode);
  if (!hash.empty()) w.Field("hash", core::Base64Std(hash));
  w.EndObject();
  return out;
}

aiService::aiService(db::SettingsRepository& settings, ApproveFunc approve, std::string cli,
                     std::string guide, AIServiceOptions opts)
    : settings_(settings),
      cli_(std::move(cli)),
      guide_(std::move(guide)),
      approve_(std::move(approve)),
      opts_(std::move(opts)) {
  if (!cli_.empty()) {
    if (auto p = aiconnect::Path(cli_)) path_ = std::move(*p);
  }
}

bool aiService::available() const {
  return !path_.empty() && !address_.empty() && static_cast<bool>(approve_) &&
         RegularFile(cli_, true) && RegularFile(guide_, false);
}

bool aiService::validKey(std::string_view key) const {
  // The size test also protects the comparison below, which reads 32 bytes of the hash: after a
  // revoke the hash is empty and no key matches.
  if (key.empty() || grant_.mode == kModeOff || grant_.hash.size() != 32) return false;
  const std::string digest = core::Sha256(key);
  // Compares in constant time, so the duration does not tell how many leading bytes of the digest
  // matched.
  return CRYPTO_memcmp(digest.data(), grant_.hash.data(), 32) == 0;
}

void aiService::removeProfile() {
  if (!path_.empty()) aiconnect::Remove(path_, cert_);
}

AIStatus aiService::status() const {
  AIStatus s;
  s.paired = !grant_.hash.empty();
  s.pending = cancel_ != nullptr;
  s.connected = connected_;
  s.mode = grant_.mode;
  s.available = available();
  if (s.available && grant_.mode != kModeOff) s.cli = cli_;
  s.events = events_;
  return s;
}

core::Status aiService::save(const core::Context& ctx, std::string_view mode, std::string hash) {
  // Memory changes only after the store succeeded, so a failed write leaves the mode, the key and
  // generation_ as they were.
  TRY_STATUS(settings_.Set(ctx, kGrantKey, EncodeGrant(mode, hash)));
  grant_.mode = std::string(mode);
  grant_.hash = std::move(hash);
  connected_ = false;
  ++generation_;
  return core::Ok();
}

core::Status aiService::Start(const core::Context& ctx, const std::string& address,
                              const std::string& cert_der) {
  std::unique_lock lock(mu_);
  address_ = address;
  cert_ = cert_der;
  if (auto recent = settings_.Get(ctx, kEventsKey); recent && !recent->empty()) {
    events_ = DecodeEvents(*recent);
  }
  TRY_ASSIGN(std::string stored, settings_.Get(ctx, kGrantKey));
  if (stored.empty()) return core::Ok();
  TRY_ASSIGN(auto grant, DecodeGrant(stored));
  if (grant.first == kModeOff) return core::Ok();
  if (!IsOnMode(grant.first) || !available()) {
    return core::Err(core::Error(std::string(kMsgStartInvalid)));
  }
  // The grant is adopted only once the profile is written. On an earlier return grant_ is left
  // untouched, which at the first start means mode off and no valid key.
  TRY_STATUS(aiconnect::Write(path_, address_, cert_));
  grant_.mode = std::move(grant.first);
  grant_.hash = std::move(grant.second);
  return core::Ok();
}

void aiService::Stop() {
  std::unique_lock lock(mu_);
  // The cancel and the new generation each make a Pair that is still waiting end as refused. The
  // stored grant is not touched, so a later Start can restore it.
  if (cancel_) cancel_->Cancel();
  ++generation_;
  grant_ = Grant{};
  removeProfile();
}

AIStatus aiService::Status() {
  std::shared_lock lock(mu_);
  return status();
}

core::Result<AIStatus> aiService::SetMode(const core::Context& ctx, std::string_view mode_in) {
  std::unique_lock lock(mu_);
  // Revoke becomes the mode in force: in mode entry it saves entry with an empty hash, and while
  // access is off it takes the same path as off.
  const std::string mode(mode_in == kModeRevoke ? std::string_view(grant_.mode) : mode_in);
  if (mode != kModeOff) {
    if (!IsOnMode(mode) || !available()) return core::Err(core::kErrValidation);
    TRY_STATUS(aiconnect::Write(path_, address_, cert_));
  }
  if (auto st = save(ctx, mode, {}); !st) {
    // The profile was already written above. If access was off it must go again; with another mode
    // still in force the old grant stands and keeps its profile.
    if (grant_.mode == kModeOff) removeProfile();
    return core::Err(st.error());
  }
  if (cancel_) cancel_->Cancel();
  if (!path_.empty()) aiconnect::ClearKey(path_);
  if (mode == kModeOff) removeProfile();
  return status();
}

core::Result<std::string> aiService::Pair(const core::Context& ctx) {
  std::unique_lock lock(mu_);
  const auto now = opts_.now();
  // A set cancel_ means a dialog is still open. The interval counts from the start of an attempt,
  // whatever its outcome: after one begun at 10 s and already finished, the next is accepted from
  // 15 s on.
  if (grant_.mode == kModeOff || cancel_ || (attempted_ && now - last_attempt_ < kPairInterval) ||
      !available()) {
    return core::Err(core::Error(std::string(kMsgPairBusy)));
  }
  const std::string_view permission = PermissionText(grant_.mode);
  const uint64_t generation = generation_;
  auto own = std::make_shared<core::Context>(core::Context::Clock::now() + kApprovalTimeout);
  cancel_ = own;
  last_attempt_ = now;
  attempted_ = true;
  ApproveFunc approve = approve_;
  // The dialog may stay open for up to 90 seconds; holding mu_ that long would block Check, Status
  // and the very SetMode that can cancel it.
  lock.unlock();

  std::string prompt = "是否授权本机 nr 使用Norrin？\n\n权限：";
  prompt += permission;
  prompt += "\n将生成新 API Key 并替换旧授权。同一系统账号下的工具可共用。\n\n只在你刚刚发起连接时允许。";
  const ApprovalContext approval(ctx, own);
  const bool allowed = approve(approval, prompt);

  lock.lock();
  cancel_.reset();
  // Consent counts only for the grant it was asked for. If generation_ was 4 before the dialog and
  // SetMode saved once meanwhile, it is now 5 and the approval is refused, even if the user
  // allowed it.
  if (!allowed || approval.Done() || generation != generation_) {
    own->Cancel();
    return core::Err(core::Error(std::string(kMsgPairRefused)));
  }
  std::string key = NewAPIKey();
  // Only the hash is saved; the plain key leaves through the return value. The new hash replaces
  // the old one, so the previous key stops being valid.
  if (!save(*own, grant_.mode, core::Sha256(key))) {
    own->Cancel();
    return core::Err(core::Error(std::string(kMsgPairSaveFailed)));
  }
  own->Cancel();
  return key;
}

std::pair<bool, bool> aiService::Check(std::string_view key, std::string_view scope) {
  std::shared_lock lock(mu_);
  if (!validKey(key)) return {false, false};
  return {true, ModeAllows(grant_.mode, scope)};
}

void aiService::Enter(std::string_view key, std::string_view action, bool success) {
  AIEvent e{EntryTime(), std::string(action), success};
  std::unique_lock lock(mu_);
  // Once connected, only a grant change clears it: the key need not be hashed again till then.
  if (success && !connected_ && validKey(key)) connected_ = true;
  events_.insert(events_.begin(), std::move(e));
  // New entries go in at the front, so cutting the tail drops the oldest: with 20 kept, a 21st
  // pushes out the first.
  if (events_.size() > kMaxEvents) events_.resize(kMaxEvents);
}

void aiService::Store(StoreDone done) { queueStore(std::move(done), false); }

void aiService::queueStore(StoreDone done, bool at_once) {
  bool wake;
  {
    std::unique_lock lk(store_mu_);
    store_cv_.wait(lk, [&] { return store_queue_.size() < kMaxQueuedStores; });
    // The writer sleeps on the condition only while the queue is empty or when told to hurry;
    // waking it for every store would cost each answer a system call.
    wake = store_queue_.empty() || at_once || store_queue_.size() + 1 >= kMaxQueuedStores;
    store_queue_.push_back(std::move(done));
    store_now_ = store_now_ || at_once;
    if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
  }
  if (wake) store_cv_.notify_all();
}

void aiService::writeLoop() {
  std::unique_lock lk(store_mu_);
  while (true) {
    store_cv_.wait(lk, [&] { return store_stop_ || !store_queue_.empty(); });
    // The queue is empty here only when stopping. Stores that remain are written first, even after
    // store_stop_ is set.
    if (store_queue_.empty()) return;
    // The deadline is fixed when the writer first sees a store, so later ones do not push it back:
    // with the default delay, stores at 0, 40 and 90 ms share the write at about 100 ms.
    store_cv_.wait_until(lk, std::chrono::steady_clock::now() + opts_.store_delay, [&] {
      return store_stop_ || store_now_ || store_queue_.size() >= kMaxQueuedStores;
    });
    std::vector<StoreDone> carried;
    // Taking the queue and setting storing_ under one lock leaves no moment in which Flush could
    // see an empty queue and no running write while these stores are unsaved.
    carried.swap(store_queue_);
    store_now_ = false;
    storing_ = true;
    lk.unlock();
    store_cv_.notify_all();  // a Store that waits for room
    // Every waiter entered its entry before it queued, so the list read now holds them all.
    std::string text;
    {
      std::shared_lock lock(mu_);
      core::JsonWriter w(text);
      core::WriteJson(w, events_);
    }
    const core::Context store_ctx(core::Context::Clock::now() + std::chrono::seconds(2));
    const core::Status st = settings_.Set(store_ctx, kEventsKey, text);
    // The callbacks run before storing_ is cleared, so Flush returns only after they have.
    for (StoreDone& done : carried) {
      if (done) done(st);
    }
    lk.lock();
    storing_ = false;
    store_cv_.notify_all();  // Flush waits for the queue to run dry
  }
}

core::Status aiService::Record(std::string_view key, std::string_view action, bool success) {
  Enter(key, action, success);
  // Shared with the writer, which may still hold it when this returns.
  auto outcome = std::make_shared<std::promise<core::Status>>();
  std::future<core::Status> result = outcome->get_future();
  queueStore([outcome](const core::Status& st) { outcome->set_value(st); }, true);
  return result.get();
}

void aiService::Flush() {
  std::unique_lock lk(store_mu_);
  // An empty queue does not mean all is stored, as a write may still be running; storing_ covers
  // that case in the wait below.
  if (!store_queue_.empty()) {
    store_now_ = true;
    store_cv_.notify_all();
  }
  store_cv_.wait(lk, [&] { return store_queue_.empty() && !storing_; });
}

aiService::~aiService() {
  {
    std::lock_guard lk(store_mu_);
    // Set under the mutex so that the writer cannot miss it between testing its condition and
    // going to sleep. The writer still empties the queue through settings_ before it ends, so the
    // repository must outlive this object.
    store_stop_ = true;
  }
  store_cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

}  // namespace norrin::ai
