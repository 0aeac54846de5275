/*
 * Runs the middlewares without a server: a Request is filled in by hand and passed through with a
 * handler whose body is "passed", so that body proves the request got through and anything else
 * shows it was stopped. The guards, the modes and the log are driven by tables of cases, with
 * failures labelled by the case's values. The mode and the default logger are process-wide, so the
 * tests that change them put them back at the end.
 */
#include "http/middleware.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace norrin::http {
namespace {

// The body doubles as the marker the tests look for, and its six characters are the size expected
// in the debug log line.
Response Passed(Request&) { return Response{200, {}, "passed", {}}; }

// Sets no target, so Host comes from the headers given here; the absolute-form test builds its own
// Request for that reason.
Response Through(const Middleware& mw, std::string method, std::string path, Headers headers) {
  Request req;
  req.method = std::move(method);
  req.path = std::move(path);
  req.headers = std::move(headers);
  return mw(req, Passed);
}

// Runs each host through three guards: one with no extra names, one with a list and one with "*".
TEST(HostGuard, AcceptsLocalNamesAndTheConfiguredOnes) {
  struct Case {
    const char* host;
    bool ok;
    bool ok_when_listed;  // with APP_ALLOWED_HOSTS = "Inventory.example.com,other.example"
  };
  // The refused hosts probe the edges of each rule. "localhost.evil.example" and
  // "evil.lan.example" carry a good name in the wrong place, ".local" is a zone without a name,
  // and "nas:" and "nas:80:80" have a broken port.
  const Case cases[] = {
      {"127.0.0.1:8080", true, true},
      {"127.0.0.1", true, true},
      {"192.168.1.5:18080", true, true},
      {"[::1]:8080", true, true},
      {"[fe80::1]:80", true, true},
      {"localhost:8080", true, true},
      {"LOCALHOST", true, true},
      {"localhost.", true, true},
      {"nas", true, true},  // a single label: a compose service, a router-given name
      {"nas:8080", true, true},
      {"norrin_app:8080", true, true},
      {"printer.local", true, true},
      {"nas.lan:8080", true, true},
      {"box.home.arpa", true, true},
      {"NAS.Internal", true, true},
      {"nas.lan.", true, true},
      {"inventory.example.com", false, true},
      {"inventory.example.com:443", false, true},
      {"evil.example", false, false},
      {"evil.example:8080", false, false},
      {"localhost.evil.example", false, false},
      {"lan", true, true},
      {"evil.lan.example", false, false},
      {"127.0.0.1.nip.io", false, false},
      {".local", false, false},
      {"::1", false, false},
      {"[::1", false, false},
      {"[evil]:80", false, false},
      {"nas:", false, false},
      {"nas:80:80", false, false},
      {"a b", false, false},
  };
  const Middleware strict = HostGuard({});
  const Middleware listed = HostGuard({"Inventory.example.com", "other.example"});
  const Middleware all = HostGuard({"*"});
  // Compared as a whole, so a change to the code, the wording or the field order of the envelope
  // has to be made here too.
  const std::string refused =
      R"({"code":40301,"message":"请使用本机或局域网地址访问；如需通过其他域名访问，请将该域名加入环境变量 APP_ALLOWED_HOSTS（逗号分隔）"})";
  for (const Case& c : cases) {
    Response res = Through(strict, "GET", "/", {{"Host", c.host}});
    if (c.ok) {
      EXPECT_EQ(res.body, "passed") << c.host;
    } else {
      EXPECT_EQ(res.status, 403) << c.host;
      EXPECT_EQ(res.body, refused) << c.host;
    }
    // Compares two booleans, so it fails both when a listed name is refused and when an unlisted
    // one gets in.
    EXPECT_EQ(Through(listed, "GET", "/", {{"Host", c.host}}).body == "passed", c.ok_when_listed)
        << c.host;
    // Expected for every case, the malformed ones included, because "*" is honoured before the
    // name is parsed.
    EXPECT_EQ(Through(all, "GET", "/", {{"Host", c.host}}).body, "passed") << c.host;
  }
  EXPECT_EQ(Through(strict, "POST", "/api/v1/specs", {}).body, "passed");  // no Host at all
}

// An absolute-form target names the host itself and the Host header is then ignored, for both
// guards alike (the AI channel's locality check reads it the same way).
TEST(HostGuard, AbsoluteFormTargetNamesTheHost) {
  struct Case {
    const char* method;
    const char* target;
    Headers headers;
    bool ok;
  };
  // The first four cases turn on the host guard, with no Origin and a method the origin guard lets
  // by. The POST cases add an Origin: the first matches the target's host though the Host header
  // differs, the second is stopped by the origin guard, and the third by the host guard, since the
  // target names evil.example.
  const Case cases[] = {
      {"GET", "http://evil.example/api/v1/health", {{"Host", "127.0.0.1:18080"}}, false},
      {"GET", "HTTP://user@evil.example:80/x?y", {{"Host", "127.0.0.1"}}, false},
      {"GET", "http://127.0.0.1:18080/api/v1/health", {{"Host", "evil.example"}}, true},
      {"GET", "http:///api/v1/health", {{"Host", "evil.example"}}, false},  // no authority: Host
      {"POST", "http://127.0.0.1:18080/api/v1/specs",
       {{"Host", "evil.example"}, {"Origin", "http://127.0.0.1:18080"}}, true},
      {"POST", "http://127.0.0.1:18080/api/v1/specs",
       {{"Host", "127.0.0.1:18080"}, {"Origin", "http://evil.example"}}, false},
      {"POST", "http://evil.example/api/v1/specs",
       {{"Host", "127.0.0.1:18080"}, {"Origin", "http://127.0.0.1:18080"}}, false},
  };
  const Middleware host = HostGuard({});
  const Middleware origin = OriginGuard("");
  for (const Case& c : cases) {
    Request req;
    req.method = c.method;
    req.target = c.target;
    // The same for each case, since neither guard looks at the path; only the target and headers
    // vary.
    req.path = "/api/v1/specs";
    req.headers = c.headers;
    // Chains the guards as nested handlers, host outside and origin inside, so "passed" means both
    // agreed.
    const bool passed = host(req, [&](Request& r) { return origin(r, Passed); }).body == "passed";
    EXPECT_EQ(passed, c.ok) << c.method << " " << c.target;
  }
}

TEST(OriginGuard, RefusesForeignChangingRequests) {
  struct Case {
    const char* allow_origin;
    const char* method;
    Headers headers;
    bool ok;
  };
  // Cases with an empty allow_origin rest on the comparison with Host alone. The port counts, so
  // 9090 against 8080 is refused, while "LocalHost" against "localhost" passes because case does
  // not. An empty Sec-Fetch-Site is refused although a missing one would pass.
  const Case cases[] = {
      {"", "POST", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, true},
      {"", "DELETE", {{"Host", "127.0.0.1:8080"}, {"Origin", "https://127.0.0.1:8080"}}, true},
      {"", "PUT", {{"Host", "LocalHost:8080"}, {"Origin", "http://localhost:8080"}}, true},
      {"", "POST", {{"Host", "127.0.0.1:8080"}}, true},  // no Origin: scripts and the CLI
      {"", "GET", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, true},
      {"", "OPTIONS", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, true},
      {"", "POST", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, false},
      {"", "PATCH", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:9090"}}, false},
      {"", "DELETE", {{"Host", "127.0.0.1:8080"}, {"Origin", "null"}}, false},
      {"", "PUT", {{"Origin", "http://127.0.0.1:8080"}}, false},  // nothing to compare with
      {"", "POST", {{"Host", "127.0.0.1:8080"}, {"Origin", "ftp://127.0.0.1:8080"}}, false},
      {"http://nas.lan:3000",
       "POST",
       {{"Host", "nas.lan:8080"}, {"Origin", "http://nas.lan:3000"}},
       true},
      {"http://nas.lan:3000",
       "POST",
       {{"Host", "nas.lan:8080"}, {"Origin", "http://evil.example"}},
       false},
      {"*", "DELETE", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, true},
      // A browser's own word on where the request comes from wins over Origin and Host, so a
      // proxy that rewrites Host does not break the web client.
      {"",
       "POST",
       {{"Host", "norrin:8080"},
        {"Origin", "https://inv.example"},
        {"Sec-Fetch-Site", "same-origin"}},
       true},
      {"", "POST", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "none"}}, true},
      {"",
       "POST",
       {{"Host", "127.0.0.1:8080"},
        {"Origin", "http://127.0.0.1:8080"},
        {"Sec-Fetch-Site", "same-site"}},
       false},
      {"", "PUT", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {"", "DELETE", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", ""}}, false},
      {"", "GET", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"*", "POST", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, true},
  };
  for (const Case& c : cases) {
    // The guard is built anew for each case because allow_origin is fixed when it is made.
    Response res = Through(OriginGuard(c.allow_origin), c.method, "/api/v1/specs", c.headers);
    if (c.ok) {
      EXPECT_EQ(res.body, "passed") << c.allow_origin << " " << c.method;
    } else {
      EXPECT_EQ(res.status, 403) << c.allow_origin << " " << c.method;
      EXPECT_EQ(res.body, R"({"code":40301,"message":"已拒绝来自其他网页的修改请求"})");
    }
  }
}

TEST(Recovery, TurnsExceptionsInto500) {
  const Middleware mw = Recovery();
  Request req;
  req.method = "GET";
  req.path = "/boom";
  // The int is not a std::exception, so it reaches the catch-all branch, while the runtime_error
  // takes the typed one; both must give the same answer.
  for (const Handler& h : {Handler([](Request&) -> Response { throw std::runtime_error("x"); }),
                           Handler([](Request&) -> Response { throw 42; })}) {
    Response res = mw(req, h);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, R"({"code":50001,"message":"服务器内部错误"})");
  }
  // A handler that does not throw must come back unchanged.
  EXPECT_EQ(mw(req, Passed).body, "passed");
}

TEST(Mode, ValidatesTheThreeModes) {
  for (const char* ok : {"debug", "release", "test"}) {
    EXPECT_TRUE(ValidateMode(ok).has_value()) << ok;
  }
  // "Debug" shows that modes are case-sensitive, and the empty string that there is no silent
  // default.
  for (const char* bad : {"", "Debug", "prod"}) {
    auto st = ValidateMode(bad);
    ASSERT_FALSE(st.has_value()) << bad;
    const std::string& msg = st.error().message();
    // Searched with its quotes, since the message also lists the accepted modes without them and a
    // bare match could come from that list.
    EXPECT_NE(msg.find(std::string("\"") + bad + "\""), std::string::npos) << msg;
    for (const char* name : {"debug", "release", "test"}) {
      EXPECT_NE(msg.find(name), std::string::npos) << msg;
    }
  }
  ASSERT_TRUE(SetMode("test").has_value());
  EXPECT_EQ(Mode(), "test");
  // A refused mode must not disturb the one in force, hence the second look at Mode.
  EXPECT_FALSE(SetMode("loud").has_value());
  EXPECT_EQ(Mode(), "test");
  // Back to the default, because later tests in the same process share the mode.
  ASSERT_TRUE(SetMode("release").has_value());
  EXPECT_EQ(Mode(), "release");
}

// Captures the log in a string by swapping spdlog's default logger, then checks the text written
// for each mode.
TEST(RequestLog, OneLinePerRequestByMode) {
  std::ostringstream out;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));
  // Message text only; a timestamp or level would add digits and words that the searches below
  // could hit by chance.
  spdlog::set_pattern("%v");
  struct Case {
    const char* mode;
    std::vector<std::string> want;  // parts of the one line; empty = no line
  };
  const Case cases[] = {
      {"release", {"200", "10.0.0.7", "GET /api/v1/specs"}},
      {"debug", {"200", "10.0.0.7", "GET /api/v1/specs?q=1", "6 bytes"}},
      {"test", {}},
  };
  // A client that went away while its request ran is logged as such, never as a server fault.
  {
    ASSERT_TRUE(SetMode("release").has_value());
    out.str("");
    Request req;
    req.method = "GET";
    req.path = "/api/v1/specs";
    // Cancelled before the call, so the context is already done when the middleware picks the
    // status, and the handler's 500 is logged as 499.
    req.ctx->Cancel();
    RequestLog()(req, [](Request&) { return Response{500, {}, "", {}}; });
    EXPECT_NE(out.str().find("499"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("500"), std::string::npos) << out.str();
  }
  for (const Case& c : cases) {
    ASSERT_TRUE(SetMode(c.mode).has_value());
    // Cleared after SetMode, not before: switching to debug logs a line of its own, which would
    // make the count below two.
    out.str("");
    Request req;
    req.method = "GET";
    req.path = "/api/v1/specs";
    req.query = "q=1";
    req.remote_addr = "10.0.0.7";
    RequestLog()(req, Passed);
    const std::string logged = out.str();
    if (c.want.empty()) {
      EXPECT_EQ(logged, "") << c.mode;
      continue;
    }
    // Each log line ends in one newline, so counting them counts the lines.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << c.mode << ": " << logged;
    for (const std::string& part : c.want) {
      EXPECT_NE(logged.find(part), std::string::npos) << c.mode << ": " << logged;
    }
  }
  ASSERT_TRUE(SetMode("release").has_value());
  spdlog::set_default_logger(previous);
}

}  // namespace
}  // namespace norrin::http
