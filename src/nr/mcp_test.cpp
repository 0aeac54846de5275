// The MCP protocol layer against a fake backend: a table of single messages and their answers in
// both eras, the confirmation flows (legacy elicitation requests, current-revision input-required
// results with a sealed state), the stdio reader's limits, and the printed configurations.
#include "nr/mcp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <thread>

#include "nr/json.h"

namespace norrin::nr::mcp {
namespace {

namespace json = boost::json;

// A backend without a server behind it: it logs what the session asks of it and answers with
// canned JSON. Its plans carry a correct digest, so they pass the session's own checks, and a test
// that wants a refusal has to spoil the plan itself.
class FakeBackend : public Backend {
 public:
  // One entry per call in order of arrival, such as "preview open" or "apply adjust". Plan text
  // that fails to decode or has a wrong digest leaves no entry, because Apply returns before it
  // logs.
  std::vector<std::string> calls;
  // The input text exactly as the session handed it to the last Preview, which lets a test see how
  // the client's JSON was rewritten on the way.
  std::string last_input;
  bool fail_apply = false;

  core::Result<std::string> Guide() override { return std::string("# Guide\nUse previews.\n"); }
  core::Result<std::string> Query(std::string_view command, std::string_view search) override {
    calls.push_back("query " + std::string(command) + " " + std::string(search));
    // A bare array on purpose: the session has to wrap it into an object before it can be
    // structured content, which the table checks at /result/structuredContent/items/0/id.
    if (command == "accessories") return std::string(R"([{"id":1,"name":"螺丝"}])");
    return std::string(R"({"ok":true})");
  }
  core::Result<Plan> Preview(std::string_view command, int64_t id,
                             std::string_view input) override {
    calls.push_back("preview " + std::string(command));
    last_input = std::string(input);
    Plan p;
    p.target = "https://127.0.0.1:4000/api/v1/ai#0123456789abcdef";
    p.operation = std::string(command);
    p.id = id;
    p.body = std::string(input);
    p.snapshot = "v1";
    // The key is the same for each preview, so two previews of the same input give equal plans. A
    // test that needs a second, different plan changes the key and computes the digest again.
    p.key = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Set last, since the checksum has to cover the finished fields. Apply computes it again with
    // the digest already filled in, so the two agree only while Checksum leaves the digest member
    // out.
    p.digest = Checksum(p);
    return p;
  }
  core::Result<std::string> Apply(std::string_view plan_text) override {
    auto plan = DecodePlan(plan_text);
    // Catches a session that passes on text which no longer matches what was previewed. Such a
    // call returns an error and does not count in Applies().
    if (!plan || plan->digest != Checksum(*plan)) return core::Err(core::Error("bad plan text"));
    calls.push_back("apply " + plan->operation);
    // This comes after the log entry, so an apply that is refused here still counts in Applies():
    // the counter tells how often a whole plan reached the backend, not how often it succeeded.
    if (fail_apply) return core::Err(core::Error("库存已更新，请重新预览"));
    return std::string(R"({"done":true})");
  }
  int Applies() const {
    int n = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test. The comparison
    // adds 1 for "apply open" and 0 for "preview open".
    for (const auto& c : calls) n += c.rfind("apply ", 0) == 0;
    return n;
  }
};

// A bare member without surrounding braces, to be spliced into a params object. Its capabilities
// are empty, so a message that carries it comes from a client that cannot ask the user.
constexpr std::string_view kModernMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";
// The same member from a client that can show a form; this is the one difference that turns an
// apply into a question.
constexpr std::string_view kModernMetaElicit =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{"form":{}}}})";

// Builds the legacy handshake. caps is pasted in as raw JSON, so it must be a complete object,
// while version is put between quotes here.
std::string Init(std::string_view version, std::string_view caps = "{}") {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
         std::string(version) + R"(","capabilities":)" + std::string(caps) +
         R"(,"clientInfo":{"name":"t","version":"1"}}})";
}

