// The access service against a real migrated database and real profile files: modes, pairing and
// its refusals, restarts, and the audit list.
#include "ai/service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "aiconnect/profile.h"
#include "core/crypto.h"
#include "db/settings.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::ai {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Settings that can be made to fail writes, over the real store.
class flakySettings final : public db::SettingsRepository {
 public:
  // Holds the inner store by reference, so that store has to outlive this wrapper; the fixture
  // declares repo_ before settings_ for that reason.
  explicit flakySettings(db::SettingsRepository& inner) : inner_(inner) {}
  core::Result<std::string> Get(const core::Context& ctx, const std::string& key) override {
    return inner_.Get(ctx, key);
  }
  core::Status Set(const core::Context& ctx, const std::string& key,
                   const std::string& value) override {
    // Counted on entry, so held and failed writes count too. Saving the grant goes through here as
    // well, which is why tests that count event writes reset this to 0 after pairing.
    ++writes;
    // Read before the wait below, so a test can hold one write, flip the flag, and have it apply
    // to the following write alone.
    const bool fail = fail_writes;
    while (hold) {
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held = false;
    // Returns before the inner store is touched, so the previously stored value survives a failed
    // write.
    if (fail) return core::Err(core::Error("写入失败"));
    return inner_.Set(ctx, key, value);
  }
  std::atomic<bool> fail_writes{false};
  // While hold is set a write waits (held tells the test it does); fail_writes counts as it was
  // when the write began.
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  std::atomic<int> writes{0};

 private:
  db::SettingsRepository& inner_;
};

// An approval the test answers: it waits until told, or until its context ends.
struct Dialog {
  std::atomic<int> answer{1};  // 1 allow, 0 refuse, -1 wait for Answer()
  std::atomic<int> shown{0};
  std::atomic<bool> saw_done{false};
  std::string last_message;

  ApproveFunc Func() {
    // The function captures this, so the Dialog must stay alive as long as a service can still ask
    // for approval.
    return [this](const ApprovalContext& ctx, const std::string& msg) {
      last_message = msg;
      ++shown;
      // The context is looked at only while the answer is negative. With 0 or 1 the dialog answers
      // at once and saw_done stays as it was.
      while (answer.load() < 0) {
        if (ctx.Done()) {
          saw_done = true;
          return false;
        }
        std::this_thread::sleep_for(2ms);
      }
      return answer.load() == 1;
    };
  }
};

class AIServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable is remembered as empty and put back as empty; ConfigDir treats the two
    // alike on platforms where it reads this variable.
    old_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    db_ = testing::OpenMigratedTestDB(dir_);
    repo_ = std::make_unique<db::settingsRepo>(*db_);
    settings_ = std::make_unique<flakySettings>(*repo_);
    cli_ = dir_.File("nr");
    guide_ = dir_.File("SKILL.md");
    std::ofstream(cli_) << "#!/bin/sh\n";
    ::chmod(cli_.c_str(), 0755);
    std::ofstream(guide_) << "guide";
  }
  void TearDown() override { ::setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1); }

  std::unique_ptr<aiService> NewService() {
    AIServiceOptions opts;
    // The service reads its time from now_, so the pause required between pairing requests passes
    // only when a test moves now_ forward, not by sleeping.
    opts.now = [this] { return now_; };
    // Copied when the service is made, so a test that wants another delay has to set store_delay_
    // before calling Started or NewService.
    opts.store_delay = store_delay_;
    return std::make_unique<aiService>(*settings_, dialog_.Func(), cli_, guide_, opts);
  }
  // A started service as the server makes it.
  std::unique_ptr<aiService> Started(const std::string& cert = "CERT-A") {
    auto svc = NewService();
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so can't be
    // used in a function that returns one.
    EXPECT_TRUE(svc->Start(core::Context::Background(), "https://127.0.0.1:4100", cert));
    return svc;
  }
  std::string Profile(const aiService& svc) const { return svc.ProfilePath(); }
  bool ProfileExists(const aiService& svc) const { return aiconnect::Read(Profile(svc)).has_value(); }
  std::string Pair(aiService& svc) {
    // Moves the clock past the minimum gap between pairing requests, so tests can pair several
    // times in a row. PairingRefusals covers the gap itself.
    now_ += 10s;
    auto key = svc.Pair(core::Context::Background());
    EXPECT_TRUE(key.has_value()) << key.error().message();
    return key ? *key : "";
  }
  // Reads through repo_ and not the flaky wrapper, so it shows what really reached the database
  // whatever faults are switched on.
  std::string Stored(const char* key) { return *repo_->Get(core::Context::Background(), key); }

  // Declared first and so destroyed last: the database, the CLI file and the guide all live in
  // this folder, and the database object must be gone before it is.
  TempDir dir_;
  std::string old_xdg_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<db::settingsRepo> repo_;
  std::unique_ptr<flakySettings> settings_;
  std::string cli_, guide_;
  Dialog dialog_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds store_delay_ = AIServiceOptions{}.store_delay;
  const core::Context& bg_ = core::Context::Background();
};

