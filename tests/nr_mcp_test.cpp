// nr mcp against the real server in desktop mode: both eras' handshakes, every tool's schemas
// checked by a JSON Schema validator, each query, preview and apply with the user's answer in the
// client (accepted, declined, cancelled), without the capability, with --require-confirmation,
// and a hostile session that keeps being served. Every byte on standard output must be a
// one-line JSON-RPC message.
#include <algorithm>
#include <poll.h>

#include <boost/json.hpp>

#include "nr_e2e.h"

namespace norrin::testing {
namespace {

namespace json = boost::json;

// The server gives this same text in two cases below: when a member of the plan's body was edited,
// and when an untouched plan is applied after the desktop server was restarted.
constexpr std::string_view kMismatch = "预览被修改或目标不一致，请重新预览";
// Expected when a plan is applied a second time, since its own first run has moved the stock on
// from the previewed state.
constexpr std::string_view kStale = "库存已更新，请重新预览";
// One text covers a decline, a cancel and an accept whose apply is false, so the table below uses
// it for all three.
constexpr std::string_view kDeclined =
    "用户未同意这次提交，未做任何更改。The user did not approve this change; nothing was changed.";

// One nr mcp process with pipes on all three standard streams.
class McpProcess {
 public:
  // Standard error is drained on its own thread for the whole life of the child. Otherwise a child
  // that logs a lot could fill that pipe and block while the test waits on standard output.
  McpProcess(const std::map<std::string, std::string>& env, std::vector<std::string> args) {
    const Child child = Spawn(NrBin(), args, env);
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    // fd is captured by value because child is a local that is gone once the constructor returns.
    err_reader_ = std::thread([this, fd = child.err] {
      err_ = Drain(fd);
      ::close(fd);
    });
  }
  ~McpProcess() {
    // Must come before the join: the reader thread ends only when the child's standard error
    // reaches its end, which ending the child brings about. A thread still joinable at destruction
    // would terminate the test program.
    Close();
    if (err_reader_.joinable()) err_reader_.join();
    if (out_ >= 0) ::close(out_);
  }

  // Messages are framed by newlines, so line itself must not contain one.
  void Send(const std::string& line) { Write(line + "\n"); }
  // Sends bytes as they are, without a newline, so tests can send broken or cut messages. The loop
  // is needed because write may take only part of a large buffer, such as the message of over 10
  // MiB below.
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // The next message on standard output; null when none came.
  json::value Read() {
    // The buffer is searched before polling because one read can bring several messages. What
    // follows the newline stays in buf_ for the next call.
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        boost::system::error_code ec;
        // Parsing with an error code turns bad output into a test failure instead of an exception.
        // v is then null, which is why is_object is checked before the member is looked up.
        json::value v = json::parse(line, ec);
        EXPECT_FALSE(ec) << "not one JSON message: " << line.substr(0, 300);
        EXPECT_TRUE(v.is_object() && v.at("jsonrpc") == "2.0") << line.substr(0, 300);
        return v;
      }
      pollfd p{out_, POLLIN, 0};
      // The 30 seconds count anew for each chunk, not for the whole message.
      if (::poll(&p, 1, 30000) <= 0) {
        ADD_FAILURE() << "no answer; stderr: " << err_;
        return nullptr;
      }
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      // The server closed its output. An unfinished line stays in buf_, where Close reports it as
      // unread.
      if (n <= 0) return nullptr;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Returns whatever message comes next without matching ids. After apply_plan that may be a
  // question from the server rather than the answer, so callers check the method or id.
  json::value Call(const std::string& line) {
    Send(line);
    return Read();
  }
  // Closes standard input: the server ends, and nothing more may arrive on its output.
  int Close() {
    // A repeated call returns the stored status. The destructor relies on this when a test has
    // already closed the process itself.
    if (pid_ <= 0) return exit_;
    ::close(in_);
    // Output is read to its end before waiting, so a child blocked on a full pipe can still finish
    // and exit.
    std::string rest = Drain(out_);
    EXPECT_EQ(buf_ + rest, "") << "unread output at exit";
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by a signal is reported as a shell does, for example 128 + 9 = 137 for SIGKILL, so it
    // cannot pass for the exit status 0 the tests expect.
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int exit_ = -1;
  std::string buf_;
  std::string err_;
  std::thread err_reader_;
};

// caps is inserted as raw JSON and must be the text of a whole object, such as {}. version is
// inserted as a string and gets its quotes here.
std::string Initialize(std::string_view version, std::string_view caps) {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
         std::string(version) + R"(","capabilities":)" + std::string(caps) +
         R"(,"clientInfo":{"name":"e2e","version":"1"}}})";
}

// extra lands inside params, right after the arguments, so it must start with a comma, as in "," +
// kModernMeta. id and name are not escaped and must not contain quotes or backslashes.
std::string ToolCall(const std::string& id, const std::string& name, const json::value& args,
                     const std::string& extra = "") {
  return R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"tools/call","params":{"name":")" +
         name + R"(","arguments":)" + json::serialize(args) + extra + "}}";
}