// GoogleTest builds a new fixture for each test, so no handshake, open question or logged call
// carries over. Tests that need other options or a second client make their own Session beside
// this one.
class McpTest : public ::testing::Test {
 protected:
  // Sends one line; every answer must be one line of valid JSON.
  std::vector<json::value> Send(std::string_view line) {
    std::vector<json::value> out;
    for (const std::string& msg : session_.OnLine(line)) {
      // On stdio a newline ends a message, so one inside an answer would cut it into two broken
      // lines.
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
      boost::system::error_code ec;
      json::value v = json::parse(msg, ec);
      EXPECT_FALSE(ec) << msg;
      out.push_back(std::move(v));
    }
    return out;
  }
  // For messages that must get exactly one answer. ASSERT macros cannot be used in a function that
  // returns a value, so a missing answer is recorded as a failure and a null value returned; the
  // caller's next pointer lookup then throws instead of indexing an empty vector.
  json::value One(std::string_view line) {
    auto answers = Send(line);
    EXPECT_EQ(answers.size(), 1u) << line;
    return answers.empty() ? json::value() : answers[0];
  }
  // A plan as a preview tool returns it, in the given session mode.
  json::value PreviewPlan(std::string_view meta = "") {
    // The raw text leaves the params object open, so that the _meta member can be added before the
    // brace that closes it. The plan sets the count of item 7 to 3, and later tests rely on that
    // quantity.
    std::string params = R"({"name":"preview_adjust","arguments":{"id":7,"input":{"mode":"set","quantity":3}})";
    if (!meta.empty()) params += "," + std::string(meta);
    params += "}";
    json::value r = One(R"({"jsonrpc":"2.0","id":"p","method":"tools/call","params":)" + params +
                        "}");
    // at_pointer throws when the member is missing, so a failed preview ends the test here and not
    // later with a confusing plan.
    return r.at_pointer("/result/structuredContent/plan");
  }
  // extra lands inside params, after the closed arguments object, so it has to start with its own
  // comma, as in "," + meta.
  static std::string ApplyCall(std::string_view id, const json::value& plan,
                               std::string_view extra = "") {
    return R"({"jsonrpc":"2.0","id":")" + std::string(id) +
           R"(","method":"tools/call","params":{"name":"apply_plan","arguments":{"plan":)" +
           json::serialize(plan) + "}" + std::string(extra) + "}}";
  }

  // Declared before the session because members are built in this order and the session's
  // constructor takes both. Changes a test makes to backend_ later, such as fail_apply, reach the
  // session.
  FakeBackend backend_;
  Options options_;
  Session session_{backend_, options_};
};

