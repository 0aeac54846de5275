/*
 * Checks the runtime information and the LAN switch at two levels. The service tests run the real
 * service on an in-memory settings store and a manager that is never started, so no port is bound.
 * The handler tests send requests through a router, the handler and the forwarder to a fake
 * service, and look at the status, the envelope and what reached the service.
 */
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <map>

#include "app/server_manager.h"
#include "db/settings.h"
#include "support/api.h"

namespace norrin::app {
namespace {

// Settings store in a map. Setting fail makes writes return an error before anything is stored.
class FakeSettings final : public db::SettingsRepository {
 public:
  core::Result<std::string> Get(const core::Context&, const std::string& key) override {
    // The map's operator[] adds a missing key with an empty value, so a read alone makes values
    // non-empty.
    return values[key];
  }
  core::Status Set(const core::Context&, const std::string& key,
                   const std::string& value) override {
    if (fail) return core::Err(core::Error("保存配置(" + key + ")失败: disk I/O error"));
    values[key] = value;
    return core::Ok();
  }
  std::map<std::string, std::string> values;
  bool fail = false;
};

// The port in addr differs from default_port on purpose for the assertions: a manager that was not
// started reports default_port, so 18123 is expected and not 8080.
Config MakeConfig(const std::string& mode, const std::string& db_path) {
  Config cfg;
  cfg.runtime_mode = mode;
  cfg.addr = ":8080";
  cfg.default_port = 18123;
  cfg.db_path = db_path;
  cfg.http_mode = "test";
  return cfg;
}

TEST(RuntimeInfoJson, KeysInOrderAndNullList) {
  RuntimeInfo info{"desktop", false, 8080, "http://127.0.0.1:8080", std::nullopt, "data"};
  // Compares the whole text, so a reordered, renamed or added key fails here.
  EXPECT_EQ(core::ToJson(info),
            R"({"runtime_mode":"desktop","lan_access_enabled":false,"port":8080,)"
            R"("local_url":"http://127.0.0.1:8080","lan_urls":null,"data_dir":"data"})");
  info.lan_urls = std::vector<std::string>{"http://192.168.1.2:8080"};
  EXPECT_NE(core::ToJson(info).find(R"("lan_urls":["http://192.168.1.2:8080"])"),
            std::string::npos);
}

// Covers a relative and an absolute directory, a bare name, a file in the root and a doubled
// slash.
TEST(DataDirOf, Table) {
  struct Case {
    std::string path, want;
  } cases[] = {{"data/norrin.db", "data"},
               {"/data/norrin.db", "/data"},
               {"norrin.db", "."},
               {"/norrin.db", "/"},
               {"/opt/x//data/norrin.db", "/opt/x/data"}};
  for (const auto& c : cases) EXPECT_EQ(DataDirOf(c.path), c.want) << c.path;
}

TEST(RuntimeService, DockerInfoAndRefusal) {
  FakeSettings settings;
  // A null handler is enough, since nothing is served without Start.
  ServerManager manager(MakeConfig("docker", "/data/norrin.db"), nullptr);
  runtimeService svc(MakeConfig("docker", "/data/norrin.db"), settings, manager,
                     [] { return std::vector<std::string>{"192.168.1.5"}; });

  // Asks for the state already reported, off, and is still refused: the mode check comes before
  // the write and before the manager is asked.
  auto res = svc.SetLanAccess(core::Context::Background(), false);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(core::kErrDockerLanSwitch));
  EXPECT_TRUE(settings.values.empty()) << "docker mode stores nothing";

  RuntimeInfo info = svc.GetRuntimeInfo(core::Context::Background());
  EXPECT_EQ(info.runtime_mode, "docker");
  EXPECT_FALSE(info.lan_urls) << "no LAN list in docker mode";
  EXPECT_EQ(info.data_dir, "/data");
  EXPECT_EQ(info.local_url, "http://127.0.0.1:18123");
}

// Covers both outcomes of the settings write. Asking for the current state starts no worker thread
// in the manager, so the first half has nothing to wait for.
TEST(RuntimeService, DesktopStoresFlagAndFailsWithoutSwitching) {
  FakeSettings settings;
  Config cfg = MakeConfig("desktop", "data/norrin.db");
  ServerManager manager(cfg, nullptr);
  runtimeService svc(cfg, settings, manager, [] { return std::vector<std::string>{}; });

  // Off while off: stored, no switch, the answer is the current info.
  auto off = svc.SetLanAccess(core::Context::Background(), false);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_EQ(settings.values[kLanAccessKey], "0");
  EXPECT_FALSE(off->lan_access_enabled);
  EXPECT_EQ(off->port, 18123);
  EXPECT_EQ(off->data_dir, "data");

  // With writes failing, the service returns before it reaches the manager, and the store's
  // message arrives without a prefix.
  settings.fail = true;
  auto failed = svc.SetLanAccess(core::Context::Background(), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "保存配置(lan_access_enabled)失败: disk I/O error");
  EXPECT_FALSE(manager.CurrentState().lan_enabled);
}

// A runtime service whose answers the handler tests choose.
class FakeRuntime final : public RuntimeService {
 public:
  RuntimeInfo GetRuntimeInfo(const core::Context&) override { return info; }
  core::Result<RuntimeInfo> SetLanAccess(const core::Context&, bool enabled) override {
    // Recorded before the error check, so calls also shows requests that are answered with an
    // error.
    calls.push_back(enabled);
    if (error) return core::Err(*error);
    // Changes a copy, so info stays as the test set it.
    RuntimeInfo out = info;
    out.lan_access_enabled = enabled;
    return out;
  }
  RuntimeInfo info{"desktop", false, 8080, "http://127.0.0.1:8080", std::nullopt, "data"};
  std::optional<core::Error> error;
  std::vector<bool> calls;
};

// Wires the fake behind the real forwarder and handler, under the paths the main router uses. The
// route lambdas capture this, so a fixture must stay where it was built.
struct HandlerFixture {
  FakeRuntime fake;
  lazyRuntimeService lazy;
  RuntimeHandler handler{lazy};
  http::Router router;
  HandlerFixture() {
    // Must be set before the first request, because the forwarder dereferences inner without a
    // check.
    lazy.inner = &fake;
    auto g = router.MakeGroup("/api/v1");
    g.GET("/system/runtime", [this](http::Request& r) { return handler.GetInfo(r); });
    g.PUT("/system/lan-access", [this](http::Request& r) { return handler.SetLanAccess(r); });
  }
};

// Separates bodies that decode, where a missing key means false, from those that are refused.
// Numbers and strings are not converted: 1 and "yes" both give 400.
TEST(RuntimeHandler, SetLanAccessBodies) {
  struct Case {
    const char* body;
    int status;
    std::optional<bool> passed;  // what reached the service; nullopt: not called
  } cases[] = {
      {R"({"enabled":true})", 200, true},
      {R"({"enabled":false})", 200, false},
      {"{}", 200, false},                           // an empty object switches off
      {R"({"other":1})", 200, false},               // unknown keys ignored, missing key is false
      {"", 400, std::nullopt},                      // nothing to decode
      {"{", 400, std::nullopt},                     // malformed
      {R"({"enabled":"yes"})", 400, std::nullopt},  // wrong JSON type
      {R"({"enabled":1})", 400, std::nullopt},
      {"[true]", 400, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps calls from adding up, so exactly one entry is expected
    // after a success.
    HandlerFixture f;
    auto res = testing::Call(f.router, "PUT", "/api/v1/system/lan-access", c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    if (c.passed) {
      ASSERT_EQ(f.fake.calls.size(), 1u) << c.body;
      EXPECT_EQ(f.fake.calls[0], *c.passed) << c.body;
      EXPECT_EQ(res.Code(), 0);
      EXPECT_EQ(res.Data().at("lan_access_enabled").as_bool(), *c.passed);
    } else {
      // A refused body must end in the handler; nothing may reach the service, or a bad request
      // could switch LAN access.
      EXPECT_TRUE(f.fake.calls.empty()) << c.body;
      EXPECT_EQ(res.Code(), 40001);
      EXPECT_EQ(res.Message(), "请提供有效的开关状态 enabled");
      EXPECT_FALSE(res.HasData());
    }
  }
}

// The docker refusal is recognised by its error value and becomes 409 with code 40901, while an
// error with only a message becomes 500 with 50001.
TEST(RuntimeHandler, ServiceErrorsAreMapped) {
  struct Case {
    core::Error err;
    int status;
    int64_t code;
  } cases[] = {
      {core::Error(core::kErrDockerLanSwitch), 409, 40901},
      {core::Error("保存配置(lan_access_enabled)失败: disk I/O error"), 500, 50001},
  };
  for (const auto& c : cases) {
    HandlerFixture f;
    f.fake.error = c.err;
    auto res = testing::Call(f.router, "PUT", "/api/v1/system/lan-access", R"({"enabled":true})");
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Code(), c.code);
    // The service's message reaches the client unchanged in both cases.
    EXPECT_EQ(res.Message(), c.err.message());
    EXPECT_FALSE(res.HasData());
  }
}

// Reading has no error path in the handler, so the response is a success built from the fake's
// info, including the null LAN list.
TEST(RuntimeHandler, GetInfoAlwaysAnswers) {
  HandlerFixture f;
  auto res = testing::Call(f.router, "GET", "/api/v1/system/runtime");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Code(), 0);
  EXPECT_EQ(res.Data().at("port").as_int64(), 8080);
  EXPECT_TRUE(res.Data().at("lan_urls").is_null());
}

}  // namespace
}  // namespace norrin::app
