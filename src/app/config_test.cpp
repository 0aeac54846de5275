/*
 * Checks the configuration rules against a made-up system held in memory, so results do not depend
 * on the machine's environment or files. A FakeSystem is filled in, its Probe() goes to
 * detectRuntimeModeWith or loadWith, and the returned value is compared. The port, database path
 * and path cleaning functions take plain arguments and need no probe. The table tests print the
 * row's name or input on failure, which identifies the row.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace norrin::app {
namespace {

// A made-up system: environment, existing files and readable files.
struct FakeSystem {
  std::map<std::string, std::string> env;
  std::set<std::string> files;
  // Independent of files: a path listed here can be read, yet exists() reports it only when files
  // holds it too.
  std::map<std::string, std::string> readable;
  // Lies outside the temporary root, so the default database path is expected beside it, under
  // /opt/norrin/data.
  std::string exe = "/opt/norrin/server";

  // The lambdas capture this, so the FakeSystem must outlive the probe. They look the maps up at
  // call time and see later changes, whereas exe and cwd are copied here.
  SystemProbe Probe() const {
    SystemProbe p;
    p.env = [this](const std::string& k) {
      auto it = env.find(k);
      // An unset variable reads as an empty string, which is what SystemProbe::env promises.
      return it == env.end() ? std::string() : it->second;
    };
    p.exists = [this](const std::string& f) { return files.count(f) > 0; };
    p.read_file = [this](const std::string& f) -> std::optional<std::string> {
      auto it = readable.find(f);
      if (it == readable.end()) return std::nullopt;
      return it->second;
    };
    p.exe_path = exe;
    p.cwd = "/home/u";
    return p;
  }
};

// The fallback 1234 appears in none of the inputs, so a result of 1234 can only mean the port was
// refused. The rows 1 and 65535 sit on the ends of the range, 0 and 65536 just outside.
// "[::1]:7000" shows that the last colon counts, and ":80x" that trailing text rejects the whole
// port instead of giving 80.
TEST(ParsePortFromAddr, Table) {
  struct Case {
    std::string addr;
    int want;
  } cases[] = {
      {":8080", 8080},
      {"0.0.0.0:9000", 9000},
      {"localhost", 1234},
      {":0", 1234},
      {":70000", 1234},
      {"abc", 1234},
      {"127.0.0.1:9000", 9000},
      {":", 1234},
      {"", 1234},
      {":65535", 65535},
      {":1", 1},
      {":65536", 1234},
      {"[::1]:7000", 7000},
      {":80x", 1234},
      {":-5", 1234},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePortFromAddr(c.addr, 1234), c.want) << c.addr;
  }
}

// The second row sets a container variable, /.dockerenv and a docker cgroup together and still
// expects "desktop", which fixes the priority of APP_RUNTIME_MODE. Its padding and capital letter
// show that the value is trimmed and compared without case. An unknown value such as "nas" decides
// nothing: detection goes on and the markers settle the result.
TEST(DetectRuntimeMode, Table) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::map<std::string, std::string> readable;
    std::string want;
  } cases[] = {
      {"nothing", {}, {}, {}, "desktop"},
      {"forced desktop beats markers",
       {{"APP_RUNTIME_MODE", " Desktop "}, {"container", "podman"}},
       {"/.dockerenv"},
       {{"/proc/1/cgroup", "0::/docker/abc"}},
       "desktop"},
      {"forced docker", {{"APP_RUNTIME_MODE", "docker"}}, {}, {}, "docker"},
      {"forced DOCKER with tab", {{"APP_RUNTIME_MODE", "\tDOCKER"}}, {}, {}, "docker"},
      {"other value falls back to detection", {{"APP_RUNTIME_MODE", "nas"}}, {}, {}, "desktop"},
      {"other value then marker", {{"APP_RUNTIME_MODE", "nas"}}, {"/.dockerenv"}, {}, "docker"},
      {"dockerenv", {}, {"/.dockerenv"}, {}, "docker"},
      {"cgroup docker", {}, {}, {{"/proc/1/cgroup", "12:cpu:/docker/1f2e"}}, "docker"},
      {"cgroup containerd", {}, {}, {{"/proc/1/cgroup", "0::/system.slice/containerd"}}, "docker"},
      {"cgroup kubepods", {}, {}, {{"/proc/1/cgroup", "1:name=x:/kubepods/pod1"}}, "docker"},
      {"plain cgroup", {}, {}, {{"/proc/1/cgroup", "0::/init.scope\n"}}, "desktop"},
      {"container marker", {{"container", "podman"}}, {}, {}, "docker"},
      {"CONTAINER marker", {{"CONTAINER", "1"}}, {}, {}, "docker"},
      {"empty marker is unset", {{"container", ""}, {"CONTAINER", ""}}, {}, {}, "desktop"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so no marker carries over from the row before.
    FakeSystem sys;
    sys.env = c.env;
    sys.files = c.files;
    sys.readable = c.readable;
    EXPECT_EQ(detectRuntimeModeWith(sys.Probe()), c.want) << c.name;
  }
}

// With an empty tmpdir the temporary root is /tmp; a given one replaces it, so /tmp/run/server
// under "/var/scratch" keeps its database beside the executable. The root is cleaned and then
// compared as plain text: "/var/tmp/" becomes "/var/tmp", which also matches /var/tmp2. The CMake
// directory names must match as whole path parts, hence the CMakeTmpish row.
TEST(ResolveDesktopDBPath, Table) {
  struct Case {
    std::string exe, tmpdir, want;
  } cases[] = {
      {"/opt/norrin/server", "", "/opt/norrin/data/norrin.db"},
      {"/opt/norrin/./bin//server", "", "/opt/norrin/bin/data/norrin.db"},
      {"/tmp/run/server", "", "data/norrin.db"},
      {"/tmpx/run/server", "", "data/norrin.db"},  // plain text prefix of /tmp
      {"/var/tmp2/server", "/var/tmp/", "data/norrin.db"},
      {"/tmp/run/server", "/var/scratch", "/tmp/run/data/norrin.db"},
      {"/var/scratch/a/server", "/var/scratch/", "data/norrin.db"},
      {"/home/u/b/CMakeFiles/CMakeScratch/TryCompile-x/server", "", "data/norrin.db"},
      {"/home/u/b/CMakeFiles/CMakeTmp/server", "", "data/norrin.db"},
      {"/home/u/CMakeTmpish/server", "", "/home/u/CMakeTmpish/data/norrin.db"},
      {"./bin/server", "", "/home/u/bin/data/norrin.db"},  // relative to the working directory
      {"", "", "data/norrin.db"},                          // executable path unknown
      {"/server", "", "/data/norrin.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveDesktopDBPathFor(c.exe, "/home/u", c.tmpdir), c.want) << c.exe;
  }
}

TEST(LoadConfig, DefaultsPerMode) {
  FakeSystem desktop;
  Config d = loadWith(desktop.Probe());
  EXPECT_EQ(d.runtime_mode, "desktop");
  EXPECT_EQ(d.addr, ":8080");
  EXPECT_EQ(d.default_port, 8080);
  EXPECT_EQ(d.db_path, "/opt/norrin/data/norrin.db");
  EXPECT_EQ(d.http_mode, "release");
  EXPECT_EQ(d.allow_origin, "");  // same-origin only unless configured
  EXPECT_TRUE(d.allowed_hosts.empty());
  EXPECT_FALSE(d.no_browser);

  // Differs from the first system only by /.dockerenv, and that alone moves the default database
  // from beside the executable to /data.
  FakeSystem docker;
  docker.files.insert("/.dockerenv");
  Config k = loadWith(docker.Probe());
  EXPECT_EQ(k.runtime_mode, "docker");
  EXPECT_EQ(k.db_path, "/data/norrin.db");
}

TEST(LoadConfig, ReadsVariables) {
  FakeSystem sys;
  sys.env = {{"APP_ADDR", "127.0.0.1:9000"},
             {"APP_DB_PATH", "rel/x.db"},
             {"APP_HTTP_MODE", "debug"},
             {"APP_ALLOW_ORIGIN", "http://nas.lan"},
             {"APP_ALLOWED_HOSTS", " inv.example.com, ,other.example "},
             {"APP_NO_BROWSER", " TRUE "}};
  Config c = loadWith(sys.Probe());
  EXPECT_EQ(c.addr, "127.0.0.1:9000");
  EXPECT_EQ(c.default_port, 9000);
  // An explicit path is kept as written, not joined to the working directory /home/u.
  EXPECT_EQ(c.db_path, "rel/x.db");
  EXPECT_EQ(c.http_mode, "debug");
  EXPECT_EQ(c.allow_origin, "http://nas.lan");
  // The list splits into three pieces; the blank middle one is dropped and the other two lose
  // their surrounding spaces.
  EXPECT_EQ(c.allowed_hosts, (std::vector<std::string>{"inv.example.com", "other.example"}));
  EXPECT_TRUE(c.no_browser);

  // Assigning replaces the whole map, so the variables set above are unset again. "abc" holds no
  // port, which leaves default_port at 8080.
  sys.env = {{"APP_ADDR", "abc"}};
  EXPECT_EQ(loadWith(sys.Probe()).default_port, 8080);
  sys.env = {{"APP_ADDR", ""}};  // empty counts as unset
  EXPECT_EQ(loadWith(sys.Probe()).addr, ":8080");
}

// Only "1" and "true" switch the browser off, after trimming and without regard to case; "yes"
// does not count.
TEST(LoadConfig, NoBrowserValues) {
  struct Case {
    std::string value;
    bool want;
  } cases[] = {{"TRUE", true}, {"1", true},  {"true", true}, {" 1\n", true},
               {"yes", false}, {"0", false}, {"", false},    {"false", false}};
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.env = {{"APP_NO_BROWSER", c.value}};
    EXPECT_EQ(loadWith(sys.Probe()).no_browser, c.want) << c.value;
  }
}

// ".." above the root stays at the root, so "/a/../.." gives "/". A leading ".." in a relative
// path has nothing to cancel and is kept, while "a/b/../.." cancels completely and becomes ".".
TEST(CleanPath, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {{"", "."},         {"/", "/"},        {"/tmp/", "/tmp"}, {"a//b/./c", "a/b/c"},
               {"/a/../..", "/"}, {"../a/..", ".."}, {"a/b/../..", "."}};
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace norrin::app