TEST(AIKey, FormAndScopeTable) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string a = NewAPIKey(), b = NewAPIKey();
  EXPECT_NE(a, b);
  for (const std::string& k : {a, b}) {
    // 3 characters of prefix plus 43 from the alphabet above. The search below starts at index 3
    // to check just those 43.
    ASSERT_EQ(k.size(), 46u);
    EXPECT_EQ(k.substr(0, 3), "nr_");
    EXPECT_EQ(k.find_first_not_of(alphabet, 3), std::string::npos) << k;
  }
  // Each mode from read to stock adds one scope to those of the mode before it. An unknown mode
  // allows nothing, and the scope admin is refused under every mode listed.
  struct Case {
    std::string_view mode;
    bool read, entry, stock;
  } cases[] = {{"off", false, false, false},
               {"read", true, false, false},
               {"entry", true, true, false},
               {"stock", true, true, true},
               {"bogus", false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ModeAllows(c.mode, "read"), c.read) << c.mode;
    EXPECT_EQ(ModeAllows(c.mode, "entry"), c.entry) << c.mode;
    EXPECT_EQ(ModeAllows(c.mode, "stock"), c.stock) << c.mode;
    EXPECT_FALSE(ModeAllows(c.mode, "admin")) << c.mode;
  }
  // Without a hash the member is left out altogether; the restart test reads such a grant back as
  // a mode that is on but not paired.
  EXPECT_EQ(EncodeGrant("read", ""), R"({"mode":"read"})");
  // The hash is raw bytes in base64: 01 02 is 00000001 00000010, cut into 000000 010000 001000,
  // which is A, Q, I, and one = pads the group to four.
  EXPECT_EQ(EncodeGrant("stock", "\x01\x02"), R"({"mode":"stock","hash":"AQI="})");
}

TEST_F(AIServiceTest, FirstStartIsOffWithoutProfile) {
  auto svc = Started();
  AIStatus st = svc->Status();
  EXPECT_EQ(st.mode, "off");
  EXPECT_FALSE(st.paired);
  EXPECT_TRUE(st.available);
  EXPECT_TRUE(st.cli.empty()) << "cli is shown only while on";
  EXPECT_FALSE(ProfileExists(*svc));
  // The file name comes from a hash of the CLI's path, so copies of the CLI in different folders
  // get separate profiles.
  EXPECT_EQ(Profile(*svc), dir_.File("config") + "/norrin/ai/" + aiconnect::ProfileFileName(cli_));
  std::string json;
  core::JsonWriter w(json);
  st.WriteJson(w);
  // The cli member is missing, not empty, while access is off, whereas an empty event list is
  // still written as [].
  EXPECT_EQ(json,
            R"({"paired":false,"pending":false,"connected":false,"mode":"off","available":true,)"
            R"("events":[]})");
}

