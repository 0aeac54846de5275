// Every route family of the real server answers the same content with and without compression:
// the decoded gzip (and, for the web client, brotli) bytes equal the identity answer, large API
// answers are compressed only when the client allows it, and each answer says it varies.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/api.h"
#include "support/decode.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace norrin {
namespace {

using namespace std::chrono_literals;
using testing::ApiResult;
using testing::Fetch;
namespace json = boost::json;

class Compression : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::FreePort();
    proc_ = std::make_unique<testing::ServerProcess>(std::map<std::string, std::string>{
        {"APP_DB_PATH", dir_.File("norrin.db")},
        {"APP_NO_BROWSER", "1"},
        {"APP_RUNTIME_MODE", "docker"},
        {"APP_ADDR", "127.0.0.1:" + std::to_string(port_)},
        {"APP_HTTP_MODE", "test"}});
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
      if (Get("/api/v1/health").status == 200) return;
    }
    FAIL() << "server did not start: " << proc_->Log();
  }

  ApiResult Get(const std::string& target, http::Headers headers = {}) {
    return Fetch("127.0.0.1", port_, "GET", target, "", std::move(headers));
  }
  ApiResult Post(const std::string& target, const json::object& body, http::Headers headers = {}) {
    return Fetch("127.0.0.1", port_, "POST", target, json::serialize(body), std::move(headers));
  }

  testing::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testing::ServerProcess> proc_;
};

json::object Spec(int i) {
  return {{"brand", "Brand " + std::to_string(i)},
          {"material", "PLA"},
          {"color_name", "Colour " + std::to_string(i)},
          {"color_hex", "#112233"},
          {"color_family", "蓝色"},
          {"quantity", 2}};
}

TEST_F(Compression, EveryRouteFamilyDecodesToTheIdentityAnswer) {
  // Enough rows that the snapshots are well over the compression threshold.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Post("/api/v1/specs", Spec(i)).status, 200);
    ASSERT_EQ(Post("/api/v1/accessories", {{"category", "耗材工具"},
                                           {"name", "item " + std::to_string(i)}})
                  .status,
              200);
  }
  struct Case {
    std::string target;
    bool large;    // over the threshold: compressed when allowed
    std::vector<std::string> stamp;  // the path in data to the time it was made, if it has one
  };
  const std::vector<Case> cases = {
      {"/api/v1/spoolery/snapshot", true, {}},
      {"/api/v1/accessories/snapshot", true, {}},
      {"/api/v1/catalog", true, {}},
      {"/api/v1/catalog/export", true, {"manifest", "updated_at"}},
      {"/api/v1/health", false, {"timestamp"}},
      {"/api/v1/system/runtime", false, {}},
      {"/api/v1/nothing-here", false, {}},
  };
  // Two answers made a second apart differ in their stamp only.
  const auto same = [](const Case& c, const std::string& a, const std::string& b) {
    if (c.stamp.empty()) return a == b;
    json::value ja = json::parse(a), jb = json::parse(b);
    for (json::value* v : {&ja, &jb}) {
      json::object* at = &v->at("data").as_object();
      for (size_t i = 0; i + 1 < c.stamp.size(); ++i) at = &at->at(c.stamp[i]).as_object();
      EXPECT_EQ(at->erase(c.stamp.back()), 1u) << c.target << " has no such stamp";
    }
    return ja == jb;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ApiResult plain = Get(c.target);
    ASSERT_NE(plain.status, 0) << plain.body;
    EXPECT_TRUE(plain.Header("Content-Encoding").empty());
    EXPECT_EQ(plain.Header("Vary") == "Accept-Encoding", c.large);
    EXPECT_EQ(plain.body.size() >= 1024, c.large) << plain.body.size();

    for (const char* accept : {"gzip", "gzip, deflate, br", "*", "br;q=1, gzip;q=0.5"}) {
      SCOPED_TRACE(accept);
      const ApiResult packed = Get(c.target, {{"Accept-Encoding", accept}});
      EXPECT_EQ(packed.status, plain.status);
      if (!c.large) {
        EXPECT_TRUE(packed.Header("Content-Encoding").empty());
        EXPECT_TRUE(same(c, packed.body, plain.body));
        continue;
      }
      EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
      EXPECT_EQ(packed.Header("Vary"), "Accept-Encoding");
      EXPECT_LT(packed.body.size() * 3, plain.body.size());
      const auto decoded = testing::Gunzip(packed.body);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(same(c, *decoded, plain.body));
    }
    // Refused or unknown codings get the identity answer.
    for (const char* accept : {"gzip;q=0", "identity", "br", "*;q=0", "gzip;q=x"}) {
      const ApiResult identity = Get(c.target, {{"Accept-Encoding", accept}});
      EXPECT_TRUE(identity.Header("Content-Encoding").empty()) << accept;
      EXPECT_TRUE(same(c, identity.body, plain.body)) << accept;
    }
  }

  // A write answers with the snapshot it made: compressed, it decodes to what a read then sees.
  const ApiResult wrote =
      Post("/api/v1/specs", Spec(99), {{"Accept-Encoding", "gzip"}});
  ASSERT_EQ(wrote.status, 200);
  EXPECT_EQ(wrote.Header("Content-Encoding"), "gzip");
  const auto written = testing::Gunzip(wrote.body);
  ASSERT_TRUE(written.has_value());
  const json::value answer = json::parse(*written);
  const json::value read = json::parse(Get("/api/v1/spoolery/snapshot").body);
  EXPECT_EQ(answer.at("data").at("snapshot"), read.at("data"));
}