// Single messages: what comes back, checked at JSON pointers ("" for no answer at all).
TEST_F(McpTest, MessageTable) {
  // Each expectation pairs a JSON pointer with JSON text, so a string needs its own inner quotes:
  // "\"nr\"" is a string, "0" a number. The word <absent> is no JSON and stands for a member that
  // must not exist.
  struct Case {
    const char* name;
    std::string setup;  // sent first, answers ignored ("" for none)
    std::string line;
    std::vector<std::pair<std::string, std::string>> expect;  // pointer -> JSON value
  };
  // The handshake for rows about an established legacy session. Rows in the current revision need
  // no setup, because each of their messages brings its version and capabilities in _meta.
  const std::string legacy = Init("2025-11-25");
  const std::string meta(kModernMeta);
  const std::vector<Case> cases = {
      {"parse error", "", "{\"jsonrpc\":", {{"/error/code", "-32700"}, {"/id", "null"}}},
      {"binary garbage", "", "\xff\xfe\x01garbage", {{"/error/code", "-32700"}}},
      {"invalid UTF-8 inside a string", "", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xc3\x28\"}",
       {{"/error/code", "-32700"}}},
      {"batch", "", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", {{"/error/code", "-32600"}}},
      {"not an object", "", "42", {{"/error/code", "-32600"}}},
      {"wrong jsonrpc", "", R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
       {{"/error/code", "-32600"}, {"/id", "5"}}},
      {"null id", "", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       {{"/error/code", "-32600"}, {"/id", "null"}}},
      {"fractional id", "", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       {{"/error/code", "-32600"}}},
      {"method not a string", "", R"({"jsonrpc":"2.0","id":1,"method":3})",
       {{"/error/code", "-32600"}}},
      {"params not an object", legacy, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[1]})",
       {{"/error/code", "-32602"}}},
      {"ping before the handshake", "", R"({"jsonrpc":"2.0","id":"9","method":"ping"})",
       {{"/result", "{}"}, {"/id", "\"9\""}}},
      {"call before the handshake", "", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
       {{"/error/code", "-32600"}}},
      {"initialize echoes a known version", "", Init("2025-06-18"),
       {{"/result/protocolVersion", "\"2025-06-18\""}, {"/result/capabilities/tools", "{}"}}},
      {"initialize answers an unknown version with ours", "", Init("2024-11-05"),
       {{"/result/protocolVersion", "\"2025-11-25\""}, {"/result/serverInfo/name", "\"nr\""}}},
      {"initialize without a version", "",
       R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})",
       {{"/error/code", "-32602"},
        {"/error/message", "\"Unsupported protocol version\""},
        {"/error/data/supported/0", "\"2026-07-28\""}}},
      {"unknown method", legacy, R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})",
       {{"/error/code", "-32601"}}},
      {"notification", legacy, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
      {"answer to nothing asked", legacy, R"({"jsonrpc":"2.0","id":"x","result":{}})", {}},
      {"legacy list has no resultType", legacy, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
       {{"/result/tools/0/name", "\"guide\""}, {"/result/resultType", "<absent>"}}},
      {"discover", "",
       R"({"jsonrpc":"2.0","id":"d","method":"server/discover","params":{)" + meta + "}}",
       {{"/result/resultType", "\"complete\""},
        {"/result/supportedVersions/0", "\"2026-07-28\""},
        {"/result/supportedVersions/1", "\"2025-11-25\""},
        {"/result/_meta/io.modelcontextprotocol~1serverInfo/name", "\"nr\""},
        {"/result/ttlMs", "0"},
        {"/result/cacheScope", "\"private\""}}},
      {"discover without _meta", legacy, R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})",
       {{"/error/code", "-32601"}}},
      {"modern list", "", R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" + meta + "}}",
       {{"/result/resultType", "\"complete\""}, {"/result/tools/16/name", "\"apply_plan\""}}},
      {"modern unknown version", "",
       R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{)"
       R"("io.modelcontextprotocol/protocolVersion":"2099-01-01",)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
       {{"/error/code", "-32022"}, {"/error/data/requested", "\"2099-01-01\""}}},
      {"modern without capabilities", "",
       R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{)"
       R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       {{"/error/code", "-32602"}}},
      {"modern ping is gone", "", R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{)" + meta + "}}",
       {{"/error/code", "-32601"}}},
      {"bad cursor", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"abc"}})",
       {{"/error/code", "-32602"}}},
      {"unknown tool", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"delete_all"}})",
       {{"/error/code", "-32602"}, {"/error/message", "\"Unknown tool: delete_all\""}}},
      {"bad arguments, 2025-06-18: protocol error", Init("2025-06-18"),
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"preview_open","arguments":{"id":0}}})",
       {{"/error/code", "-32602"}}},
      {"bad arguments, 2025-11-25: tool error", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"preview_open","arguments":{"id":"7"}}})",
       {{"/result/isError", "true"}}},
      {"unknown argument, current revision", "",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stats","arguments":{"search":"x"},)" +
           meta + "}}",
       {{"/result/isError", "true"}, {"/result/resultType", "\"complete\""}}},
      {"missing required argument", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"preview_restock","arguments":{}}})",
       {{"/result/isError", "true"}}},
      {"query", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status"}})",
       {{"/result/isError", "false"}, {"/result/structuredContent/ok", "true"}}},
      {"list answers are wrapped", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"accessories","arguments":{"search":"m3"}}})",
       {{"/result/structuredContent/items/0/id", "1"}}},
      {"2025-03-26 knows no structured content", Init("2025-03-26"),
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status"}})",
       {{"/result/structuredContent", "<absent>"}, {"/result/content/0/text", "\"{\\\"ok\\\":true}\""}}},
      {"2025-03-26 tools carry no output schema", Init("2025-03-26"),
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
       {{"/result/tools/0/outputSchema", "<absent>"},
        {"/result/tools/0/annotations/title", "\"Read the Norrin guide\""}}},
      {"guide resource", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"norrin://guide/SKILL.md"}})",
       {{"/result/contents/0/mimeType", "\"text/markdown\""},
        {"/result/contents/0/text", "\"# Guide\\nUse previews.\\n\""}}},
      {"unknown resource", legacy,
       R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
       {{"/error/code", "-32002"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pair for each row, so that the handshake of one row cannot make the next one pass and
    // the rows can be put in any order.
    FakeBackend backend;
    Session session(backend, Options{});
    if (!c.setup.empty()) session.OnLine(c.setup);
    auto answers = session.OnLine(c.line);
    // An empty list means silence is the right answer, as for notifications and for replies to a
    // question that was not asked.
    if (c.expect.empty()) {
      EXPECT_TRUE(answers.empty()) << (answers.empty() ? "" : answers[0]);
      continue;
    }
    // ASSERT leaves the whole test, so the rows after a failing one do not run; the trace above
    // names the row that stopped it.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].find('\n'), std::string::npos);
    json::value v = json::parse(answers[0]);
    EXPECT_EQ(v.at("jsonrpc"), "2.0");
    for (const auto& [pointer, want] : c.expect) {
      boost::system::error_code ec;
      // find_pointer gives null for a missing member where at_pointer would throw, and the absent
      // case needs that. In a pointer ~1 stands for a slash, so
      // io.modelcontextprotocol~1serverInfo looks up the single key
      // io.modelcontextprotocol/serverInfo.
      const json::value* got = v.find_pointer(pointer, ec);
      if (want == "<absent>") {
        EXPECT_EQ(got, nullptr) << pointer << " in " << answers[0];
      } else {
        ASSERT_NE(got, nullptr) << pointer << " in " << answers[0];
        // Compared as JSON values and not as text, so member order and spacing do not matter but
        // types do: an id sent as the string "9" fails if it comes back as the number 9.
        EXPECT_EQ(*got, json::parse(want)) << pointer << " in " << answers[0];
      }
    }
  }
}

// Walks the full tools/list answer, so a new row in the tool table is checked here without being
// named. The preview_ prefix and the name apply_plan decide which extra rules hold for a tool.
TEST_F(McpTest, EveryToolHasStrictSchemasAndHonestAnnotations) {
  Send(Init("2025-11-25"));
  json::value r = One(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const json::array& tools = r.at_pointer("/result/tools").as_array();
  // Eight reading tools, eight previews and apply_plan. A new tool changes this number, and one
  // placed before apply_plan also moves the index 16 that the message table looks up.
  ASSERT_EQ(tools.size(), 17u);
  for (const auto& t : tools) {
    const std::string name(t.at("name").as_string());
    SCOPED_TRACE(name);
    EXPECT_FALSE(t.at("title").as_string().empty());
    EXPECT_GT(t.at("description").as_string().size(), 40u);
    EXPECT_EQ(t.at_pointer("/inputSchema/type"), "object");
    // With this a client can tell that a misspelt argument is wrong before it sends it; the
    // message table checks that the session refuses one too, with a search given to stats.
    EXPECT_EQ(t.at_pointer("/inputSchema/additionalProperties"), false);
    EXPECT_EQ(t.at_pointer("/outputSchema/type"), "object");
    const bool writes = name == "apply_plan";
    EXPECT_EQ(t.at_pointer("/annotations/readOnlyHint"), !writes);
    EXPECT_EQ(t.at_pointer("/annotations/openWorldHint"), false);
    if (name.rfind("preview_", 0) == 0) {
      // The pointer names position 0, so the order in which the schema writer lists the required
      // members matters: plan first, then summary.
      EXPECT_EQ(t.at_pointer("/outputSchema/required/0"), "plan");
    }
  }
}

// Follows one purchase through the session: the input is rewritten to canonical JSON, the backend
// gets that text, and both the plan body and the two summaries are made from it.
TEST_F(McpTest, PreviewCarriesThePlanCanonicalInputAndBothLanguages) {
  Send(Init("2025-11-25"));
  json::value r = One(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"preview_purchase",)"
      R"("arguments":{"input":{"spec_id":3,"quantity":2,"unit_price":10.50}}}})");
  // 10.50 as any client's parser writes it back, so the digest survives the round trip.
  EXPECT_EQ(backend_.last_input, R"({"spec_id":3,"quantity":2,"unit_price":10.5})");
  const json::value& plan = r.at_pointer("/result/structuredContent/plan");
  EXPECT_EQ(plan.at("operation"), "purchase");
  // The body comes back as a JSON object with a real number in it, not as a string holding JSON,
  // even though the plan structure keeps it as text.
  EXPECT_EQ(plan.at_pointer("/body/unit_price"), 10.5);
  // Pins the whole sentence: quantity 2, spec_id 3 and unit_price 10.5 from the body fill the
  // three gaps, and the price part appears because a price was given.
  EXPECT_EQ(r.at_pointer("/result/structuredContent/summary/en"),
            "Record a purchase of 2 spools for filament spec #3 at 10.5 each");
  EXPECT_EQ(r.at_pointer("/result/structuredContent/summary/zh"),
            "为耗材规格 #3 记一笔采购：2 卷，单价 10.5");
}

// The handshake offers no capabilities and confirmation is not required by the options, so nobody
// can be asked and nobody has to be: the plan goes to the backend during the same call.
TEST_F(McpTest, WithoutElicitationApplyGoesStraightThroughNrApply) {
  Send(Init("2025-11-25"));
  json::value plan = PreviewPlan();
  json::value r = One(ApplyCall("a", plan));
  EXPECT_EQ(r.at_pointer("/result/isError"), false);
  EXPECT_EQ(r.at_pointer("/result/structuredContent/applied"), true);
  EXPECT_EQ(r.at_pointer("/result/structuredContent/result/done"), true);
  EXPECT_EQ(backend_.Applies(), 1);

  // Whatever nr's apply refuses comes back as a tool error with its message.
  backend_.fail_apply = true;
  // The very same plan under a new request id. The session hands it on again, and it is the
  // backend's refusal that the client gets to see.
  r = One(ApplyCall("b", plan));
  EXPECT_EQ(r.at_pointer("/result/isError"), true);
  EXPECT_EQ(r.at_pointer("/result/content/0/text"), "库存已更新，请重新预览");
}

// With confirmation required and a client that cannot ask, the apply has to be refused in both
// eras. The second line goes over the same session as the first: its own _meta makes it a
// current-revision message, despite the legacy handshake.
TEST_F(McpTest, RequireConfirmationRefusesWithoutTheCapability) {
  FakeBackend backend;
  Session session(backend, Options{true, ""});
  session.OnLine(Init("2025-11-25"));
  auto preview = session.OnLine(
      R"({"jsonrpc":"2.0","id":"p","method":"tools/call","params":{"name":"preview_open","arguments":{"id":7}}})");
  json::value plan = json::parse(preview.at(0)).at_pointer("/result/structuredContent/plan");
  for (const std::string& line :
       {ApplyCall("a", plan), ApplyCall("m", plan, "," + std::string(kModernMeta))}) {
    auto out = session.OnLine(line);
    ASSERT_EQ(out.size(), 1u);
    json::value r = json::parse(out[0]);
    // The refusal is a tool result marked as an error, not a JSON-RPC error, so its text is in the
    // content that the calling model reads.
    EXPECT_EQ(r.at_pointer("/result/isError"), true);
    EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(kMsgConfirmationRequired));
  }
  EXPECT_EQ(backend.Applies(), 0);
}