// A bare member of params, with no comma before it. It carries the protocol version and the
// capabilities in the request itself, so calls that include it work without an initialize
// handshake.
const std::string kModernMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{"form":{}}}})";

// Gives each test its own paired desktop server with one accessory, ten in stock, and one filament
// spec of two spools. Tests drive nr mcp through Start and check the outcome with Quantity, which
// asks the server directly instead of believing the tool's reply.
class NrMcp : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_ = std::make_unique<Desk>();
    // A fatal assertion in a helper leaves only that helper, so setup has to stop here by itself.
    if (HasFatalFailure()) return;
    desk_->Pair();
    // The name, size and quantity matter to the tests: the search "m3x10" has to find "M3 × 10",
    // and the expected stock values count down from 10.
    auto item = desk_->Api("POST", "/accessories",
                           R"({"category":"螺丝与紧固件","name":"内六角螺丝","spec_size":"M3 × 10",)"
                           R"("unit":"颗","quantity":10,"low_stock_threshold":2})");
    item_ = item.at("created_item_id").as_int64();
    desk_->Api("POST", "/specs",
               R"({"brand":"Acme","material":"PLA","color_name":"大红","color_hex":"#D02020",)"
               R"("color_family":"红色","quantity":2,"unit_price":10.5})");
  }
  // Each call launches a separate process with a fresh session, while all of them share the
  // fixture's server and its stock.
  std::unique_ptr<McpProcess> Start(std::vector<std::string> args = {"mcp"}) {
    return std::make_unique<McpProcess>(desk_->Env(), std::move(args));
  }
  int64_t Quantity() {
    const json::value snapshot = desk_->Api("GET", "/accessories/snapshot");
    for (const auto& it : snapshot.at("items").as_array()) {
      if (it.at("id").as_int64() == item_) return it.at("quantity").as_int64();
    }
    // The item is not in the snapshot.
    return -1;
  }
  json::value AdjustArgs(int64_t delta) {
    return {{"id", item_}, {"input", {{"mode", "delta"}, {"delta", delta}}}};
  }

  std::unique_ptr<Desk> desk_;
  int64_t item_ = 0;
};

