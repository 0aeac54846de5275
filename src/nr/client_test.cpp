// The client's reading of answers without a server: a transport that replays canned answers and
// records what was sent, so every branch of the envelope check, of pairing and of an apply whose
// change goes unconfirmed is reached.
#include "nr/client.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "aiconnect/profile.h"
#include "support/temp_dir.h"

namespace norrin::nr {
namespace {

// The constructor lets a table row leave the error text out: {200, "..."} is an exchange that
// completes, and {0, "", "connection refused"} is one that fails before there is any status.
struct Answer {
  Answer(int s, std::string b, std::string error = "")
      : status(s), body(std::move(b)), transport_error(std::move(error)) {}
  int status;
  std::string body;
  std::string transport_error;  // when set, the exchange fails with this text
};

// Answers are used up from the front in the order they were pushed, so a test queues them in the
// order the client will ask. Do appends to sent and limits together, so index i in one belongs to
// index i in the other; the time-out checks rely on that.
class FakeTransport : public aiconnect::Transport {
 public:
  std::deque<Answer> answers;
  std::vector<aiconnect::ClientRequest> sent;
  std::vector<aiconnect::RequestLimits> limits;

  core::Result<aiconnect::ClientResponse> Do(const aiconnect::ClientRequest& req,
                                             const aiconnect::RequestLimits& lim) override {
    // Recorded before the queue is looked at, so a request the test did not provide for still
    // shows up in sent and upsets the expected count or list of targets.
    sent.push_back(req);
    limits.push_back(lim);
    if (answers.empty()) return core::Err(core::Error("no answer left"));
    Answer a = answers.front();
    answers.pop_front();
    // The answer has already been taken off the queue here, so a failed exchange uses up its entry
    // and the next request gets the following one. The status and body of such an entry are
    // ignored.
    if (!a.transport_error.empty()) return core::Err(core::Error(a.transport_error));
    aiconnect::ClientResponse r;
    r.status = a.status;
    r.body = a.body;
    return r;
  }
  void CloseIdle() override {}
};

std::string HeaderOf(const aiconnect::ClientRequest& req, std::string_view name) {
  for (const auto& [k, v] : req.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

// For clients that are never asked to apply a plan: the journal folder cannot be resolved, so
// nothing in these tests can write to a real one.
core::Result<std::string> NoConfig() { return core::Err(core::Error("no config")); }

// The rows also pin the order of the checks. The envelope is judged before the status gets a
// meaning: a 401 with a valid envelope gives the key message, while a 401 with the body "nope" is
// reported as an invalid answer. A code of 0 is not enough either: with status 302, or without
// data, the call still fails.
TEST(Call, EnvelopeTable) {
  struct Case {
    const char* name;
    Answer answer;
    std::string want;  // the data on success, else the error message
    bool ok;
  } cases[] = {
      {"data", {200, R"({"code":0,"message":"ok","data":{"a":1, "b":"<x>"}})"},
       R"({"a":1,"b":"\u003cx\u003e"})", true},
      {"data after white space", {200, " \n{\"code\":0,\"data\":[1, 2]}"}, "[1,2]", true},
      {"only the first value counts", {200, R"({"code":0,"data":{"a":1}} trailing junk)"},
       R"({"a":1})", true},
      {"the last data member wins", {200, R"({"code":0,"data":1,"data":2})"}, "2", true},
      {"refused with 200", {200, R"({"code":40901,"message":"入库冲突，请重新核对"})"},
       "/x HTTP 200：入库冲突，请重新核对", false},
      {"refused", {409, R"({"code":40901,"message":"没有库存"})"}, "/x HTTP 409：没有库存", false},
      {"redirect kept as an answer", {302, R"({"code":0,"data":{}})"}, "/x HTTP 302：", false},
      {"not JSON", {404, "404 page not found"}, "/x HTTP 404，响应无效，请检查服务和版本", false},
      {"empty body", {200, ""}, "/x HTTP 200，响应无效，请检查服务和版本", false},
      {"no code", {200, R"({"message":"ok","data":{}})"},
       "/x HTTP 200，响应无效，请检查服务和版本", false},
      {"code of the wrong type", {200, R"({"code":"0","data":{}})"},
       "/x HTTP 200，响应无效，请检查服务和版本", false},
      {"not an object", {200, "[0]"}, "/x HTTP 200，响应无效，请检查服务和版本", false},
      {"key refused", {401, R"({"code":40101,"message":"x"})"},
       "API Key 已失效，请先检查本机设置，再由用户决定是否重新配对", false},
      {"401 without envelope", {401, "nope"}, "/x HTTP 401，响应无效，请检查服务和版本", false},
      {"no data", {200, R"({"code":0,"message":"ok"})"}, "服务未返回数据", false},
      {"null data", {200, R"({"code":0,"data":null})"}, "服务未返回数据", false},
      {"transport", {0, "", "connection refused"}, "connection refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    // A fresh transport and client for each row, so no answer left over from one row can reach the
    // next.
    t.answers.push_back(c.answer);
    Client client(t, "https://127.0.0.1:9", ClientFiles{"", NoConfig});
    client.SetKey("k");
    auto r = client.Call("GET", "/x");
    ASSERT_EQ(static_cast<bool>(r), c.ok) << (r ? *r : r.error().message());
    EXPECT_EQ(r ? *r : r.error().message(), c.want);
  }
}

TEST(Call, HeadersAndTheKey) {
  FakeTransport t;
  Client client(t, "https://127.0.0.1:9", ClientFiles{"", NoConfig});
  // Without a key nothing is sent, except pairing.
  auto r = client.Call("GET", "/health");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kMsgNoKeyConfigured);
  EXPECT_TRUE(t.sent.empty());

  // Pairing is called before SetKey, which shows that it goes out without any key. The header
  // checks on sent[0] and sent[1] below depend on this order.
  t.answers.push_back({200, R"({"code":0,"data":{"api_key":"x"}})"});
  ASSERT_TRUE(client.Call("POST", "/pair"));
  client.SetKey("secret");
  t.answers.push_back({200, R"({"code":0,"data":{}})"});
  ASSERT_TRUE(client.Call("POST", "/specs", R"({"a":1})"));

  // Two and not three: the refused /health call left no entry, so index 0 is the pairing and index
  // 1 the call made with the key.
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(t.sent[0].target, "/api/v1/ai/pair");
  EXPECT_EQ(HeaderOf(t.sent[0], "X-NR-Pair"), "1");
  EXPECT_EQ(HeaderOf(t.sent[0], "Authorization"), "<none>");
  EXPECT_EQ(t.sent[1].method, "POST");
  EXPECT_EQ(t.sent[1].target, "/api/v1/ai/specs");
  EXPECT_EQ(t.sent[1].body, R"({"a":1})");
  EXPECT_EQ(HeaderOf(t.sent[1], "Authorization"), "Bearer secret");
  EXPECT_EQ(HeaderOf(t.sent[1], "X-NR-Pair"), "<none>");
  for (const auto& s : t.sent) EXPECT_EQ(HeaderOf(s, "Content-Type"), "application/json");
  EXPECT_EQ(t.limits[1].timeout, kRequestTimeout);
}

// Pairing: a stored key that still works needs no dialog; a refused one is forgotten and the
// user is asked (with the longer time-out); a key the server hands out must be long enough.
TEST(Connect, Table) {
  // 43 characters, the prefix and forty letters. The rejected key in the table, "short", has five.
  const std::string kGood = "nr_" + std::string(40, 'a');
  struct Case {
    const char* name;
    std::string stored;  // "" = no key file
    std::vector<Answer> answers;
    std::string want;  // "" = connected
    // The requests in the order they must be sent. A newly paired key is tried against /health as
    // well, so the row without a stored key expects /pair and then /health.
    std::vector<std::string> targets;
    // What the key file holds afterwards, "" when no key can be read. The row with the server down
    // keeps its key: a failed connection says nothing about whether the key is valid, unlike the
    // 401.
    std::string key_after;
  } cases[] = {
      {"valid key", kGood, {{200, R"({"code":0,"data":{"status":"ok"}})"}}, "",
       {"/api/v1/ai/health"}, kGood},
      {"revoked key pairs anew",
       "nr_old_key_that_is_long_enough_000",
       {{401, R"({"code":40101,"message":"x"})"},
        {200, R"({"code":0,"data":{"api_key":")" + kGood + R"("}})"},
        {200, R"({"code":0,"data":{}})"}},
       "",
       {"/api/v1/ai/health", "/api/v1/ai/pair", "/api/v1/ai/health"},
       kGood},
      {"no key yet",
       "",
       {{200, R"({"code":0,"data":{"api_key":")" + kGood + R"("}})"}, {200, R"({"code":0,"data":{}})"}},
       "",
       {"/api/v1/ai/pair", "/api/v1/ai/health"},
       kGood},
      {"user refused", "", {{403, R"({"code":40301,"message":"用户拒绝"})"}}, "/pair HTTP 403：用户拒绝",
       {"/api/v1/ai/pair"}, ""},
      {"short key", "", {{200, R"({"code":0,"data":{"api_key":"short"}})"}},
       std::string(kMsgKeyNotStored), {"/api/v1/ai/pair"}, ""},
      {"no key in the answer", "", {{200, R"({"code":0,"data":{}})"}},
       std::string(kMsgKeyNotStored), {"/api/v1/ai/pair"}, ""},
      {"server down with a stored key", kGood, {{0, "", "connection refused"}}, "connection refused",
       {"/api/v1/ai/health"}, kGood},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    norrin::testing::TempDir dir;
    std::string profile = dir.File("p.json");
    // With no stored key the profile file is not created at all, so Connect starts from a missing
    // file rather than from an empty one.
    if (!c.stored.empty()) {
      ASSERT_TRUE(aiconnect::StoreKey(profile, c.stored));
    }
    FakeTransport t;
    for (const auto& a : c.answers) t.answers.push_back(a);
    Client client(t, "https://127.0.0.1:9", ClientFiles{profile, NoConfig});
    auto r = client.Connect();
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, R"({"connected":true})");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.want);
    }
    std::vector<std::string> targets;
    for (size_t i = 0; i < t.sent.size(); ++i) {
      targets.push_back(t.sent[i].target);
      if (t.sent[i].target == "/api/v1/ai/pair") {
        EXPECT_EQ(t.limits[i].timeout, kPairTimeout);
      }
    }
    EXPECT_EQ(targets, c.targets);
    // Read back from disk rather than from the client, because the file is what the next run
    // starts from. In the revoked row this proves that the new key has replaced the old one.
    auto key = aiconnect::LoadKey(profile);
    EXPECT_EQ(key ? *key : "", c.key_after);
  }
}

// An apply whose change was sent but not confirmed (the server stopped mid-command, refused it or
// answered something that is not the envelope): the journal keeps the plan as used, the message
// asks the user to check the stock, and the same plan is never sent again.
TEST(Apply, UnconfirmedSendIsNeverRepeated) {
  // The same snapshot answers the preview and the check before the send. Equal content gives an
  // equal version, so the plan is not refused as stale and the send is reached.
  const Answer snapshot{200, R"({"code":0,"data":{"items":[],"batches":[]}})"};
  struct Case {
    const char* name;
    Answer send;
    std::string why;  // the request's own message, after the prefix
  } cases[] = {
      {"server stopped mid-command", {0, "", "Connection reset by peer"},
       "Connection reset by peer"},
      {"refused", {409, R"({"code":40901,"message":"库存不足"})"},
       "/accessories/5/adjust-stock HTTP 409：库存不足"},
      {"not the envelope", {502, "Bad Gateway"},
       "/accessories/5/adjust-stock HTTP 502，响应无效，请检查服务和版本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    norrin::testing::TempDir dir;
    // Declared before the client because the lambda below captures it by reference and is called
    // later, during Apply.
    const std::string config = dir.path().string();
    FakeTransport t;
    Client client(t, "https://127.0.0.1:9",
                  ClientFiles{"", [&]() -> core::Result<std::string> { return config; }});
    client.SetKey("k");
    // Consumed by Preview, which reads the stock to bind the plan to its version; this becomes
    // sent[0].
    t.answers.push_back(snapshot);
    auto plan = client.Preview("adjust", 5, R"({"mode":"delta","delta":-1})");
    ASSERT_TRUE(plan) << plan.error().message();

    // Apply reads the stock again before it sends, so the snapshot must be queued ahead of the
    // canned failure. The other way round, the failure would be taken as the answer to the read
    // and no change would be sent.
    t.answers.push_back(snapshot);
    t.answers.push_back(c.send);
    auto r = client.Apply(*plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string(kMsgUnconfirmed) + c.why);
    // The preview's read, the read before the send, and the change itself at index 2.
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.sent[2].target, "/api/v1/ai/accessories/5/adjust-stock");

    std::ifstream in(JournalFolder(config) + "/" + JournalFileName(*plan));
    // The journal must hold exactly two lines, the start of the attempt and its outcome; the third
    // getline has to fail.
    std::string start, result, extra;
    ASSERT_TRUE(std::getline(in, start));
    ASSERT_TRUE(std::getline(in, result));
    EXPECT_FALSE(std::getline(in, extra));
    // rfind with position 0 can match at the beginning and nowhere else, so this tests for a
    // prefix.
    EXPECT_EQ(start.rfind("start ", 0), 0u) << start;
    EXPECT_NE(start.find(" UTC adjust 5 " + plan->digest), std::string::npos) << start;
    EXPECT_EQ(result.rfind("unconfirmed ", 0), 0u) << result;

    // The stock looks unchanged, yet the plan is not sent a second time.
    t.answers.push_back(snapshot);
    auto again = client.Apply(*plan);
    ASSERT_FALSE(again);
    // The refusal rests on the journal and not on the stock: the snapshot still matches the plan,
    // so a staleness check alone would have let it through.
    EXPECT_EQ(again.error().message(), kMsgApplied);
    EXPECT_EQ(t.sent.size(), 4u) << "only the snapshot was read";
  }
}

}  // namespace
}  // namespace norrin::nr