// The client here can be asked, so an answer holding a tool error and not an elicitation request
// shows that the plan was checked before any question went out.
TEST_F(McpTest, EditedOrMalformedPlansAreRefusedBeforeAnyoneIsAsked) {
  Send(Init("2025-11-25", R"({"elicitation":{}})"));
  json::value plan = PreviewPlan();
  json::value edited = plan;
  // The quantity goes from 3 to 30 while the digest stays as it was, so the recomputed checksum no
  // longer matches.
  edited.at_pointer("/body/quantity") = 30;
  json::value extra = plan;
  // This one fails a step earlier: decoding stops at the unknown member, and the message names it
  // instead of speaking of a mismatch.
  extra.as_object()["note"] = "x";
  struct Case {
    const char* name;
    json::value plan;
    std::string message;
  } cases[] = {
      {"edited body", edited, std::string(kMsgPlanMismatch)},
      {"unknown member", extra, "JSON 含未知字段 \"note\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value r = One(ApplyCall("a", c.plan));
    EXPECT_EQ(r.at_pointer("/result/isError"), true);
    EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(c.message));
  }
  EXPECT_EQ(backend_.Applies(), 0);
}

// Legacy clients with elicitation: our request during the open call, and only accept + true
// applies.
TEST_F(McpTest, LegacyElicitationAnswers) {
  // The table varies only the client's reply. The row with the text "true" is there because a
  // string must not be taken for the boolean, and the client error stands for a client that
  // offered the capability but could not show the form.
  struct Case {
    const char* name;
    std::string answer;  // the result or error member of the client's reply
    bool applied;
  } cases[] = {
      {"accept with yes", R"("result":{"action":"accept","content":{"apply":true}})", true},
      {"accept with no", R"("result":{"action":"accept","content":{"apply":false}})", false},
      {"accept without content", R"("result":{"action":"accept"})", false},
      {"accept with a text yes", R"("result":{"action":"accept","content":{"apply":"true"}})",
       false},
      {"decline", R"("result":{"action":"decline"})", false},
      {"cancel", R"("result":{"action":"cancel"})", false},
      {"client error", R"("error":{"code":-1,"message":"no UI"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    Session session(backend, Options{});
    session.OnLine(Init("2025-11-25", R"({"elicitation":{"form":{}}})"));
    auto preview = session.OnLine(
        R"({"jsonrpc":"2.0","id":"p","method":"tools/call","params":{"name":"preview_open","arguments":{"id":7}}})");
    json::value plan = json::parse(preview.at(0)).at_pointer("/result/structuredContent/plan");
    // No tool result comes yet. The call stays open, and the one message sent out is a request
    // from the server to the client, with an id of its own.
    auto asked = session.OnLine(ApplyCall("call-1", plan));
    ASSERT_EQ(asked.size(), 1u);
    json::value req = json::parse(asked[0]);
    EXPECT_EQ(req.at("method"), "elicitation/create");
    EXPECT_EQ(req.at_pointer("/params/mode"), "form");
    EXPECT_EQ(req.at_pointer("/params/requestedSchema/properties/apply/type"), "boolean");
    EXPECT_NE(std::string(req.at_pointer("/params/message").as_string())
                  .find("Open one unopened spool of filament spec #7"),
              std::string::npos);
    // Nothing may reach the backend while the question is open.
    EXPECT_EQ(backend.Applies(), 0);

    // An answer for another request changes nothing and gets no reply.
    EXPECT_TRUE(session
                    .OnLine(R"({"jsonrpc":"2.0","id":"nr-confirm-99","result":{"action":"accept","content":{"apply":true}}})")
                    .empty());
    EXPECT_EQ(backend.Applies(), 0);

    // The reply uses the id exactly as the request gave it, serialized again, so the test holds
    // for a string as well as for a number.
    auto done = session.OnLine(R"({"jsonrpc":"2.0","id":)" + json::serialize(req.at("id")) +
                               "," + c.answer + "}");
    ASSERT_EQ(done.size(), 1u);
    json::value r = json::parse(done[0]);
    // The answer to the question closes the original tool call, so it carries the id of that call
    // and not the id of the elicitation request.
    EXPECT_EQ(r.at("id"), "call-1");
    EXPECT_EQ(r.at_pointer("/result/isError"), !c.applied);
    EXPECT_EQ(backend.Applies(), c.applied ? 1 : 0);
    // A decline, a cancel and an unclear yes all give the same text. The client error is left out
    // of this check and has to show only as a tool error.
    if (!c.applied && c.answer.find("error") == std::string::npos) {
      EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(kMsgDeclined));
    }
    // The question is answered once: the same answer again does nothing.
    EXPECT_TRUE(session.OnLine(R"({"jsonrpc":"2.0","id":)" + json::serialize(req.at("id")) + "," +
                               c.answer + "}")
                    .empty());
    EXPECT_EQ(backend.Applies(), c.applied ? 1 : 0);
  }
}