TEST_F(NrMcp, HandshakesToolsAndQueries) {
  auto mcp = Start();
  json::value init = mcp->Call(Initialize("2025-11-25", "{}"));
  EXPECT_EQ(init.at_pointer("/result/protocolVersion"), "2025-11-25");
  EXPECT_FALSE(init.at_pointer("/result/instructions").as_string().empty());
  // A notification gets no answer, hence Send and not Call. If the server did answer, that message
  // would be read as the reply to server/discover and fail the checks there.
  mcp->Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // The request names the newer revision in its own _meta although the session was opened with the
  // older handshake, so both are served side by side.
  json::value discover = mcp->Call(R"({"jsonrpc":"2.0","id":"d","method":"server/discover","params":{)" +
                                   kModernMeta + "}}");
  EXPECT_EQ(discover.at_pointer("/result/resultType"), "complete");
  EXPECT_EQ(discover.at_pointer("/result/supportedVersions/0"), "2026-07-28");

  json::value list = mcp->Call(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const json::array& tools = list.at_pointer("/result/tools").as_array();
  // Adding or removing a tool means changing this count.
  ASSERT_EQ(tools.size(), 17u);

  // Each query (and the guide) against the real server; their structured results and the
  // arguments used go to the schema check below.
  json::object arguments, results;
  // The names also serve as keys of arguments and results, so a second query of the same tool
  // would overwrite the first one's entry.
  const std::vector<std::pair<std::string, json::value>> queries = {
      {"status", json::object{}},
      {"filaments", {{"search", "pla 红"}}},
      {"accessories", {{"search", "m3x10"}}},
      {"catalog", {{"search", "Bambu PLA"}}},
      {"purchases", json::object{}},
      {"stats", json::object{}},
      {"backup", json::object{}},
      {"guide", json::object{}},
  };
  int n = 0;
  for (const auto& [name, args] : queries) {
    SCOPED_TRACE(name);
    json::value r = mcp->Call(ToolCall("q" + std::to_string(n++), name, args));
    ASSERT_EQ(r.at_pointer("/result/isError"), false) << json::serialize(r).substr(0, 300);
    arguments[name] = args;
    results[name] = r.at_pointer("/result/structuredContent");
  }
  EXPECT_EQ(results["filaments"].at_pointer("/specs/0/color_name"), "大红");
  EXPECT_EQ(results["accessories"].at_pointer("/items/0/id"), item_);
  EXPECT_FALSE(results["catalog"].at("colors").as_array().empty());
  EXPECT_EQ(results["stats"].at("in_stock_spools"), 2);
  EXPECT_EQ(results["backup"].at("schema_version"), 4);
  // The backup must hold the very spec the search returned, equal in every member, so the two
  // outputs cannot drift apart in shape or value.
  const json::array& backed_up = results["backup"].at("specs").as_array();
  EXPECT_NE(std::find(backed_up.begin(), backed_up.end(), results["filaments"].at_pointer("/specs/0")),
            backed_up.end());
  const std::string guide = ReadFileText(BinDir() + "/norrin/SKILL.md");
  EXPECT_EQ(results["guide"].at("skill"), json::value(guide));

  json::value read = mcp->Call(
      R"({"jsonrpc":"2.0","id":"r","method":"resources/read","params":{"uri":"norrin://guide/SKILL.md"}})");
  EXPECT_EQ(read.at_pointer("/result/contents/0/mimeType"), "text/markdown");
  EXPECT_EQ(read.at_pointer("/result/contents/0/text"), json::value(guide));

  // A preview's arguments and result fit their schemas too.
  json::value preview = mcp->Call(ToolCall("p", "preview_adjust", AdjustArgs(-1)));
  arguments["preview_adjust"] = AdjustArgs(-1);
  results["preview_adjust"] = preview.at_pointer("/result/structuredContent");

  const std::string file = desk_->dir().File("session.json");
  // The checker receives the tool list with its schemas, plus the arguments and results keyed by
  // tool name, and reports a mismatch through its exit status.
  WriteFile(file, json::serialize(json::object{
                      {"tools", tools}, {"arguments", arguments}, {"results", results}}));
  auto check = RunProgram(NORRIN_PYTHON,
                          {std::string(NORRIN_SOURCE_DIR) + "/tests/mcp_schema_check.py", file},
                          desk_->Env(), nullptr);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(mcp->Close(), 0);
  EXPECT_EQ(Quantity(), 10) << "queries and previews change nothing";
}

// Preview, then apply_plan in a legacy session: the user's answer in the client decides.
TEST_F(NrMcp, ApplyWithTheUsersAnswer) {
  // The cases share one server, so every applied one lowers the stock by 2. The three applied here
  // take it from 10 to 4, and further cases have to leave enough for their own change.
  struct Case {
    const char* name;
    // Sent with initialize, this decides whether the server may put a question to the client.
    std::string capabilities;
    bool require_confirmation;
    std::string answer;  // the client's reply to the question ("" when none must come)
    bool applied;
    std::string message;  // of the refusal
  } cases[] = {
      {"accepted", R"({"elicitation":{"form":{}}})", false,
       R"("result":{"action":"accept","content":{"apply":true}})", true, ""},
      {"accepted with no", R"({"elicitation":{}})", false,
       R"("result":{"action":"accept","content":{"apply":false}})", false, std::string(kDeclined)},
      {"declined", R"({"elicitation":{"form":{}}})", false, R"("result":{"action":"decline"})",
       false, std::string(kDeclined)},
      {"cancelled", R"({"elicitation":{"form":{}}})", true, R"("result":{"action":"cancel"})",
       false, std::string(kDeclined)},
      {"no capability: as nr apply", "{}", false, "", true, ""},
      {"no capability, --require-confirmation", "{}", true, "", false,
       "nr mcp 以 --require-confirmation 运行，而此客户端无法请用户确认，未做任何更改。nr mcp runs "
       "with --require-confirmation and this client cannot ask the user to confirm; nothing was "
       "changed."},
      {"accepted, --require-confirmation", R"({"elicitation":{"form":{}}})", true,
       R"("result":{"action":"accept","content":{"apply":true}})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = Quantity();
    std::vector<std::string> args{"mcp"};
    if (c.require_confirmation) args.push_back("--require-confirmation");
    auto mcp = Start(args);
    mcp->Call(Initialize("2025-11-25", c.capabilities));
    json::value preview = mcp->Call(ToolCall("p", "preview_adjust", AdjustArgs(-2)));
    ASSERT_EQ(preview.at_pointer("/result/isError"), false) << json::serialize(preview);
    // The plan is handed back exactly as received, since an edited one is refused.
    const json::value plan = preview.at_pointer("/result/structuredContent/plan");
    EXPECT_EQ(preview.at_pointer("/result/structuredContent/summary/en"),
              json::value("Change the stock of accessory #" + std::to_string(item_) + " by -2"));

    json::value r = mcp->Call(ToolCall("a", "apply_plan", {{"plan", plan}}));
    if (!c.answer.empty()) {
      ASSERT_EQ(r.at("method"), "elicitation/create") << json::serialize(r);
      EXPECT_EQ(Quantity(), before) << "nothing before the answer";
      // The reply must repeat the id the server chose for its question; serializing it works for a
      // number and a string alike. The message read next is then the delayed answer to call "a".
      r = mcp->Call(R"({"jsonrpc":"2.0","id":)" + json::serialize(r.at("id")) + "," + c.answer +
                    "}");
    }
    EXPECT_EQ(r.at("id"), "a");
    // A refusal arrives as a tool result marked isError, not as a JSON-RPC error.
    EXPECT_EQ(r.at_pointer("/result/isError"), !c.applied) << json::serialize(r);
    EXPECT_EQ(Quantity(), c.applied ? before - 2 : before);
    if (!c.applied) {
      EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(c.message));
    } else {
      EXPECT_EQ(r.at_pointer("/result/structuredContent/applied"), true);
      // The same plan again goes through nr apply's checks: the stock has moved on.
      json::value again = mcp->Call(ToolCall("b", "apply_plan", {{"plan", plan}}));
      // The second attempt may be refused at once or only after another question. Both are
      // accepted here, and even a yes must end in the stale refusal.
      if (again.as_object().contains("method")) {
        again = mcp->Call(R"({"jsonrpc":"2.0","id":)" + json::serialize(again.at("id")) +
                          R"(,"result":{"action":"accept","content":{"apply":true}}})");
      }
      EXPECT_EQ(again.at_pointer("/result/content/0/text"), json::value(kStale));
      EXPECT_EQ(Quantity(), before - 2);
    }
    EXPECT_EQ(mcp->Close(), 0);
  }
}

// The current revision: an input-required result, then the retry with the answer and the
// sealed state; the state counts once.
TEST_F(NrMcp, ModernConfirmationRoundTrip) {
  // There is no initialize in this test: every request carries kModernMeta instead.
  auto mcp = Start();
  json::value preview =
      mcp->Call(ToolCall("p", "preview_adjust", AdjustArgs(-3), "," + kModernMeta));
  EXPECT_EQ(preview.at_pointer("/result/resultType"), "complete");
  const json::value plan = preview.at_pointer("/result/structuredContent/plan");
  const json::value args{{"plan", plan}};
  json::value asked = mcp->Call(ToolCall("a1", "apply_plan", args, "," + kModernMeta));
  // Here the question is itself the result of call a1, which is finished by it. The answer travels
  // in a new call with its own id, a2.
  ASSERT_EQ(asked.at_pointer("/result/resultType"), "input_required") << json::serialize(asked);
  const std::string state(asked.at_pointer("/result/requestState").as_string());
  EXPECT_EQ(Quantity(), 10);

  // The key confirm names the question being answered. The leading comma lets the text be appended
  // to the other params members.
  const std::string yes = R"(,"inputResponses":{"confirm":{"action":"accept","content":{"apply":true}}})";
  const std::string with_state =
      "," + kModernMeta + R"(,"requestState":)" + json::serialize(json::value(state)) + yes;
  json::value done = mcp->Call(ToolCall("a2", "apply_plan", args, with_state));
  EXPECT_EQ(done.at_pointer("/result/isError"), false) << json::serialize(done);
  EXPECT_EQ(Quantity(), 7);
  // Identical to a2 but for the id. If the state counted twice, the stock would drop from 7 to 4.
  json::value replay = mcp->Call(ToolCall("a3", "apply_plan", args, with_state));
  EXPECT_EQ(replay.at_pointer("/result/isError"), true);
  EXPECT_EQ(Quantity(), 7);
  EXPECT_EQ(mcp->Close(), 0);
}

// Garbage, limits and faults in one session: each gets its error, and the next message is served.
TEST_F(NrMcp, HostileSessionKeepsServing) {
  auto mcp = Start();
  const struct {
    const char* name;
    // Each row brings its own newline. The garbage row states its length, 4 bytes + 7 letters +
    // newline = 12, because its leading zero byte would otherwise end the string. The oversized
    // row is one byte above 10 MiB.
    std::string bytes;
    int code;  // of the JSON-RPC error
  } table[] = {
      {"parse error", "{\"jsonrpc\":\n", -32700},
      {"binary garbage", std::string("\x00\xff\xfe\x80garbage\n", 12), -32700},
      {"over 10 MiB", std::string((10u << 20) + 1, '[') + "\n", -32600},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])" "\n", -32600},
      {"call before the handshake", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n",
       -32600},
      {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"sampling/createMessage","params":{)" +
                             kModernMeta + "}}\n",
       -32601},
      {"unknown tool", ToolCall("1", "delete_everything", json::object{}, "," + kModernMeta) + "\n",
       -32602},
      {"unsupported version",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"1999-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})"
       "\n",
       -32022},
  };
  // The rows run before any handshake, which the row about an early call depends on. Rows meant to
  // fail for a later reason carry kModernMeta to get past that check.
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    mcp->Write(c.bytes);
    json::value r = mcp->Read();
    EXPECT_EQ(r.at_pointer("/error/code"), c.code) << json::serialize(r).substr(0, 200);
    // The ping also shows that each bad message got exactly one error, as a second one would be
    // read here in place of the ping's answer.
    json::value ping = mcp->Call(R"({"jsonrpc":"2.0","id":"alive","method":"ping"})");
    EXPECT_EQ(ping.at("result"), json::object{});
  }

  // No capability is declared, so apply_plan goes straight to its checks without asking the user.
  mcp->Call(Initialize("2025-11-25", "{}"));
  json::value preview = mcp->Call(ToolCall("p", "preview_adjust", AdjustArgs(-1)));
  json::value plan = preview.at_pointer("/result/structuredContent/plan");
  // A plan the agent edited, and one with a member of its own.
  json::value edited = plan;
  // Only the amount changes, from -1 to -9, while the rest of the plan stays as previewed.
  edited.at_pointer("/body/delta") = -9;
  json::value extended = plan;
  extended.as_object()["approved"] = true;
  for (const auto& [bad, message] :
       std::vector<std::pair<json::value, std::string>>{{edited, std::string(kMismatch)},
                                                        {extended, "JSON 含未知字段 \"approved\""}}) {
    json::value r = mcp->Call(ToolCall("x", "apply_plan", {{"plan", bad}}));
    EXPECT_EQ(r.at_pointer("/result/isError"), true);
    EXPECT_EQ(r.at_pointer("/result/content/0/text"), json::value(message));
  }
  EXPECT_EQ(Quantity(), 10);

  // The server goes away between preview and apply, then comes back on a new port.
  desk_->Kill();
  json::value gone = mcp->Call(ToolCall("g", "apply_plan", {{"plan", plan}}));
  EXPECT_EQ(gone.at_pointer("/result/isError"), true);
  // The searched words say that a commit is unconfirmed. They must not appear here, because with
  // the server gone the outcome is certain: no change was made.
  EXPECT_EQ(std::string(gone.at_pointer("/result/content/0/text").as_string()).find("提交未确认"),
            std::string::npos)
      << "nothing was sent";
  desk_->Start("off");
  // The same nr mcp process reaches the restarted server, yet the unedited plan is refused: a
  // preview does not outlive the server run it was made against.
  json::value back = mcp->Call(ToolCall("h", "apply_plan", {{"plan", plan}}));
  EXPECT_EQ(back.at_pointer("/result/content/0/text"), json::value(kMismatch));
  EXPECT_EQ(Quantity(), 10);

  // Standard input closes in the middle of a message: the server ends without answering it.
  mcp->Write(R"({"jsonrpc":"2.0","id":"cut","method":"tools/call","params":{"name":"apply_pl)");
  // Close also checks that the cut message, which never got its newline, produced no output.
  EXPECT_EQ(mcp->Close(), 0);
  EXPECT_EQ(Quantity(), 10);
}

}  // namespace
}  // namespace norrin::testing
