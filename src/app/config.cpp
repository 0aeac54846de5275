/*
 * Settles the start-up settings from environment variables, with built-in defaults for what is
 * unset. RealSystem gathers the environment, file access, executable path and working directory
 * into a SystemProbe, and loadWith decides from that probe alone, so a made-up probe can drive
 * each branch. The runtime mode is settled before the database path, whose default depends on it.
 * Path handling is purely textual and resolves no symbolic links. Nothing is cached: each public
 * call without a probe parameter looks at the system afresh.
 */
#include "app/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "core/strings.h"

namespace norrin::app {
namespace {

// Must name the same port as kDefaultAddr; it stands in when APP_ADDR holds no usable port.
constexpr int kDefaultPort = 8080;
constexpr const char* kDefaultAddr = ":8080";
constexpr const char* kDockerDBPath = "/data/norrin.db";

// Lands under whatever directory the process is working in when the file is opened.
std::string RelativeDBPath() { return "data/norrin.db"; }

// Empty on failure, which resolveDesktopDBPathFor answers with the relative path.
std::string ExecutablePath() {
#ifdef __APPLE__
  uint32_t size = 0;
  // With no buffer this call only reports the size needed; the second one fills it.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return "";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
#else
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no terminating NUL, so the length must come from n.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return std::string(buf.data(), static_cast<size_t>(n));
#endif
}

std::string WorkingDirectory() {
  // The error_code form returns an empty path instead of throwing, for instance when the directory
  // has been deleted.
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Directory part of a cleaned absolute or relative path.
std::string DirOf(const std::string& path) {
  // "/norrin" gives "/" and "norrin" gives "."; the result is never empty.
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The build tool's scratch directories (CMake's try-compile and try-run output): a program run
// from there is throw-away, so its data must not land beside it.
bool InBuildToolTempDir(const std::string& dir) {
  std::stringstream ss(dir);
  std::string part;
  // Compares whole path components: /b/CMakeTmp/x matches, /b/MyCMakeTmp/x does not.
  while (std::getline(ss, part, '/')) {
    if (part == "CMakeTmp" || part == "CMakeScratch") return true;
  }
  return false;
}

}  // namespace

// Simplifies a path by its text: "a/./b//../c" becomes "a/c".
std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the name before it. With none left, a relative path keeps it ("../x"),
      // while a rooted one drops it, so "/../x" becomes "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  out += core::Join(parts, "/");
  return out.empty() ? "." : out;
}

// The last colon counts, so "[::1]:9000" gives 9000. No colon, nothing after it, a non-number or a
// port outside 1 to 65535, such as ":0", gives the fallback.
int parsePortFromAddr(const std::string& addr, int fallback) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos || colon + 1 == addr.size()) return fallback;
  int64_t port = 0;
  if (!core::ParseInt64(std::string_view(addr).substr(colon + 1), port)) return fallback;
  if (port < 1 || port > 65535) return fallback;
  return static_cast<int>(port);
}

// A forced mode wins over detection; any other value, such as "prod", is ignored and the container
// signs are tried in turn.
std::string detectRuntimeModeWith(const SystemProbe& sys) {
  std::string forced = core::ToLowerASCII(core::TrimSpace(sys.env("APP_RUNTIME_MODE")));
  if (forced == "docker" || forced == "desktop") return forced;
  if (sys.exists("/.dockerenv")) return "docker";
  if (auto cgroup = sys.read_file("/proc/1/cgroup")) {
    for (const char* marker : {"docker", "containerd", "kubepods"}) {
      if (core::Contains(*cgroup, marker)) return "docker";
    }
  }
  if (!sys.env("container").empty() || !sys.env("CONTAINER").empty()) return "docker";
  return "desktop";
}

// Puts the database beside the program: /opt/norrin/server gives /opt/norrin/data/norrin.db.
std::string resolveDesktopDBPathFor(const std::string& exe_path, const std::string& cwd,
                                    const std::string& tmpdir) {
  if (exe_path.empty()) return RelativeDBPath();
  std::string exe = exe_path;
  if (exe[0] != '/') {
    if (core::StartsWith(exe, "./")) exe = exe.substr(2);
    exe = cwd + "/" + exe;
  }
  const std::string dir = DirOf(cleanPath(exe));
  // Cleaning drops a trailing slash; with "/var/tmp/" as the prefix, a program directly in
  // /var/tmp would not match.
  const std::string tmp_root = cleanPath(tmpdir.empty() ? "/tmp" : tmpdir);
  // A plain text prefix on purpose: /tmpx counts as under /tmp.
  if (core::StartsWith(dir, tmp_root) || InBuildToolTempDir(dir)) return RelativeDBPath();
  // The root is replaced by nothing, since "/" would give "//data/norrin.db".
  return (dir == "/" ? "" : dir) + "/data/norrin.db";
}

SystemProbe RealSystem() {
  SystemProbe sys;
  sys.env = [](const std::string& name) {
    // An unset variable and an empty one look the same to the callers.
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  sys.exists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  };
  sys.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
  };
  sys.exe_path = ExecutablePath();
  sys.cwd = WorkingDirectory();
  return sys;
}

Config loadWith(const SystemProbe& sys) {
  auto env_or = [&](const char* name, const std::string& fallback) {
    std::string v = sys.env(name);
    return v.empty() ? fallback : v;
  };
  Config cfg;
  cfg.runtime_mode = detectRuntimeModeWith(sys);
  cfg.addr = env_or("APP_ADDR", kDefaultAddr);
  // Derived from the final address: ":9090" gives 9090, while "localhost" gives 8080 and leaves
  // addr unchanged.
  cfg.default_port = parsePortFromAddr(cfg.addr, kDefaultPort);
  cfg.db_path = sys.env("APP_DB_PATH");
  // A path given in APP_DB_PATH is used as written, in either mode.
  if (cfg.db_path.empty()) {
    cfg.db_path = cfg.runtime_mode == "docker"
                      ? std::string(kDockerDBPath)
                      : resolveDesktopDBPathFor(sys.exe_path, sys.cwd, sys.env("TMPDIR"));
  }
  cfg.http_mode = env_or("APP_HTTP_MODE", "release");
  // Unset means same-origin only: a wildcard would let any web page drive this API.
  cfg.allow_origin = sys.env("APP_ALLOW_ORIGIN");
  // Host names beyond the local ones that the server answers to, e.g. behind a reverse proxy.
  const std::string hosts = sys.env("APP_ALLOWED_HOSTS");
  // rest and name are views into hosts, which must outlive the loop. "a.lan, ,b.lan" yields a.lan
  // and b.lan, as blank entries are skipped.
  std::string_view rest = hosts;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view name = core::TrimSpace(rest.substr(0, comma));
    if (!name.empty()) cfg.allowed_hosts.emplace_back(name);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::string no_browser = core::ToLowerASCII(core::TrimSpace(sys.env("APP_NO_BROWSER")));
  // Other words, such as "yes", leave this false.
  cfg.no_browser = no_browser == "true" || no_browser == "1";
  return cfg;
}

Config Load() { return loadWith(RealSystem()); }

std::string DetectRuntimeMode() { return detectRuntimeModeWith(RealSystem()); }

// Ignores both APP_DB_PATH and the runtime mode, unlike loadWith.
std::string resolveDesktopDBPath() {
  SystemProbe sys = RealSystem();
  return resolveDesktopDBPathFor(sys.exe_path, sys.cwd, sys.env("TMPDIR"));
}

}  // namespace norrin::app