TEST_F(Compression, WebClientFormsDecodeToTheBuiltFiles) {
  const ApiResult page = Get("/");
  ASSERT_EQ(page.status, 200);
  // The page names its script and style; both are stored compressed as well.
  std::vector<std::string> targets = {"/"};
  for (const std::string attr : {"src=\"", "href=\""}) {
    for (size_t at = page.body.find(attr); at != std::string::npos;
         at = page.body.find(attr, at + 1)) {
      const size_t start = at + attr.size();
      const std::string ref = page.body.substr(start, page.body.find('"', start) - start);
      if (ref.starts_with("/assets/") && (ref.ends_with(".js") || ref.ends_with(".css"))) {
        targets.push_back(ref);
      }
    }
  }
  ASSERT_GE(targets.size(), 3u) << page.body;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const ApiResult plain = Get(target);
    ASSERT_EQ(plain.status, 200);
    std::vector<std::string> etags = {plain.Header("ETag")};
    struct Coding {
      const char* accept;
      const char* coding;
    };
    for (const Coding& c : {Coding{"gzip", "gzip"}, Coding{"br", "br"},
                            Coding{"gzip, br", "br"}, Coding{"br;q=0.5, gzip", "gzip"}}) {
      SCOPED_TRACE(c.accept);
      const ApiResult packed = Get(target, {{"Accept-Encoding", c.accept}});
      ASSERT_EQ(packed.status, 200);
      ASSERT_EQ(packed.Header("Content-Encoding"), c.coding);
      EXPECT_EQ(packed.Header("Vary"), "Accept-Encoding");
      const auto decoded = std::string(c.coding) == "br" ? testing::Unbrotli(packed.body)
                                                           : testing::Gunzip(packed.body);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, plain.body);
      if (target != "/") etags.push_back(packed.Header("ETag"));
    }
    if (target == "/") continue;
    // One tag per stored form (gzip and br each asked twice above).
    std::sort(etags.begin(), etags.end());
    EXPECT_EQ(std::unique(etags.begin(), etags.end()) - etags.begin(), 3);
    // A range counts in the built bytes, whatever the client accepts.
    const ApiResult part = Get(target, {{"Accept-Encoding", "gzip, br"}, {"Range", "bytes=0-9"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.Header("Content-Encoding").empty());
    EXPECT_EQ(part.body, plain.body.substr(0, 10));
    // The tag of the form asked for revalidates that form.
    const ApiResult packed = Get(target, {{"Accept-Encoding", "br"}});
    const ApiResult again =
        Get(target, {{"Accept-Encoding", "br"}, {"If-None-Match", packed.Header("ETag")}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(Get(target, {{"If-None-Match", packed.Header("ETag")}}).status, 200);
  }
}

}  // namespace
}  // namespace norrin
