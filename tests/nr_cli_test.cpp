// nr against the real server in desktop mode: pairing, every query on a fixture made through the
// main API, every write as preview, apply and refused replay, plans that were edited or went
// stale, two applies of one plan at once, and the bad input and faults an agent will meet.
#include <boost/json.hpp>
#include <atomic>
#include <filesystem>

#include "core/crypto.h"
#include "core/json_writer.h"
#include "nr_e2e.h"

namespace norrin::testing {
namespace {

namespace json = boost::json;

// These messages are compared with nr's error text as a whole, so a change of wording in nr must
// be made here too. The last two are easy to mix up: kStale means the stock no longer matches the
// plan's snapshot, while kApplied means the stock still matches but this plan has already been
// submitted once.
constexpr std::string_view kNotConnected = "未连接。请打开同目录的Norrin，在设置中开启 AI 接入";
constexpr std::string_view kNoKey = "尚未配置 API Key，请运行 nr ai connect 并请用户在系统窗口确认";
constexpr std::string_view kMismatch = "预览被修改或目标不一致，请重新预览";
constexpr std::string_view kStale = "库存已更新，请重新预览";
constexpr std::string_view kApplied = "这份预览已经提交过，请核对库存";

// The profile file of this build's nr under a configuration folder.
std::string ProfilePath(const std::string& config) {
  // The file name is the hash of NrBin(), so the profile follows the binary under test. The API
  // key lies next to it under the same name with ".key" added, which the pairing test relies on.
  return config + "/norrin/ai/" + core::Sha256Hex(NrBin()) + ".json";
}

// Boost.JSON writes members in the order the object holds them, so two texts made here are equal
// just when values and member order both agree. The snapshot comparisons before and after a write
// depend on that.
std::string Compact(const json::value& v) { return json::serialize(v); }

// GoogleTest builds a new fixture object for each test, so stock, journal and pairing do not carry
// over from one test to another. Within a test they do, and later steps often count on what
// earlier ones left.
class NrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_ = std::make_unique<Desk>();
    // A failed ASSERT inside a helper ends just that helper, so SetUp has to look for the failure
    // itself; otherwise it would try to pair with a desk that never came up.
    if (HasFatalFailure()) return;
    desk_->Pair();
  }

  // Runs a preview and writes its plan to a file; the plan's text.
  std::string Preview(const std::vector<std::string>& args, const std::string& file = "plan.json") {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // plan file is written in either case and replaces an earlier one of the same name, so a plain
    // Apply() takes the latest preview.
    auto r = desk_->Nr(args);
    EXPECT_EQ(r.status, 0) << r.err;
    WriteFile(desk_->dir().File(file), r.out);
    return r.out;
  }
  // Leaves the result unchecked, since about as much is tested through refusals as through
  // success; the caller must look at the status or the error.
  NrResult Apply(const std::string& file = "plan.json") {
    return desk_->Nr({"ai", "apply", "--input", desk_->dir().File(file)});
  }
  // Returns the full path, so a call can stand right inside an argument list.
  std::string Input(const std::string& name, const std::string& content) {
    WriteFile(desk_->dir().File(name), content);
    return desk_->dir().File(name);
  }
  // Reads the stock through the main API and not through nr, so a wrong answer from nr cannot
  // confirm itself. An item missing from the snapshot gives -1, a quantity that none of the tests
  // expects.
  int64_t ItemQuantity(int64_t id) {
    const json::value snapshot = desk_->Api("GET", "/accessories/snapshot");
    for (const auto& it : snapshot.at("items").as_array()) {
      if (it.at("id").as_int64() == id) return it.at("quantity").as_int64();
    }
    return -1;
  }

  std::unique_ptr<Desk> desk_;
};