TEST_F(AIServiceTest, ModesPairingAndKeys) {
  auto svc = Started();
  auto st = svc->SetMode(bg_, "read");
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->mode, "read");
  EXPECT_EQ(st->cli, cli_);
  auto prof = aiconnect::Read(Profile(*svc));
  ASSERT_TRUE(prof.has_value());
  EXPECT_EQ(prof->address, "https://127.0.0.1:4100");
  EXPECT_EQ(prof->cert, "CERT-A");

  const std::string key = Pair(*svc);
  EXPECT_NE(dialog_.last_message.find("权限：只读查询"), std::string::npos);
  EXPECT_TRUE(dialog_.last_message.starts_with("是否授权本机 nr 使用Norrin？\n\n"));
  // The first value says whether the key is the current one, the second whether the mode allows
  // the scope. In read mode a good key asking for entry therefore gives true, false, and a wrong
  // key gives false twice.
  EXPECT_EQ(svc->Check(key, "read"), std::make_pair(true, true));
  EXPECT_EQ(svc->Check(key, "entry"), std::make_pair(true, false));
  EXPECT_EQ(svc->Check(key + "x", "read"), std::make_pair(false, false));
  EXPECT_EQ(svc->Check("", "read"), std::make_pair(false, false));
  EXPECT_TRUE(svc->Status().paired);
  // Only the hash is stored.
  EXPECT_EQ(Stored(kGrantKey), EncodeGrant("read", core::Sha256(key)));
  EXPECT_EQ(Stored(kGrantKey).find(key), std::string::npos);

  // A mode change drops the key and its file.
  ASSERT_TRUE(aiconnect::StoreKey(Profile(*svc), key));
  st = svc->SetMode(bg_, "stock");
  ASSERT_TRUE(st.has_value());
  // Both halves of the pairing must go: the hash that Check compares with and the key file beside
  // the profile. Otherwise a client would go on loading a key that no longer counts.
  EXPECT_FALSE(st->paired);
  EXPECT_EQ(svc->Check(key, "read"), std::make_pair(false, false));
  EXPECT_FALSE(aiconnect::LoadKey(Profile(*svc)).has_value());

  // revoke keeps the mode and the profile, drops key and connection.
  const std::string key2 = Pair(*svc);
  EXPECT_NE(dialog_.last_message.find("权限：查询、录入、补货、领用与盘点"), std::string::npos);
  ASSERT_TRUE(svc->Record(key2, "status", true));
  EXPECT_TRUE(svc->Status().connected);
  // "revoke" is a command passed through SetMode and not a mode of its own, so the status still
  // reports stock afterwards.
  st = svc->SetMode(bg_, "revoke");
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->mode, "stock");
  EXPECT_FALSE(st->paired);
  EXPECT_FALSE(st->connected);
  EXPECT_TRUE(ProfileExists(*svc));
  EXPECT_FALSE(svc->Check(key2, "read").first);

  // off removes the profile; every key is rejected.
  st = svc->SetMode(bg_, "off");
  ASSERT_TRUE(st.has_value());
  EXPECT_FALSE(ProfileExists(*svc));
  EXPECT_TRUE(st->cli.empty());
}

// The prompt the person at the screen reads names what the key will be allowed to do.
TEST_F(AIServiceTest, ApprovalPromptNamesTheModesPermission) {
  struct Case {
    const char* mode;
    const char* permission;
  } cases[] = {
      {"read", "只读查询"},
      {"entry", "查询、录入和补货"},
      {"stock", "查询、录入、补货、领用与盘点"},
  };
  auto svc = Started();
  // One service runs through all rows. Each SetMode drops the pairing of the row before, so the
  // prompt compared is the one for the mode just set.
  for (const auto& c : cases) {
    ASSERT_TRUE(svc->SetMode(bg_, c.mode)) << c.mode;
    Pair(*svc);
    EXPECT_EQ(dialog_.last_message,
              std::string("是否授权本机 nr 使用Norrin？\n\n权限：") + c.permission +
                  "\n将生成新 API Key 并替换旧授权。同一系统账号下的工具可共用。\n\n"
                  "只在你刚刚发起连接时允许。")
        << c.mode;
  }
}

TEST_F(AIServiceTest, SetModeRefusesUnknownWordsAndUnavailableAccess) {
  auto svc = Started();
  ASSERT_TRUE(svc->SetMode(bg_, "entry"));
  // The words are compared exactly: "READ" fails although "read" is a mode, and "admin" is neither
  // a mode nor a command.
  for (const char* word : {"bogus", "", "READ", "admin"}) {
    auto st = svc->SetMode(bg_, word);
    ASSERT_FALSE(st.has_value()) << word;
    EXPECT_TRUE(st.error().Is(core::kErrValidation)) << word;
  }
  EXPECT_EQ(svc->Status().mode, "entry");
  // Companion files gone: no on-mode can be chosen, off still can.
  ::unlink(guide_.c_str());
  // Availability follows the files as they are now, not as they were at the start: it turns false
  // after the unlink and true again at the end of this test without a restart.
  EXPECT_FALSE(svc->Status().available);
  EXPECT_FALSE(svc->SetMode(bg_, "read").has_value());
  EXPECT_FALSE(svc->SetMode(bg_, "revoke").has_value());
  // Switching off must not depend on the companion files, or access could not be closed once they
  // had been removed.
  EXPECT_TRUE(svc->SetMode(bg_, "off").has_value());
  // A CLI without an execute bit is not available either.
  std::ofstream(guide_) << "guide";
  ::chmod(cli_.c_str(), 0644);
  EXPECT_FALSE(svc->Status().available);
  ::chmod(cli_.c_str(), 0755);
  EXPECT_TRUE(svc->Status().available);
}