// Two sessions, since a revision is fixed by its handshake: the fixture's session for the question
// that gets cancelled, and a second one for the revision without elicitation.
TEST_F(McpTest, LegacyElicitationOfOlderRevisionsAndCancelledCalls) {
  // 2025-06-18 asks without a mode; 2025-03-26 had no elicitation, so it applies as nr apply.
  Send(Init("2025-06-18", R"({"elicitation":{}})"));
  json::value plan = PreviewPlan();
  auto asked = Send(ApplyCall("c1", plan));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("method"), "elicitation/create");
  // The member must be missing altogether, not null or empty, as this revision has no such field.
  EXPECT_EQ(asked[0].as_object().at("params").as_object().count("mode"), 0u);
  // The client gives up on the call: its question is dropped, a late yes applies nothing.
  EXPECT_TRUE(Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1"}})")
                  .empty());
  EXPECT_TRUE(Send(R"({"jsonrpc":"2.0","id":)" + json::serialize(asked[0].at("id")) +
                   R"(,"result":{"action":"accept","content":{"apply":true}}})")
                  .empty());
  EXPECT_EQ(backend_.Applies(), 0);

  FakeBackend backend;
  Session old(backend, Options{});
  // The capability is offered on purpose: the negotiated revision has to win over it, or the
  // client would get a request its protocol does not know.
  old.OnLine(Init("2025-03-26", R"({"elicitation":{}})"));
  auto preview = old.OnLine(
      R"({"jsonrpc":"2.0","id":"p","method":"tools/call","params":{"name":"preview_open","arguments":{"id":7}}})");
  // Copied into p, because the parsed document is a temporary that is gone at the end of this
  // statement.
  json::value p = json::parse(preview.at(0)).at_pointer("/result/content/0/text");
  // 2025-03-26 has the plan only as text: the summary lines, then the JSON.
  std::string text(p.as_string());
  // Takes the first brace as the start of the JSON. That works because the summary of an opened
  // spool contains none; a summary with a user's text in it could break this cut.
  json::value structured = json::parse(text.substr(text.find('{')));
  auto out = old.OnLine(ApplyCall("c2", structured.at("plan")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::parse(out[0]).at_pointer("/result/isError"), false);
  EXPECT_EQ(backend.Applies(), 1);
}