// A plain TEST with its own Desk, because the NrTest fixture pairs in SetUp and this test needs
// the states before that. The steps build on each other: access off, access on without a key,
// refused, too soon, paired, revoked, paired again.
TEST(NrPairing, ProfileKeyAndApproval) {
  Desk desk("off");
  // Access switched off: no profile, nothing is asked.
  auto r = desk.Nr({"ai", "connect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.Error(), kNotConnected);
  EXPECT_EQ(r.out, "");

  desk.SetMode("stock");
  // With access switched on, nr gets past the connection check and stops at the missing key, so
  // the error differs from the one above.
  r = desk.Nr({"ai", "status"});
  EXPECT_EQ(r.Error(), kNoKey);

  // The user refuses in the dialog.
  WriteFile(desk.dir().File("deny"), "");
  r = desk.Nr({"ai", "connect"});
  EXPECT_EQ(r.Error(), "/pair HTTP 403：用户拒绝、窗口不可用、授权超时或权限已改变");
  // The deny file goes away before the next attempt, so the 403 that follows can come from the
  // time limit alone and not from the dialog. The two refusals share the status and differ in
  // their text.
  std::filesystem::remove(desk.dir().File("deny"));

  // Within five seconds of the last attempt the server refuses to open another dialog.
  r = desk.Nr({"ai", "connect"});
  EXPECT_EQ(r.Error(), "/pair HTTP 403：接入未开启、已有确认请求或操作过于频繁");
  // The wait begins after the second attempt has been refused, so more than five seconds have
  // passed since both attempts, whichever of them the server counts from.
  std::this_thread::sleep_for(5200ms);

  desk.Pair();
  std::string key_file = ProfilePath(desk.Config()) + ".key";
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. What remains must be exactly read
  // and write for the owner, with nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string key = ReadFileText(key_file);
  EXPECT_GE(key.size(), 32u);

  // A valid key: connected at once, no dialog (the stub would refuse now).
  WriteFile(desk.dir().File("deny"), "");
  r = desk.Nr({"ai", "connect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"connected\":true}\n");
  std::filesystem::remove(desk.dir().File("deny"));

  // Revoked on the server while nr still holds the key: refused, and connect pairs anew.
  desk.SetMode("revoke");
  // The old key is written back so that nr has something to send. Without a key file, status would
  // stop at kNoKey, as it did before pairing, and the server's refusal would not be seen.
  WriteFile(key_file, key, 0600);
  r = desk.Nr({"ai", "status"});
  EXPECT_EQ(r.Error(), "API Key 已失效，请先检查本机设置，再由用户决定是否重新配对");
  std::this_thread::sleep_for(5200ms);
  desk.Pair();
  // Pairing after a revocation must hand out a new key; getting the old text back would mean the
  // revoked key had come to life again.
  EXPECT_NE(ReadFileText(key_file), key);
  r = desk.Nr({"ai"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.json.at("status").as_string(), "ok");
}

TEST_F(NrTest, Queries) {
  Fixture f = MakeFixture(*desk_);
  // A box, so purchases and spend see one.
  auto box = desk_->Api("POST", "/accessories/boxes/preview",
                        R"({"name":"螺丝盒","lines":"M2×6 20颗","total_price":"19.99"})");
  // The answer of the box preview is sent back unchanged as the body of the commit. Its price of
  // 19.99 and its new item show up in the spend and the item count further down.
  desk_->Api("POST", "/accessories/boxes/commit", Compact(box));

  // status accepts --search and ignores it, whereas stats and backup refuse the same flag, as
  // CommandLineRules checks.
  auto status = desk_->Nr({"ai", "status", "--search", "ignored"});
  ASSERT_EQ(status.status, 0) << status.err;
  for (const char* key : {"app_name", "version", "status", "database", "timestamp"}) {
    EXPECT_TRUE(status.json.as_object().contains(key)) << key << " in " << status.out;
  }

  // The search has two words and must leave one of the two specs. The batches have to be narrowed
  // along with the specs, or an agent would see purchases of filaments it did not ask for.
  auto filaments = desk_->Nr({"ai", "filaments", "--search", "pla 红"});
  ASSERT_EQ(filaments.status, 0) << filaments.err;
  ASSERT_EQ(filaments.json.at("specs").as_array().size(), 1u) << filaments.out;
  EXPECT_EQ(filaments.json.at("specs").as_array()[0].at("id").as_int64(), f.pla_red);
  for (const auto& b : filaments.json.at("batches").as_array()) {
    EXPECT_EQ(b.at("spec_id").as_int64(), f.pla_red);
  }
  EXPECT_EQ(filaments.json.at("batches").as_array().size(), 1u);
  // Checked on the raw text, because looking up members in the parsed value would not show their
  // order. rfind with position 0 can match at the very start only, so this is a test for a prefix.
  EXPECT_EQ(filaments.out.rfind("{\"batches\":", 0), 0u);
  auto everything = desk_->Nr({"ai", "filaments"});
  EXPECT_EQ(everything.json.at("specs").as_array().size(), 2u);
  EXPECT_EQ(desk_->Nr({"ai", "filaments", "--search", "丝绸"}).out, "{\"batches\":[],\"specs\":[]}\n");

  // The letter x, the asterisk and the multiplication sign must all find the same screws, and so
  // must a capital or small m. The flag is also given in its joined form here, --search=value.
  for (const char* search : {"m3x10", "M3*10", "m3×10"}) {
    auto items = desk_->Nr({"ai", "accessories", "--search=" + std::string(search)});
    ASSERT_EQ(items.status, 0) << items.err;
    ASSERT_EQ(items.json.as_array().size(), 1u) << search << ": " << items.out;
    EXPECT_EQ(items.json.as_array()[0].at("id").as_int64(), f.screws);
  }

  auto purchases = desk_->Nr({"ai", "purchases"});
  ASSERT_EQ(purchases.status, 0) << purchases.err;
  EXPECT_EQ(purchases.json.at("filament_batches").as_array().size(), 2u);
  EXPECT_EQ(purchases.json.at("accessory_batches").as_array().size(), 1u);
  EXPECT_EQ(purchases.json.at("accessory_boxes").as_array().size(), 1u);

  auto stats = desk_->Nr({"ai", "stats"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(stats.json.at("in_stock_spools").as_int64(), 3);
  EXPECT_EQ(stats.json.at("accessory_count").as_int64(), 4);  // three and the box's new item
  // 2 × 10.5 + 3.333 + 19.99 = 44.323; one filament batch has no price
  EXPECT_EQ(stats.json.at("spend").as_double(), 44.32);
  // The batch without a price adds nothing to the spend and is counted here instead, so a reader
  // can tell that the sum is incomplete.
  EXPECT_EQ(stats.json.at("missing_prices").as_int64(), 1);
  std::vector<int64_t> reorder;
  for (const auto& it : stats.json.at("reorder").as_array()) reorder.push_back(it.at("id").as_int64());
  EXPECT_EQ(reorder, (std::vector<int64_t>{f.inserts, f.screws}))
      << "the server lists items newest first";

  auto backup = desk_->Nr({"ai", "backup"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.json.at("schema_version").as_int64(), 4);
  EXPECT_EQ(backup.json.at("accessory_items").as_array().size(), 4u);
  EXPECT_EQ(backup.json.at("specs").as_array().size(), 2u);
  EXPECT_FALSE(backup.json.as_object().contains("app_version"));
}

TEST_F(NrTest, Catalog) {
  // Asks the main API directly, so a server without these routes leads to a skipped test and not
  // to a failure that looks like a fault of nr.
  if (Fetch("127.0.0.1", desk_->port(), "GET", "/api/v1/catalog").status == 404) {
    GTEST_SKIP() << "this server has no catalogue routes yet";
  }
  auto all = desk_->Nr({"ai", "catalog"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Needed before the first entry is taken, and an empty catalogue would leave nothing to search
  // for.
  ASSERT_FALSE(all.json.as_array().empty());
  const auto& first = all.json.as_array()[0];
  std::string code(first.at("official_code").as_string());
  // Brand and code are two separate members of an entry, joined here by a space, so the search has
  // to match its words across different members.
  auto one = desk_->Nr({"ai", "catalog", "--search",
                        std::string(first.at("brand").as_string()) + " " + code});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_FALSE(one.json.as_array().empty());
  for (const auto& c : one.json.as_array()) {
    EXPECT_FALSE(c.at("hidden").as_bool());
    EXPECT_FALSE(c.at("deprecated").as_bool());
  }
}

// Each write: the preview changes nothing, apply changes the stock once, the same plan again is
// refused (after a change the snapshot has moved on, so the staleness check answers first).
TEST_F(NrTest, EveryWritePreviewApplyReplay) {
  // The cases run in table order on one desk, so each starts from the stock that the ones before
  // it left. The name of a case doubles as the operation its plan must carry.
  Fixture f = MakeFixture(*desk_);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;  // written to a file and passed with --input when not empty
    std::string replay;
  } cases[] = {
      {"open", {"open", "--id", std::to_string(f.pla_red)}, "", std::string(kStale)},
      {"deplete", {"deplete", "--id", std::to_string(f.pla_red)}, "", std::string(kStale)},
      {"purchase", {"purchase"},
       R"({"spec_id":)" + std::to_string(f.petg_blue) + R"(,"quantity":2,"unit_price":12.50})",
       std::string(kStale)},
      {"filament-add", {"filament-add"},
       R"({"brand":"Acme","material":"PLA","color_name":"象牙白","color_hex":"#F0EAD6",)"
       R"("color_family":"白色","quantity":1})",
       std::string(kStale)},
      {"accessory-add", {"accessory-add"},
       R"({"category":"打印配件","name":"PEI 钢板","quantity":1})", std::string(kStale)},
      {"restock", {"restock"},
       R"({"item_id":)" + std::to_string(f.inserts) + R"(,"quantity":50,"total_price":9.9})",
       std::string(kStale)},
      {"adjust", {"adjust", "--id", std::to_string(f.nozzle)}, R"({"mode":"delta","delta":-1})",
       std::string(kStale)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"ai"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!c.input.empty()) {
      args.push_back("--input");
      args.push_back(Input("in.json", c.input));
    }
    // Both snapshots are taken because a case touches either filaments or accessories. The preview
    // must leave both as they were, and the apply must change at least one.
    std::string before_f = Compact(desk_->Api("GET", "/spoolery/snapshot"));
    std::string before_a = Compact(desk_->Api("GET", "/accessories/snapshot"));
    std::string plan_text = Preview(args);
    auto plan = json::parse(plan_text);
    EXPECT_EQ(plan.at("operation").as_string(), c.name);
    EXPECT_EQ(plan.at("digest").as_string().size(), 64u);
    EXPECT_EQ(plan.at("key").as_string().size(), 26u);
    EXPECT_EQ(plan.at("snapshot").as_string().size(), 64u);
    if (!c.input.empty()) {
      // Both sides go through the parser and back, so spacing and a spelling such as 12.50 do not
      // matter, but a member that was added, lost or moved does.
      EXPECT_EQ(Compact(plan.at("body")), Compact(json::parse(c.input)));
    }
    EXPECT_EQ(Compact(desk_->Api("GET", "/spoolery/snapshot")), before_f) << "preview changed stock";
    EXPECT_EQ(Compact(desk_->Api("GET", "/accessories/snapshot")), before_a);

    auto applied = Apply();
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(applied.json.is_object()) << applied.out;
    bool changed = Compact(desk_->Api("GET", "/spoolery/snapshot")) != before_f ||
                   Compact(desk_->Api("GET", "/accessories/snapshot")) != before_a;
    EXPECT_TRUE(changed);

    auto replay = Apply();
    EXPECT_EQ(replay.status, 1);
    EXPECT_EQ(replay.Error(), c.replay);
  }
  // The nozzle item starts at 5 and the adjust case takes one away, leaving 4. The inserts start
  // at 1 and the restock adds 50, giving 51. A replay that got through would show in these totals.
  EXPECT_EQ(ItemQuantity(f.nozzle), 4);
  EXPECT_EQ(ItemQuantity(f.inserts), 51);
}

TEST_F(NrTest, BoxPlansMayBeAppliedAgain) {
  auto input = Input("box.json", R"({"name":"螺丝盒","lines":"M3×8 30颗，M4×10 20颗","total_price":"25.5"})");
  EXPECT_EQ(desk_->Nr({"ai", "box", "--id", "1", "--input", input}).Error(),
            "整盒预览需要 --input，不接受 --id");
  EXPECT_EQ(desk_->Nr({"ai", "box"}).Error(), "整盒预览需要 --input，不接受 --id");

  std::string plan_text = Preview({"ai", "box", "--input", input});
  auto plan = json::parse(plan_text);
  // Without a snapshot there is no staleness check for a box plan. Repeating it is harmless to the
  // stock for another reason: the plan's key is also the request_id in the body, so both applies
  // send the same id and get the same receipt.
  EXPECT_FALSE(plan.as_object().contains("snapshot"));
  EXPECT_EQ(plan.at("key").as_string(), plan.at("body").at("request_id").as_string());
  EXPECT_TRUE(plan.at("body").at("total_cents").is_int64());

  auto first = Apply();
  ASSERT_EQ(first.status, 0) << first.err;
  auto second = Apply();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.json.at("receipt"), second.json.at("receipt"));
  auto snapshot = desk_->Api("GET", "/accessories/snapshot");
  EXPECT_EQ(snapshot.at("boxes").as_array().size(), 1u) << "booked once";
  int64_t total = 0;
  for (const auto& it : snapshot.at("items").as_array()) total += it.at("quantity").as_int64();
  // The lines hold 30 and 20 pieces, so one booking gives 50; a second booking would have given
  // 100.
  EXPECT_EQ(total, 50);

  // One journal file with two attempts.
  std::string folder = desk_->Config() + "/norrin/operations";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::string log = ReadFileText(files[0]);
  // Describes one attempt in detail: a start line with time, operation, id (0 for a box, which has
  // none) and 64 hex digits, then an ok line with its time.
  std::regex line_re(
      "start \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d+)? \\+0000 UTC box 0 [0-9a-f]{64}\n"
      "ok \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d+)? \\+0000 UTC\n");
  // regex_match has to cover the whole log, so this demands exactly two start and ok pairs and
  // nothing else. The search after it then checks the detailed form of a pair.
  EXPECT_TRUE(std::regex_match(log, std::regex("(" + std::string("start [^\n]*\nok [^\n]*\n") + "){2}")))
      << log;
  EXPECT_TRUE(std::regex_search(log, line_re)) << log;
}

TEST_F(NrTest, RefusedAttemptIsNotRetried) {
  Fixture f = MakeFixture(*desk_);
  // The blue spool is the only one; open it through the web client, then an nr plan to open
  // another is refused by the server and the stock stays as it was.
  desk_->Api("POST", "/specs/" + std::to_string(f.petg_blue) + "/open-spool");
  // The preview comes after the spool was opened, so its snapshot already includes that change.
  // Taken earlier, the plan would be refused as stale and the server's 409 would never be reached.
  Preview({"ai", "open", "--id", std::to_string(f.petg_blue)});
  auto r = Apply();
  EXPECT_EQ(r.Error(), "提交未确认，请先核对库存：/specs/" + std::to_string(f.petg_blue) +
                           "/open-spool HTTP 409：当前规格没有可拆封的未拆封库存");
  r = Apply();
  // The refused request left the stock alone, so the snapshot still fits and the staleness check
  // passes. What stops the second try is the journal entry of the first, even though that one
  // ended unconfirmed.
  EXPECT_EQ(r.Error(), kApplied);

  std::string folder = desk_->Config() + "/norrin/operations";
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string log = ReadFileText(e.path());
    EXPECT_NE(log.find("\nunconfirmed "), std::string::npos) << log;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Edited plans and plans that no longer fit the stock or the server: refused before anything is
// sent. Each case edits a fresh preview of the same adjustment.
TEST_F(NrTest, TamperedAndStalePlans) {
  Fixture f = MakeFixture(*desk_);
  std::string id = std::to_string(f.nozzle);
  auto in = Input("adjust.json", R"({"mode":"delta","delta":-2})");
  using Edit = std::function<std::string(json::object)>;
  // The edit takes the object by value and so works on its own copy. Assigning through a key that
  // is absent adds it, which is how the "note" case gets its unknown member.
  auto edit_member = [](const char* key, json::value v) {
    return Edit([key, v](json::object o) {
      o[key] = v;
      return json::serialize(o);
    });
  };
  struct Case {
    // An empty want marks a plan that must still be applied; any other text is the full error
    // expected, with the stock unchanged.
    const char* name;
    Edit edit;
    std::string want;
  } cases[] = {
      {"body value changed",
       Edit([](json::object o) {
         o["body"].as_object()["delta"] = -20;
         return json::serialize(o);
       }),
       std::string(kMismatch)},
      {"snapshot removed",
       Edit([](json::object o) {
         o.erase("snapshot");
         return json::serialize(o);
       }),
       std::string(kMismatch)},
      {"other id", edit_member("id", f.inserts), std::string(kMismatch)},
      {"other key", edit_member("key", "AAAAAAAAAAAAAAAAAAAAAAAAAA"), std::string(kMismatch)},
      {"empty key with its digest redone", Edit(), std::string(kMismatch)},
      {"other target", edit_member("target", "https://127.0.0.1:1/api/v1/ai#0000000000000000"),
       std::string(kMismatch)},
      {"digest changed", edit_member("digest", json::string(std::string(64, '0'))), std::string(kMismatch)},
      {"unknown member", edit_member("note", "hi"), "JSON 含未知字段 \"note\""},
      {"white space reformatted", Edit([](json::object o) {
         // Adds a line break after each comma and opening brace without looking for strings, so
         // the plan edited here must have neither inside a string. That the result is accepted
         // shows the digest covers the content and not the layout of the file.
         std::string s = json::serialize(o);
         std::string out;
         for (char ch : s) {
           out.push_back(ch);
           if (ch == ',' || ch == '{') out += "\n  ";
         }
         return out + "\n";
       }),
       ""},
  };
  // The key-less case: a plan whose key is empty fails even with a matching digest.
  cases[4].edit = [&](json::object o) {
    // This edit belongs to the row at index 4, which holds an empty function in the table. A row
    // inserted above it moves the index, and calling the empty function would throw.
    o["key"] = "";
    std::string canonical;
    core::JsonWriter w(canonical);
    w.BeginObject()
        .Field("target", std::string(o["target"].as_string()))
        .Field("operation", std::string(o["operation"].as_string()))
        .Field("id", o["id"].as_int64())
        .Key("body")
        .Raw(json::serialize(o["body"]))
        .Field("snapshot", std::string(o["snapshot"].as_string()))
        .Field("key", "")
        .Field("digest", "")
        .EndObject();
    // The digest is taken over the plan written in this member order with the digest itself left
    // empty. If nr's form changes, this one must follow, or the case would fail on the digest and
    // no longer test the empty key.
    o["digest"] = core::Sha256Hex(canonical);
    return json::serialize(o);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new preview for each row, so that a plan is never refused because of a row before it. The
    // row that succeeds lowers the quantity by 2, from 5 to 3.
    auto plan = json::parse(Preview({"ai", "adjust", "--id", id, "--input", in}));
    WriteFile(desk_->dir().File("edited.json"), c.edit(plan.as_object()));
    int64_t before = ItemQuantity(f.nozzle);
    auto r = Apply("edited.json");
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ItemQuantity(f.nozzle), before - 2);
    } else {
      EXPECT_EQ(r.Error(), c.want);
      EXPECT_EQ(ItemQuantity(f.nozzle), before);
    }
  }

  // Stock changed through the web client between preview and apply.
  Preview({"ai", "open", "--id", std::to_string(f.pla_red)});
  // Opening a spool of the same spec changes the stock that the plan's snapshot was taken from, so
  // the untouched plan is now refused.
  desk_->Api("POST", "/specs/" + std::to_string(f.pla_red) + "/open-spool");
  EXPECT_EQ(Apply().Error(), kStale);

  // The server restarted (new port and certificate in the profile) between preview and apply.
  Preview({"ai", "adjust", "--id", id, "--input", in});
  int64_t before = ItemQuantity(f.nozzle);
  desk_->Stop();
  desk_->Start("off");
  // The plan's target belongs to the server as it was before the restart. The error is therefore
  // the one for a different target and not the one for changed stock.
  EXPECT_EQ(Apply().Error(), kMismatch);
  EXPECT_EQ(ItemQuantity(f.nozzle), before);
}

TEST_F(NrTest, ConcurrentAppliesOfOnePlanApplyOnce) {
  Fixture f = MakeFixture(*desk_);
  std::string id = std::to_string(f.nozzle);
  auto in = Input("adjust.json", R"({"mode":"delta","delta":-1})");
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Preview({"ai", "adjust", "--id", id, "--input", in});
    int64_t before = ItemQuantity(f.nozzle);
    NrResult results[2];
    // Both threads spin on this flag until each has been created, which brings the two nr
    // processes close enough together to compete for the same plan.
    std::atomic<bool> go{false};
    std::thread a([&] {
      while (!go) std::this_thread::yield();
      results[0] = Apply();
    });
    std::thread b([&] {
      while (!go) std::this_thread::yield();
      results[1] = Apply();
    });
    go = true;
    a.join();
    b.join();
    // Each thread writes its own element and both are joined before this line, so the results need
    // no lock. Exactly one apply may succeed.
    int ok = (results[0].status == 0) + (results[1].status == 0);
    EXPECT_EQ(ok, 1) << results[0].err << results[1].err;
    for (const auto& r : results) {
      if (r.status != 0) {
        // Which refusal the loser gets depends on timing: it may find the plan already taken, or
        // find the stock already changed by the winner.
        EXPECT_TRUE(r.Error() == kApplied || r.Error() == kStale) << r.err;
      }
    }
    // One step down in each round, whatever the order of the two: from 5 to 4 in the first, and to
    // 1 after the fourth.
    EXPECT_EQ(ItemQuantity(f.nozzle), before - 1);
  }
}

TEST_F(NrTest, CommandLineRules) {
  Fixture f = MakeFixture(*desk_);
  // A valid restock input. Rows that are refused because of their flags use it so that the file
  // itself is not the cause, and the apply row uses it as JSON that is no plan.
  auto plan_in = Input("restock.json", R"({"item_id":1,"quantity":1})");
  struct Case {
    std::vector<std::string> args;
    // Compared in full. Flag errors name the flag with a single dash, so --idd appears as -idd.
    std::string want;
  } cases[] = {
      {{"ai", "help"}, "未知命令，请查看 nr help"},
      {{"ai", "sell"}, "未知命令，请查看 nr help"},
      {{"ai", "status", "extra"}, "存在无效参数，请查看 nr help"},
      {{"ai", "connect", "--id", "3"}, "该命令不支持 --id 或 --input"},
      {{"ai", "stats", "--id", "3"}, "该命令不支持 --id 或 --input"},
      {{"ai", "filaments", "--input", plan_in}, "该命令不支持 --id 或 --input"},
      {{"ai", "stats", "--search", "x"}, "该命令不支持 --search"},
      {{"ai", "backup", "--search=x"}, "该命令不支持 --search"},
      {{"ai", "open"}, "操作或 --id 无效"},
      {{"ai", "open", "--id", "-4"}, "操作或 --id 无效"},
      {{"ai", "purchase", "--id", "3", "--input", plan_in}, "操作或 --id 无效"},
      {{"ai", "deplete", "--id", "3", "--input", plan_in}, "该操作无需 --input"},
      {{"ai", "restock"}, "请提供 --input JSON 对象"},
      {{"ai", "restock", "--input", Input("x.json", R"({"item_id":1,"quantity":1,"price":2})")},
       "JSON 含未知字段 \"price\""},
      {{"ai", "restock", "--input", Input("y.json", R"({"item_id":1})")},
       "补货需要有效的 item_id 和 quantity"},
      {{"ai", "adjust", "--id", "1", "--input", Input("z.json", R"({"mode":"set","quantity":0,"delta":0})")},
       "调整需要 mode=set 与非负 quantity，或 mode=delta 与非零 delta"},
      {{"ai", "accessory-add", "--input",
        Input("w.json", R"({"category":"a","name":"b","total_price":1,"record_purchase":false})")},
       "核对配件名称、分类、数量及是否记账"},
      {{"ai", "restock", "--input", Input("bad.json", "{\"item_id\":")}, "输入须为一个 JSON 对象，最大 1 MiB"},
      {{"ai", "restock", "--input", Input("list.json", "[1]")}, "输入须为一个 JSON 对象，最大 1 MiB"},
      {{"ai", "restock", "--input", desk_->dir().File("missing.json")},
       "open " + desk_->dir().File("missing.json") + ": No such file or directory"},
      {{"ai", "status", "--idd", "3"}, "未定义的参数: -idd"},
      {{"ai", "open", "--id", "seven"}, "参数 -id 的取值无效: \"seven\""},
      {{"ai", "apply", "--input", plan_in}, "JSON 含未知字段 \"item_id\""},
      {{"ai", "apply"}, "JSON 输入为空"},
  };
  for (const auto& c : cases) {
    auto r = desk_->Nr(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.Error(), c.want) << c.args[1] << " " << (c.args.size() > 2 ? c.args[2] : "");
    // A refusal writes nothing to standard output, so a caller that reads only that stream cannot
    // take an error for a result.
    EXPECT_EQ(r.out, "");
  }
  (void)f;

  auto help = desk_->Nr({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("nr ai connect     请求本机系统授权", 0), 0u);

  // Input from standard input; an empty or closed standard input is no JSON object.
  std::string body = R"({"item_id":)" + std::to_string(f.inserts) + R"(,"quantity":3})";
  auto from_stdin = desk_->Nr({"ai", "restock", "--input", "-"}, body);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  // An empty string gives nr an open input that ends at once, while leaving the argument out, as
  // below, gives it a closed one. The first is refused as JSON, the second as a failed read.
  EXPECT_EQ(desk_->Nr({"ai", "restock", "--input", "-"}, std::string()).Error(),
            "输入须为一个 JSON 对象，最大 1 MiB");
  auto closed = desk_->Nr({"ai", "restock", "--input", "-"});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.Error(), "read 标准输入: Bad file descriptor");
  // The wrapping adds 12 bytes to the 1,048,576 letters, so the input is valid JSON that is just
  // over the limit of 1 MiB.
  std::string big = R"({"notes":")" + std::string(1 << 20, 'x') + "\"}";
  EXPECT_EQ(desk_->Nr({"ai", "restock", "--input", "-"}, big).Error(),
            "输入须为一个 JSON 对象，最大 1 MiB");
}

TEST_F(NrTest, Faults) {
  Fixture f = MakeFixture(*desk_);
  std::string id = std::to_string(f.nozzle);
  auto in = Input("adjust.json", R"({"mode":"delta","delta":-1})");

  // The journal folder cannot be made: nothing is sent.
  Preview({"ai", "adjust", "--id", id, "--input", in});
  // No apply has run on this desk yet, so the folder does not exist and a file can take its place.
  WriteFile(desk_->Config() + "/norrin/operations", "not a folder");
  auto r = Apply();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.Error().find("Not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(ItemQuantity(f.nozzle), 5);
  std::filesystem::remove(desk_->Config() + "/norrin/operations");
  r = Apply();
  // The same plan goes through once the obstacle is gone: the failed attempt left neither a
  // journal entry nor a change of stock that could block it.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ItemQuantity(f.nozzle), 4);

  // A full disk under the journal of a box plan (the one kind opened without exclusive
  // creation): the start line cannot be written, so the box is not committed.
  auto box_in = Input("box.json", R"({"name":"螺丝盒","lines":"M5×12 10颗"})");
  auto plan = json::parse(Preview({"ai", "box", "--input", box_in}));
  std::string target(plan.at("target").as_string()), key(plan.at("key").as_string());
  std::string name_src;
  // The journal's name is the hash of target and key joined by a bar and written as a JSON string,
  // quotes included. It must match nr's own rule, or the link below would lie where nr never
  // looks.
  core::AppendJsonString(name_src, target + "|" + key);
  std::string journal = desk_->Config() + "/norrin/operations/" + core::Sha256Hex(name_src) + ".log";
  // /dev/full can be opened, but writing to it fails with "No space left on device", so the fault
  // strikes at the first write and not at the open.
  std::filesystem::create_symlink("/dev/full", journal);
  r = Apply();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.Error().find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(desk_->Api("GET", "/accessories/snapshot").at("boxes").as_array().empty());
  std::filesystem::remove(journal);

  // An answer that is not the envelope: a path the AI router does not know is a plain not-found.
  // (Reached with a plan for an operation path that exists; here through the server stopping.)
  Preview({"ai", "adjust", "--id", id, "--input", in});
  desk_->Kill();
  r = Apply();
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.Error().empty()) << r.err;
  // The text searched for tells the user to check the stock because a request may have gone
  // through. With the server gone before anything was sent, that warning would be false.
  EXPECT_EQ(r.Error().find("提交未确认"), std::string::npos) << "nothing was sent: " << r.err;
  r = desk_->Nr({"ai", "status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.Error().empty());
  // The profile a killed server left behind is still read; a broken one is reported.
  WriteFile(ProfilePath(desk_->Config()), "{\"address\":\"https://127.0.0.1:1/\",\"certificate\":\"AA==\"}");
  // This address differs from the one in the last profile by its closing slash alone, and the
  // certificate text is the same. The different errors show that the address is checked before the
  // certificate.
  EXPECT_EQ(desk_->Nr({"ai", "status"}).Error(), "无效的本机地址");
  WriteFile(ProfilePath(desk_->Config()), "not json");
  EXPECT_EQ(desk_->Nr({"ai", "status"}).Error(), "本机连接无效，请重新开启 AI 接入");
  WriteFile(ProfilePath(desk_->Config()), "{\"address\":\"https://127.0.0.1:1\",\"certificate\":\"AA==\"}");
  EXPECT_EQ(desk_->Nr({"ai", "status"}).Error(), "本机服务证书不可用");
}

}  // namespace
}  // namespace norrin::testing