TEST_F(AIServiceTest, PairingRefusals) {
  auto svc = Started();
  // Calls the service directly, since the fixture's Pair would move the clock and expect success.
  auto pair = [&] { return svc->Pair(bg_); };
  // Off.
  EXPECT_EQ(pair().error().message(), kMsgPairBusy);
  ASSERT_TRUE(svc->SetMode(bg_, "read"));
  // Refused by the user; then again within 5 s even though the dialog has closed.
  dialog_.answer = 0;
  EXPECT_EQ(pair().error().message(), kMsgPairRefused);
  now_ += 4s;
  EXPECT_EQ(pair().error().message(), kMsgPairBusy);
  // The busy answer was given without opening a second dialog.
  EXPECT_EQ(dialog_.shown.load(), 1);
  // Now 6 s after the refused request but only 2 s after the one turned away as busy. Success
  // below shows that a busy answer does not start the gap again.
  now_ += 2s;
  dialog_.answer = 1;
  EXPECT_TRUE(pair().has_value());

  // Pending: a second request while the first dialog is open.
  now_ += 10s;
  dialog_.answer = -1;
  // Pair blocks until the dialog is answered, so it runs on its own thread. Waiting for pending
  // makes sure the second request really meets an open dialog.
  auto first = std::async(std::launch::async, pair);
  while (!svc->Status().pending) std::this_thread::sleep_for(1ms);
  // Puts the second request beyond the time gap, so that the open dialog is the only thing left
  // that can refuse it.
  now_ += 10s;
  EXPECT_EQ(pair().error().message(), kMsgPairBusy);
  dialog_.answer = 1;
  EXPECT_TRUE(first.get().has_value());
  EXPECT_FALSE(svc->Status().pending);

  // Unavailable.
  now_ += 10s;
  ::unlink(cli_.c_str());
  EXPECT_EQ(pair().error().message(), kMsgPairBusy);
}

TEST_F(AIServiceTest, ChangesDuringTheDialogVoidTheApproval) {
  struct Case {
    const char* name;
    std::function<void(aiService&, core::Context& caller)> change;
    bool dialog_closed;  // the change ends the dialog itself
  } cases[] = {
      {"mode change", [&](aiService& s, core::Context&) { ASSERT_TRUE(s.SetMode(bg_, "entry")); },
       true},
      {"revoke", [&](aiService& s, core::Context&) { ASSERT_TRUE(s.SetMode(bg_, "revoke")); },
       true},
      {"shutdown", [](aiService& s, core::Context&) { s.Stop(); }, true},
      {"client went away", [](aiService&, core::Context& caller) { caller.Cancel(); }, true},
  };
  for (const auto& c : cases) {
    auto svc = Started();
    ASSERT_TRUE(svc->SetMode(bg_, "read"));
    const std::string old_key = Pair(*svc);
    now_ += 10s;
    dialog_.answer = -1;
    // The rows share one dialog, so the mark left by the previous row has to be cleared.
    dialog_.saw_done = false;
    core::Context caller;
    auto result = std::async(std::launch::async, [&] { return svc->Pair(caller); });
    while (!svc->Status().pending) std::this_thread::sleep_for(1ms);
    // Made only once the request is pending; an earlier change would simply come before the
    // pairing and test nothing about the open dialog.
    c.change(*svc, caller);
    auto r = result.get();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), kMsgPairRefused) << c.name;
    // The answer is still -1, so the dialog can have returned only through the end of its context.
    // This shows that the change closed it and did not leave it on the screen.
    EXPECT_EQ(dialog_.saw_done.load(), c.dialog_closed) << c.name;
    // The next row begins with an ordinary pairing that has to be allowed at once.
    dialog_.answer = 1;
    svc->Stop();
  }
}

TEST_F(AIServiceTest, ApprovalArrivingAfterAChangeIssuesNoKey) {
  // The user presses "allow" only after the mode has been changed under the open dialog.
  aiService* self = nullptr;
  bool changed = false;
  aiService svc(
      *settings_,
      [&](const ApprovalContext&, const std::string&) {
        // SetMode is called from inside the approval, while Pair is still waiting for its answer.
        // A service that held a lock needed by SetMode during that wait would hang here.
        changed = self->SetMode(core::Context::Background(), "stock").has_value();
        return true;
      },
      cli_, guide_);
  // The lambda captured self by reference before svc existed, so this has to be set before Pair
  // can call it.
  self = &svc;
  ASSERT_TRUE(svc.Start(bg_, "https://127.0.0.1:4100", "CERT-A"));
  ASSERT_TRUE(svc.SetMode(bg_, "read"));
  auto r = svc.Pair(bg_);
  ASSERT_TRUE(changed);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kMsgPairRefused);
  EXPECT_FALSE(svc.Status().paired);
  EXPECT_EQ(svc.Status().mode, "stock");
  // No hash is stored, so the late approval has not slipped a key into the new mode's grant.
  EXPECT_EQ(Stored(kGrantKey), R"({"mode":"stock"})");
}