// The current revision: an input-required result with a sealed state, then the retry with the
// user's answer.
TEST_F(McpTest, ModernInputRequiredAndTheSealedState) {
  // No handshake is sent in this test. The capabilities travel with each message, so the preview,
  // the first apply and each retry all have to repeat them.
  const std::string meta(kModernMetaElicit);
  json::value plan = PreviewPlan(meta);
  ASSERT_TRUE(plan.is_object());
  // Unlike the legacy flow, the call a1 ends here with a result. What ties the later answer to
  // this question is the state, which the client has to send back.
  json::value first = One(ApplyCall("a1", plan, "," + meta));
  EXPECT_EQ(first.at_pointer("/result/resultType"), "input_required");
  EXPECT_EQ(first.at_pointer("/result/inputRequests/confirm/method"), "elicitation/create");
  EXPECT_EQ(first.at_pointer("/result/inputRequests/confirm/params/requestedSchema/required/0"),
            "apply");
  const std::string state(first.at_pointer("/result/requestState").as_string());
  EXPECT_EQ(backend_.Applies(), 0);

  // Sends the complete call again under a new id, with the plan, the state and the answer. The
  // answer is filed under "confirm", the same key the server used in inputRequests.
  auto retry = [&](const std::string& id, const json::value& p, const std::string& st,
                   const std::string& answer) {
    std::string extra = "," + meta + R"(,"requestState":)" + json::serialize(json::value(st)) +
                        R"(,"inputResponses":{"confirm":)" + answer + "}";
    return One(ApplyCall(id, p, extra));
  };
  const std::string yes = R"({"action":"accept","content":{"apply":true}})";

  std::string forged = state;
  // Replaces the last character with one that is certain to differ: an A becomes B, anything else
  // becomes A.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  // Another valid plan: the state was sealed for other arguments.
  Plan other = *DecodePlan(json::serialize(plan));
  other.key = "ZZZZZZZZZZZZZZZZZZZZZZZZZZ";
  // Without a new digest this plan would be refused as edited, and the test would not reach the
  // check of the state.
  other.digest = Checksum(other);
  json::value other_plan = json::parse(EncodePlan(other));
  struct Case {
    const char* name;
    std::string state;
    json::value plan;
    std::string answer;
    std::string message;
  } refused[] = {
      {"forged state", forged, plan, yes, std::string(kMsgBadState)},
      {"no state", "", plan, yes, std::string(kMsgBadState)},
      {"state of another plan", state, other_plan, yes, std::string(kMsgBadState)},
  };
  // None of these attempts may use up the real state, although the last one presents it with a
  // yes: the decline below still has to find it unused.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    json::value r = retry("r", c.plan, c.state, c.answer);
    EXPECT_EQ(r.at_pointer("/result/isError"), true);
    EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(c.message));
  }
  EXPECT_EQ(backend_.Applies(), 0);

  // The right state and plan with a no. The text shows that the state was accepted and the answer
  // read, as a bad state would give a different message.
  json::value declined = retry("r1", plan, state, R"({"action":"decline"})");
  EXPECT_EQ(declined.at_pointer("/result/content/0/text"), json::value(kMsgDeclined));
  EXPECT_EQ(backend_.Applies(), 0);
  // That state has been presented: it never counts again, not even with a yes.
  json::value replayed = retry("r2", plan, state, yes);
  EXPECT_EQ(replayed.at_pointer("/result/content/0/text"), json::value(kMsgBadState));
  EXPECT_EQ(backend_.Applies(), 0);

  // A fresh question, and the yes applies once.
  json::value again = One(ApplyCall("a2", plan, "," + meta));
  const std::string state2(again.at_pointer("/result/requestState").as_string());
  json::value applied = retry("r3", plan, state2, yes);
  EXPECT_EQ(applied.at_pointer("/result/resultType"), "complete");
  EXPECT_EQ(applied.at_pointer("/result/structuredContent/applied"), true);
  EXPECT_EQ(backend_.Applies(), 1);

  // A state sealed by another process (another secret) is refused too.
  FakeBackend backend;
  Session other_session(backend, Options{false, "another secret"});
  // This session has not seen state2, so its refusal cannot come from a record of used states, and
  // the plan itself is valid. Only the differing secret is left as the reason.
  auto out = other_session.OnLine(ApplyCall("x", plan, "," + meta + R"(,"requestState":)" +
                                                   json::serialize(json::value(state2)) +
                                                   R"(,"inputResponses":{"confirm":)" + yes + "}"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::parse(out[0]).at_pointer("/result/content/0/text"), json::value(kMsgBadState));
  EXPECT_EQ(backend.Applies(), 0);
}

