// Plans: the canonical form the digest is taken over, strict reading of plan files, the checks
// before sending, and the journal that refuses a second attempt.
#include "nr/plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "nr/json.h"
#include "support/temp_dir.h"

namespace norrin::nr {
namespace {

// Baseline plan that the tests copy and then alter one or two members of. digest is left empty, so
// a test that needs a sealed plan has to call Checksum and store the result itself.
Plan Sample() {
  Plan p;
  p.target = "https://127.0.0.1:4000/api/v1/ai#0123456789abcdef";
  p.operation = "adjust";
  p.id = 7;
  p.body = R"({"mode":"delta","delta":-2})";
  p.snapshot = "ab";
  p.key = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return p;
}

TEST(PlanDigest, CanonicalFormTable) {
  struct Case {
    const char* name;
    Plan plan;
    const char* canonical;
  };
  // The body keeps 10.50 with its trailing zero. Parsing the number and printing it again would
  // give 10.5, a different text and so a different hash.
  Plan no_id = Sample();
  no_id.operation = "restock";
  no_id.id = 0;
  no_id.body = R"({"item_id":3,"quantity":1,"total_price":10.50})";
  // With no body the whole "body" member disappears from the canonical text; it is not written as
  // an empty string or null.
  Plan open = Sample();
  open.operation = "open";
  open.body.clear();
  // The characters <, > and & stand unescaped in the expected text, so the body must be hashed as
  // it is stored and not passed through an escaping writer.
  Plan box = Sample();
  box.operation = "box";
  box.id = 0;
  box.snapshot.clear();
  box.body = R"({"input":{"name":"a<b>&c"}})";
  Plan sealed = Sample();
  sealed.digest = "ffff";  // the digest member is written as "" whatever it holds
  Case cases[] = {
      {"all members",
       Sample(),
       R"({"target":"https://127.0.0.1:4000/api/v1/ai#0123456789abcdef","operation":"adjust",)"
       R"("id":7,"body":{"mode":"delta","delta":-2},"snapshot":"ab",)"
       R"("key":"ABCDEFGHIJKLMNOPQRSTUVWXYZ","digest":""})"},
      {"id 0 left out, literals kept",
       no_id,
       R"({"target":"https://127.0.0.1:4000/api/v1/ai#0123456789abcdef","operation":"restock",)"
       R"("body":{"item_id":3,"quantity":1,"total_price":10.50},"snapshot":"ab",)"
       R"("key":"ABCDEFGHIJKLMNOPQRSTUVWXYZ","digest":""})"},
      {"empty body left out",
       open,
       R"({"target":"https://127.0.0.1:4000/api/v1/ai#0123456789abcdef","operation":"open",)"
       R"("id":7,"snapshot":"ab","key":"ABCDEFGHIJKLMNOPQRSTUVWXYZ","digest":""})"},
      {"empty snapshot left out, body as stored",
       box,
       R"({"target":"https://127.0.0.1:4000/api/v1/ai#0123456789abcdef","operation":"box",)"
       R"("body":{"input":{"name":"a<b>&c"}},"key":"ABCDEFGHIJKLMNOPQRSTUVWXYZ","digest":""})"},
      {"digest blanked",
       sealed,
       R"({"target":"https://127.0.0.1:4000/api/v1/ai#0123456789abcdef","operation":"adjust",)"
       R"("id":7,"body":{"mode":"delta","delta":-2},"snapshot":"ab",)"
       R"("key":"ABCDEFGHIJKLMNOPQRSTUVWXYZ","digest":""})"},
  };
  // Comparing hashes pins every byte of the canonical text: member order, spacing and which
  // members are left out. A mismatch shows two unlike hashes and not where the texts differ, hence
  // the case name in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(Checksum(c.plan), core::Sha256Hex(c.canonical)) << c.name;
  }
}

TEST(PlanDigest, KnownValues) {
  // Computed independently of this code (SHA-256 of the canonical text of the first case, and of
  // the JSON string "k" with its quotes).
  EXPECT_EQ(Checksum(Sample()), "19240c4df89382a66e809487805fec0d964271ab5c9668fdf9478c0c75049adb");
  EXPECT_EQ(DigestString("k"), "37664d5895f78758ec8e94e440b30c9a2cfc68873c28306301b40d6a2f3fefa3");
  // The part after # is the first 16 hex digits of DigestString of the second argument, here the
  // start of the hash checked just above.
  EXPECT_EQ(TargetOf("https://127.0.0.1:4000", "k"), "https://127.0.0.1:4000/api/v1/ai#37664d5895f78758");
}

TEST(PlanDigest, ReadBackAndEdits) {
  Plan p = Sample();
  // Storing the result does not invalidate it, because Checksum blanks the digest member before
  // hashing.
  p.digest = Checksum(p);
  std::string text = EncodePlan(p);

  // The edits rely on EncodePlan printing compact JSON. Were a searched text absent, find would
  // return npos and replace would throw std::out_of_range. The lengths 2, 16 and 6 are those of
  // the searched texts. The reformatted case also puts spaces inside the body, so white space
  // there must not reach the hash.
  struct Case {
    const char* name;
    std::string text;
    bool same_digest;
  } cases[] = {
      {"as printed", text, true},
      {"reformatted white space",
       "{\n  \"target\": \"" + p.target + "\",\n  \"operation\": \"adjust\",\n  \"id\": 7,\n"
       "  \"body\": { \"mode\" : \"delta\", \"delta\" : -2 },\n  \"snapshot\": \"ab\",\n"
       "  \"key\": \"" + p.key + "\",\n  \"digest\": \"" + p.digest + "\"\n}\n",
       true},
      {"value in the body changed",
       std::string(text).replace(text.find("-2"), 2, "-3"), false},
      {"snapshot removed",
       std::string(text).replace(text.find(R"("snapshot":"ab",)"), 16, ""), false},
      {"id changed", std::string(text).replace(text.find(R"("id":7)"), 6, R"("id":8)"), false},
  };
  // An edited plan still decodes without error; the change shows only when the recomputed checksum
  // is compared with the digest stored in the text. A caller of DecodePlan therefore has to make
  // that comparison itself.
  for (const auto& c : cases) {
    auto decoded = DecodePlan(c.text);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    EXPECT_EQ(Checksum(*decoded) == decoded->digest, c.same_digest) << c.name;
  }
}

TEST(PlanFile, RefusesWhatIsNotAPlan) {
  // want_in_message is a fragment and not the whole message. For a bad member it is the quoted
  // member name, so the error must say which member was refused. An id is refused both as the
  // string "7" and as the fraction 1.5.
  struct Case {
    const char* text;
    const char* want_in_message;
  } cases[] = {
      {"", "为空"},
      {R"({"target":"t","extra":1})", "\"extra\""},
      {R"({"id":"7"})", "\"id\""},
      {R"({"id":1.5})", "\"id\""},
      {R"({"key":5})", "\"key\""},
      {"[1]", "对象"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodePlan(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_NE(decoded.error().message().find(c.want_in_message), std::string::npos)
        << c.text << " -> " << decoded.error().message();
  }
}

TEST(PlanValidate, RulesTable) {
  // Null and zero are told apart in these rows. For adjust in set mode, "delta":null counts as
  // absent and passes, while "delta":0 counts as given and is refused. A quantity of 0 is valid
  // for set, but a delta of 0 is not valid for delta mode. Mode names are case-sensitive, and an
  // unknown member inside a list is reported with its path, as in rows[0].bogus.
  struct Case {
    const char* op;
    int64_t id;
    const char* body;
    std::string_view want;  // empty: valid
  } cases[] = {
      {"sell", 0, "", kMsgBadOperation},
      {"open", 0, "", kMsgBadOperation},
      {"open", -1, "", kMsgBadOperation},
      {"purchase", 3, R"({"spec_id":1,"quantity":1})", kMsgBadOperation},
      {"open", 7, "", ""},
      {"deplete", 7, "{}", kMsgNoInputWanted},
      {"restock", 0, "", kMsgInputWanted},
      {"restock", 0, "[1]", kMsgInputWanted},
      {"restock", 0, R"({"item_id":1,"quantity":2,"colour":"x"})", "JSON 含未知字段 \"colour\""},
      {"restock", 0, R"({"item_id":"1","quantity":2})", "JSON 字段 \"item_id\" 应为整数"},
      {"restock", 0, R"({"item_id":1,"quantity":0})", kMsgRestockRule},
      {"restock", 0, R"({"item_id":1,"quantity":2,"total_price":null})", ""},
      {"purchase", 0, R"({"spec_id":0,"quantity":1})", kMsgPurchaseRule},
      {"purchase", 0, R"({"spec_id":2,"quantity":1,"unit_price":10.5})", ""},
      {"filament-add", 0, R"({"brand":"B","material":"PLA","color_name":"红","quantity":1})",
       kMsgFilamentRule},
      {"filament-add", 0,
       R"({"brand":"B","material":"PLA","color_name":"红","color_hex":"#FF0000","quantity":1})", ""},
      {"accessory-add", 0, R"({"category":"螺丝","name":"M3","total_price":3})", kMsgAccessoryRule},
      {"accessory-add", 0,
       R"({"category":"螺丝","name":"M3","total_price":3,"record_purchase":true})", ""},
      {"accessory-add", 0, R"({"category":"螺丝","name":"M3","quantity":-1})", kMsgAccessoryRule},
      {"accessory-add", 0, R"({"category":"","name":"M3"})", kMsgAccessoryRule},
      {"adjust", 4, R"({"mode":"set","quantity":0})", ""},
      {"adjust", 4, R"({"mode":"set","quantity":0,"delta":0})", kMsgAdjustRule},
      {"adjust", 4, R"({"mode":"set","quantity":0,"delta":null})", ""},
      {"adjust", 4, R"({"mode":"set"})", kMsgAdjustRule},
      {"adjust", 4, R"({"mode":"delta","delta":-2})", ""},
      {"adjust", 4, R"({"mode":"delta","delta":0})", kMsgAdjustRule},
      {"adjust", 4, R"({"mode":"delta","delta":2,"quantity":1})", kMsgAdjustRule},
      {"adjust", 4, R"({"mode":"Set","quantity":1})", kMsgAdjustRule},
      {"box", 0, R"({"request_id":"r","rows":[{"spec_size":"M3","bogus":1}]})",
       "JSON 含未知字段 \"rows[0].bogus\""},
      {"box", 0, R"({"request_id":"r","input":{"name":"n"},"rows":[],"total_cents":null})", ""},
  };
  for (const auto& c : cases) {
    // Target, snapshot, key and digest stay empty, and the valid rows still pass, so Validate
    // judges the operation, id and body without requiring the other members.
    Plan p;
    p.operation = c.op;
    p.id = c.id;
    p.body = c.body;
    auto st = Validate(p);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.op << " " << c.body << ": " << st.error().message();
    } else {
      // ASSERT ends the test here if a bad plan is accepted, because the next line reads an error
      // that a successful result does not have.
      ASSERT_FALSE(st) << c.op << " " << c.body;
      EXPECT_EQ(st.error().message(), c.want) << c.op << " " << c.body;
    }
  }
}

// A file that cannot be opened reads as an empty string, so a missing journal shows up as a text
// mismatch in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Journal, OneFilePerPlanCreatedOnce) {
  testing::TempDir dir;
  Plan p = Sample();
  p.digest = Checksum(p);
  // The added 123450000 ns must print as .12345: nine digits with the trailing zeros dropped.
  auto t = core::SystemTime(std::chrono::seconds(1796373450)) + std::chrono::nanoseconds(123450000);

  auto first = Reserve(dir.path().string(), p, t);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->Finish(true, t));
  // Neither the same time nor the finished first attempt matters: the second reservation is
  // refused because the plan's file already exists.
  auto again = Reserve(dir.path().string(), p, t);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), kMsgApplied);

  std::string file = JournalFolder(dir.path().string()) + "/" + JournalFileName(p);
  // The name depends on target and key alone. A plan with another body, id or digest but the same
  // target and key maps to the same file, and so counts as the same plan.
  EXPECT_EQ(JournalFileName(p), DigestString(p.target + "|" + p.key) + ".log");
  EXPECT_EQ(ReadFile(file), "start 2026-12-04 08:37:30.12345 +0000 UTC adjust 7 " + p.digest +
                                "\nok 2026-12-04 08:37:30.12345 +0000 UTC\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions. Both the file and
  // its folder must be open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(JournalFolder(dir.path().string()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Box plans are the exception to the single attempt: the same target and key may be reserved
// again, and each attempt adds its start and result lines to the one file.
TEST(Journal, BoxPlansAppendEveryAttempt) {
  testing::TempDir dir;
  Plan p = Sample();
  p.operation = "box";
  p.id = 0;
  auto t = core::SystemTime(std::chrono::seconds(1796373450));
  for (int i = 0; i < 2; ++i) {
    auto j = Reserve(dir.path().string(), p, t);
    ASSERT_TRUE(j) << j.error().message();
    // The first pass finishes with false and the second with true, which gives "unconfirmed" and
    // then "ok". The digest was never set, so each start line ends in a space after the id.
    ASSERT_TRUE(j->Finish(i == 1, t));
  }
  EXPECT_EQ(ReadFile(JournalFolder(dir.path().string()) + "/" + JournalFileName(p)),
            "start 2026-12-04 08:37:30 +0000 UTC box 0 \n"
            "unconfirmed 2026-12-04 08:37:30 +0000 UTC\n"
            "start 2026-12-04 08:37:30 +0000 UTC box 0 \n"
            "ok 2026-12-04 08:37:30 +0000 UTC\n");
}

// No thread calls Finish, so the reservation by itself has to shut out the others. Creating the
// file must be one atomic step: a check followed by a separate create could let two threads win.
TEST(Journal, ConcurrentReservationsHaveOneWinner) {
  testing::TempDir dir;
  Plan p = Sample();
  std::atomic<int> wins{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto j = Reserve(dir.path().string(), p, core::SystemTime{});
      if (j) {
        ++wins;
      } else if (j.error().message() == kMsgApplied) {
        // Other errors are counted in neither total, so a thread that fails for some different
        // reason makes the sum fall short of 8 and the test fail.
        ++refused;
      }
    });
  }
  // The lambdas hold references to dir, p and the counters, so the threads must end before the
  // totals are read and before those locals go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(refused.load(), 7);
}

TEST(Journal, FolderThatCannotBeMadeIsReported) {
  // A file where the folder should be fails for root as well as for anyone else.
  testing::TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so the file is on disk before
  // Reserve tries to use that name as a folder.
  std::ofstream(dir.File("norrin")) << "x";
  auto j = Reserve(dir.path().string(), Sample(), core::SystemTime{});
  ASSERT_FALSE(j);
  // The expected words are the system's text for ENOTDIR, so Reserve has to pass the cause on and
  // not just report a failure.
  EXPECT_NE(j.error().message().find("Not a directory"), std::string::npos)
      << j.error().message();
}

}  // namespace
}  // namespace norrin::nr