TEST_F(AIServiceTest, StoreFailuresKeepTheOldState) {
  auto svc = Started();
  ASSERT_TRUE(svc->SetMode(bg_, "read"));
  const std::string key = Pair(*svc);
  settings_->fail_writes = true;
  now_ += 10s;
  auto r = svc->Pair(bg_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kMsgPairSaveFailed);
  EXPECT_TRUE(svc->Check(key, "read").first) << "the old key stays in force";
  // The failed change must have no effect at all: the mode stays read and the key paired under it
  // still passes.
  EXPECT_FALSE(svc->SetMode(bg_, "stock").has_value());
  EXPECT_EQ(svc->Status().mode, "read");
  EXPECT_TRUE(svc->Check(key, "read").first);
  EXPECT_FALSE(svc->Record(key, "status", true).has_value());
  // Unlike a grant, an audit entry is not taken back when its write fails; the caller learns of
  // the failure from the status that Record returns.
  EXPECT_EQ(svc->Status().events.size(), 1u) << "the entry stays in memory";
  settings_->fail_writes = false;

  // Switching on from off while the store fails leaves no profile behind.
  ASSERT_TRUE(svc->SetMode(bg_, "off"));
  settings_->fail_writes = true;
  EXPECT_FALSE(svc->SetMode(bg_, "entry").has_value());
  // A profile left here would point clients to an access that is off.
  EXPECT_FALSE(ProfileExists(*svc));
  EXPECT_EQ(svc->Status().mode, "off");
}

TEST_F(AIServiceTest, RestartRestoresTheGrant) {
  std::string key;
  {
    auto svc = Started("CERT-A");
    ASSERT_TRUE(svc->SetMode(bg_, "entry"));
    key = Pair(*svc);
    svc->Stop();
    // Stop ends access in memory and removes the profile but leaves the stored grant alone, which
    // is what lets the next start bring back mode and key.
    EXPECT_FALSE(ProfileExists(*svc));
    EXPECT_EQ(svc->Status().mode, "off");
    EXPECT_FALSE(svc->Check(key, "read").first);
  }
  auto svc = Started("CERT-B");
  EXPECT_EQ(svc->Status().mode, "entry");
  EXPECT_TRUE(svc->Status().paired);
  EXPECT_EQ(svc->Check(key, "entry"), std::make_pair(true, true));
  // The key outlives a change of certificate, but the profile must be written anew, since it has
  // to carry the certificate of the running server.
  EXPECT_EQ(aiconnect::Read(Profile(*svc))->cert, "CERT-B");
  // Takes the profile away before the table runs; rows that must end without a profile would
  // otherwise find this one.
  svc->Stop();

  struct Case {
    const char* name;
    std::string grant;
    std::function<void()> prepare;
    bool start_ok;
    std::string mode;
    bool paired;
  } cases[] = {
      {"grant without hash", R"({"mode":"read"})", [] {}, true, "read", false},
      {"stored off", R"({"mode":"off"})", [] {}, true, "off", false},
      {"unknown mode", R"({"mode":"admin"})", [] {}, false, "off", false},
      {"not JSON", "{{", [] {}, false, "off", false},
      {"guide missing", R"({"mode":"read"})", [&] { ::unlink(guide_.c_str()); }, false, "off",
       false},
  };
  for (const auto& c : cases) {
    // The last row deletes the guide, so each row first puts it back.
    std::ofstream(guide_) << "guide";
    ASSERT_TRUE(repo_->Set(bg_, kGrantKey, c.grant));
    c.prepare();
    // Not Started, because that helper expects the start to succeed and some rows must fail.
    auto s = NewService();
    auto st = s->Start(bg_, "https://127.0.0.1:4100", "CERT-C");
    EXPECT_EQ(st.has_value(), c.start_ok) << c.name;
    // Compared as std::string because c.name is a plain pointer, and == between two pointers would
    // compare addresses.
    if (c.name == std::string("unknown mode") || c.name == std::string("guide missing")) {
      EXPECT_EQ(st.error().message(), kMsgStartInvalid) << c.name;
    }
    EXPECT_EQ(s->Status().mode, c.mode) << c.name;
    EXPECT_EQ(s->Status().paired, c.paired) << c.name;
    EXPECT_EQ(ProfileExists(*s), c.mode != "off") << c.name;
    // A start that fails must not overwrite the grant, so that a later start can still restore it
    // once the cause, such as the missing guide, is gone.
    EXPECT_EQ(Stored(kGrantKey), c.grant) << c.name << ": the stored grant is left as it was";
    s->Stop();
  }
}