// The stdio loop over pipes: lines in, one line per answer out, an over-long message answered
// and skipped, the end of input ends the server.
TEST(McpServe, LinesLimitsAndEndOfInput) {
  // The test writes into in[1] and Serve reads in[0]; Serve writes into out[1] and the test reads
  // out[0].
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::string input = Init("2025-11-25") + "\n";
  // Longer than the limit by 11 characters before its newline. The rest of such a line has to be
  // skipped up to that newline, or the tail would be read as a message of its own.
  input += std::string(kMaxMessage + 10, ' ') + "x\n";
  input += "\r\n";
  // The carriage return before the newline must not spoil the message, and the line above, holding
  // nothing else, must get no answer. So five lines go in and four answers are due.
  input += R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\r\n";
  input += R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";  // no newline before EOF
  // A pipe holds a limited amount, and this input is longer than a message may be. Written before
  // Serve runs, it could fill the pipe and block for good, so it is written alongside.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      // write may take only a part of the data, so the loop goes on from the point it reached.
      ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(in[1]);
  });
  std::string output;
  // Drains the answers while Serve runs, so that a full pipe cannot block it. The string is
  // touched by this thread alone until the join.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  });
  FakeBackend backend;
  // A duplicate of standard error, so that the test can close the descriptor it gave to Serve
  // without closing its own error output.
  int err = ::dup(2);
  EXPECT_EQ(Serve(backend, Options{}, in[0], out[1], err), 0);
  ::close(err);
  ::close(out[1]);
  // The write end of the output pipe had to be closed before these joins: the reader's loop ends
  // at end of input, which does not come while that end is open.
  writer.join();
  reader.join();
  ::close(in[0]);
  ::close(out[0]);

  std::vector<json::value> answers;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t nl = output.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "every answer ends its line";
    answers.push_back(json::parse(output.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  // Only the first 400 characters are printed on failure, since the tool list is long.
  ASSERT_EQ(answers.size(), 4u) << output.substr(0, 400);
  EXPECT_EQ(answers[0].at_pointer("/result/protocolVersion"), "2025-11-25");
  // The refusal of the over-long line stands second, between the handshake and the ping, so
  // answers keep the order of the lines and the session goes on after it.
  EXPECT_EQ(answers[1].at_pointer("/error/code"), -32600);
  EXPECT_EQ(answers[2].at("id"), 2);
  EXPECT_EQ(answers[3].at("id"), 3);
}

TEST(McpConfig, EveryFormNamesThisNrAndItsConfigurationFolder) {
  // The space in the program's path and the apostrophe in the folder are there to test the
  // quoting, which JSON, TOML and the shell each do differently.
  const std::string text = ConfigText("/opt/my tools/nr", "/home/u/it's", true);
  // The two JSON forms parse, and carry the path, arguments and environment.
  std::vector<json::value> blocks;
  // Finds blocks whose outer braces stand alone at the start of a line. Inner braces are indented
  // or share their line, so they do not end a block early.
  size_t pos = 0;
  while ((pos = text.find("\n{\n", pos)) != std::string::npos) {
    size_t end = text.find("\n}\n", pos);
    // Starts at the opening brace, one past the found newline, and runs through the closing brace
    // and its newline, which the parser accepts as trailing space.
    blocks.push_back(json::parse(text.substr(pos + 1, end - pos + 2)));
    pos = end;
  }
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].at_pointer("/mcpServers/norrin/command"), "/opt/my tools/nr");
  EXPECT_EQ(blocks[0].at_pointer("/mcpServers/norrin/args/1"), "--require-confirmation");
  EXPECT_EQ(blocks[0].at_pointer("/mcpServers/norrin/env/XDG_CONFIG_HOME"), "/home/u/it's");
  EXPECT_EQ(blocks[1].at_pointer("/servers/norrin/type"), "stdio");
  EXPECT_EQ(blocks[1].at_pointer("/servers/norrin/env/XDG_CONFIG_HOME"), "/home/u/it's");
  EXPECT_NE(text.find("[mcp_servers.norrin]\ncommand = \"/opt/my tools/nr\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("env = { XDG_CONFIG_HOME = \"/home/u/it's\" }"), std::string::npos);
  // The shell has no escape inside single quotes, so it's has to be written as 'it'\''s': close
  // the quote, add an escaped one, open it again.
  EXPECT_NE(text.find("claude mcp add norrin -e 'XDG_CONFIG_HOME=/home/u/it'\\''s' -- "
                      "'/opt/my tools/nr' mcp --require-confirmation\n"),
            std::string::npos)
      << text;

  // Without a configuration folder set, no env at all.
  const std::string plain = ConfigText("/usr/local/bin/nr", "", false);
  // The command line below also shows that a path without special characters stays unquoted and
  // that false leaves the confirmation flag out.
  EXPECT_EQ(plain.find("XDG_CONFIG_HOME"), std::string::npos);
  EXPECT_NE(plain.find("claude mcp add norrin -- /usr/local/bin/nr mcp\n"), std::string::npos);
}

}  // namespace
}  // namespace norrin::nr::mcp