TEST_F(AIServiceTest, AuditListKeepsTheNewestTwenty) {
  auto svc = Started();
  ASSERT_TRUE(svc->SetMode(bg_, "stock"));
  const std::string key = Pair(*svc);
  ASSERT_TRUE(svc->Record(key, "refused", false));
  EXPECT_FALSE(svc->Status().connected) << "a failure does not connect";
  // An unknown key still gets its entry in the list; it just does not count as a connection.
  ASSERT_TRUE(svc->Record("nr_wrong", "status", true));
  EXPECT_FALSE(svc->Status().connected) << "only the current key connects";
  // With the two entries above this makes 22, so "refused" and "status" fall off the end and a0 is
  // the oldest one left.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(svc->Record(key, "a" + std::to_string(i), true));
  EXPECT_TRUE(svc->Status().connected);
  auto events = svc->Status().events;
  ASSERT_EQ(events.size(), 20u);
  EXPECT_EQ(events.front().action, "a19");
  EXPECT_EQ(events.back().action, "a0");
  // 20 characters with a final Z fits a UTC time to the second, YYYY-MM-DDThh:mm:ssZ.
  EXPECT_EQ(events.front().time.size(), 20u);
  EXPECT_EQ(events.front().time.back(), 'Z');

  // Stored the same way, and read back at the next start (a corrupt list starts empty).
  svc->Stop();
  auto again = Started();
  EXPECT_EQ(again->Status().events.size(), 20u);
  EXPECT_EQ(again->Status().events.front().action, "a19");
  again->Stop();
  ASSERT_TRUE(repo_->Set(bg_, kEventsKey, "garbage"));
  auto fresh = Started();
  EXPECT_TRUE(fresh->Status().events.empty());
}

// Records from many requests at once: each one's answer is the outcome of a write that held its
// entry, and the stored list ends up as the list in memory.
TEST_F(AIServiceTest, ConcurrentRecordsAllReachTheStoredList) {
  auto svc = Started();
  ASSERT_TRUE(svc->SetMode(bg_, "read"));
  const std::string key = Pair(*svc);
  struct Case {
    const char* name;
    bool fail_writes;
  } cases[] = {{"store works", false}, {"store fails", true}};
  for (const auto& c : cases) {
    settings_->fail_writes = c.fail_writes;
    constexpr int kThreads = 8, kEach = 5;
    std::atomic<int> stored{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Gives names such as "t3-2". The order check below takes the thread from index 1 and
          // the round from index 3 on, which works while there are at most ten threads.
          const std::string action = "t" + std::to_string(t) + "-" + std::to_string(i);
          (svc->Record(key, action, true) ? stored : failed)++;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(stored.load(), c.fail_writes ? 0 : kThreads * kEach) << c.name;
    EXPECT_EQ(failed.load(), c.fail_writes ? kThreads * kEach : 0) << c.name;
    settings_->fail_writes = false;
    // After failed writes the stored list lags behind the one in memory, so comparing them would
    // prove nothing.
    if (c.fail_writes) continue;
    const auto events = svc->Status().events;
    // 8 threads with 5 entries each record 40, more than the list keeps, so it must be exactly
    // full.
    ASSERT_EQ(events.size(), kMaxEvents) << c.name;
    // Newest first: each thread's entries appear in the reverse of the order it recorded them.
    int last[kThreads];
    // Starts one above the highest round, 4, so the first entry seen of a thread passes whatever
    // its number.
    std::fill(std::begin(last), std::end(last), kEach);
    for (const AIEvent& e : events) {
      const int t = e.action[1] - '0', i = std::stoi(e.action.substr(3));
      // Gaps are fine, a rise is not: t3-4 followed by t3-2 passes, t3-2 followed by t3-4 fails
      // because 4 is not below 2.
      EXPECT_LT(i, last[t]) << c.name << ": " << e.action << " out of order";
      last[t] = i;
    }
    std::string in_memory;
    core::JsonWriter w(in_memory);
    core::WriteJson(w, events);
    EXPECT_EQ(Stored(kEventsKey), in_memory) << c.name;
  }
}

// Entries that arrive while a write runs wait for the next one, which stores them all at once and
// gives each of them its own outcome; checks and the status page never wait for a write.
TEST_F(AIServiceTest, RecordsDuringAWriteShareTheNextOne) {
  struct Case {
    const char* name;
    bool second_fails;
  } cases[] = {{"both writes work", false}, {"the shared write fails", true}};
  for (const auto& c : cases) {
    auto svc = Started();
    ASSERT_TRUE(svc->SetMode(bg_, "read"));
    const std::string key = Pair(*svc);
    settings_->writes = 0;
    settings_->hold = true;
    auto first = std::async(std::launch::async, [&] { return svc->Record(key, "first", true); });
    while (!settings_->held) std::this_thread::sleep_for(1ms);
    // held shows that the first write has already taken its copy of the flag, so this affects only
    // the write after it.
    settings_->fail_writes = c.second_fails;

    auto checked = std::async(std::launch::async, [&] {
      return std::make_pair(svc->Check(key, "read"), svc->Status().events.front().action);
    });
    // The calls run on another thread with a time limit, so a Check that waits for the write is
    // reported as a failure of this test.
    ASSERT_EQ(checked.wait_for(5s), std::future_status::ready)
        << c.name << ": a check waited for the write";
    EXPECT_EQ(checked.get(), std::make_pair(std::make_pair(true, true), std::string("first")))
        << c.name;

    constexpr int kLater = 5;
    std::vector<std::future<core::Status>> later;
    for (int i = 0; i < kLater; ++i) {
      // A promise can't be copied, so it is shared: the callback keeps it alive until the outcome
      // arrives, even after this loop has moved on.
      auto done = std::make_shared<std::promise<core::Status>>();
      later.push_back(done->get_future());
      // Enter puts the entry into the list and Store asks for it to be written. Neither waits for
      // the held write, while Record returns only with an outcome.
      svc->Enter(key, "later" + std::to_string(i), true);
      svc->Store([done](const core::Status& st) { done->set_value(st); });
    }
    EXPECT_EQ(svc->Status().events.front().action, "later4") << c.name << ": shown at once";
    settings_->hold = false;

    EXPECT_TRUE(first.get()) << c.name << ": the first write worked";
    for (auto& f : later) EXPECT_EQ(f.get().has_value(), !c.second_fails) << c.name;
    // One write for "first" and one shared by the five later entries.
    EXPECT_EQ(settings_->writes.load(), 2) << c.name << ": one write for the five";
    settings_->fail_writes = false;
    // When the second write fails, the database still holds only the list with "first", so there
    // is no match to expect.
    if (!c.second_fails) {
      std::string in_memory;
      core::JsonWriter w(in_memory);
      core::WriteJson(w, svc->Status().events);
      EXPECT_EQ(Stored(kEventsKey), in_memory) << c.name;
    }
    svc->Stop();
  }
}

// The stored list as the list in memory encodes it.
std::string Encoded(const std::vector<AIEvent>& events) {
  std::string out;
  core::JsonWriter w(out);
  core::WriteJson(w, events);
  return out;
}

// Stores queued by answered requests wait for the delay and then share one write, unless
// something must not wait: Flush (the server's shutdown), a Record whose caller waits for its
// outcome, or the service's end. However the write comes, it carries the whole burst in order.
TEST_F(AIServiceTest, ABurstSharesOneDelayedWriteThatNothingLoses) {
  enum class End { kFlush, kRecord, kDestroy };
  struct Case {
    const char* name;
    End end;
  } cases[] = {{"flushed", End::kFlush},
               {"a waiting record", End::kRecord},
               {"the service ends", End::kDestroy}};
  store_delay_ = 10min;  // longer than any test: only the ends above may start the write
  for (const auto& c : cases) {
    // Clears the list the previous row stored, so that the sizes compared below count this row's
    // entries alone.
    ASSERT_TRUE(repo_->Set(bg_, kEventsKey, ""));
    auto svc = Started();
    ASSERT_TRUE(svc->SetMode(bg_, "read"));
    const std::string key = Pair(*svc);
    settings_->writes = 0;
    // Kept below the list's limit of 20, so that even with the extra entry of the record row, 13
    // in all, none is dropped.
    constexpr int kBurst = 12;
    std::atomic<int> ok{0};
    for (int i = 0; i < kBurst; ++i) {
      svc->Enter(key, "r" + std::to_string(i), true);
      // The callback refers to ok, a local of this row, so all callbacks must have run before the
      // row ends; the count checked below confirms it.
      svc->Store([&](const core::Status& st) { ok += st ? 1 : 0; });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(settings_->writes.load(), 0) << c.name << ": the write waits for the delay";
    EXPECT_EQ(svc->Status().events.front().action, "r11") << c.name << ": shown at once";

    // Copied now because the last way to end destroys the service, and its status can't be asked
    // for afterwards.
    std::vector<AIEvent> expected = svc->Status().events;
    switch (c.end) {
      case End::kFlush:
        svc->Flush();
        break;
      case End::kRecord:
        ASSERT_TRUE(svc->Record(key, "waited", true)) << c.name;
        expected = svc->Status().events;
        break;
      case End::kDestroy:
        // Destroyed without Stop or Flush first, so the destructor itself has to write out what is
        // queued and run the callbacks.
        svc.reset();
        break;
    }
    EXPECT_EQ(settings_->writes.load(), 1) << c.name << ": one write for the burst";
    EXPECT_EQ(ok.load(), kBurst) << c.name;
    ASSERT_EQ(expected.size(), static_cast<size_t>(kBurst + (c.end == End::kRecord ? 1 : 0)));
    EXPECT_EQ(Stored(kEventsKey), Encoded(expected)) << c.name;
    for (int i = 0; i < kBurst; ++i) {
      // The list is newest first, so r0 sits at the end: index 11 of 12 entries, or 12 of 13 when
      // "waited" stands at the front.
      EXPECT_EQ(expected[expected.size() - 1 - i].action, "r" + std::to_string(i)) << c.name;
    }
    if (svc) svc->Stop();
  }
}

// A queue that fills up is written at once instead of growing, and a store that finds it full
// waits for room; none of them is lost.
TEST_F(AIServiceTest, AFullQueueIsWrittenWithoutWaitingForTheDelay) {
  store_delay_ = 10min;
  auto svc = Started();
  ASSERT_TRUE(svc->SetMode(bg_, "read"));
  const std::string key = Pair(*svc);
  settings_->writes = 0;
  settings_->hold = true;  // the first write stays busy while the queue fills up again
  // One full queue goes into the held write, a second fills up behind it, and the store after that
  // finds no room. The last 10 are too few to start a write of their own.
  constexpr size_t kStores = 2 * kMaxQueuedStores + 10;
  std::atomic<size_t> done{0};
  // Runs on its own thread because Store is expected to block when the queue is full, and this
  // thread has to release the hold.
  auto producer = std::async(std::launch::async, [&] {
    for (size_t i = 0; i < kStores; ++i) {
      svc->Enter(key, "q" + std::to_string(i), true);
      svc->Store([&](const core::Status&) { ++done; });
    }
  });
  while (!settings_->held) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(producer.wait_for(200ms), std::future_status::timeout)
      << "a store found room in a full queue";
  EXPECT_EQ(done.load(), 0u);
  settings_->hold = false;
  ASSERT_EQ(producer.wait_for(10s), std::future_status::ready) << "the full queue was not written";
  // Callbacks may run a little after the producer has finished, so this polls for them, with a
  // limit so that a lost one fails the test and does not hang it.
  for (auto end = std::chrono::steady_clock::now() + 10s;
       done.load() < 2 * kMaxQueuedStores && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  // Exact equality matters: the last 10 stores must still be waiting for the ten-minute delay
  // until Flush writes them as the third write.
  EXPECT_EQ(done.load(), 2 * kMaxQueuedStores) << "two full queues, each written at once";
  EXPECT_EQ(settings_->writes.load(), 2);
  svc->Flush();
  EXPECT_EQ(done.load(), kStores);
  EXPECT_EQ(settings_->writes.load(), 3);
  EXPECT_EQ(Stored(kEventsKey), Encoded(svc->Status().events));
  EXPECT_EQ(svc->Status().events.front().action, "q" + std::to_string(kStores - 1));
  svc->Stop();
}

TEST_F(AIServiceTest, NoConfigurationFolderMeansUnavailable) {
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // Starting still succeeds without a usable folder, as Started checks; only switching access on
  // is refused.
  auto svc = Started();
  EXPECT_TRUE(Profile(*svc).empty());
  EXPECT_FALSE(svc->Status().available);
  EXPECT_FALSE(svc->SetMode(bg_, "read").has_value());
  EXPECT_TRUE(svc->SetMode(bg_, "off").has_value());
  ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
}

}  // namespace
}  // namespace norrin::ai
