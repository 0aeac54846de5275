// The configuration record, read once from the environment at start-up and copied by value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norrin::app {

struct Config {
  std::string runtime_mode;  // "desktop" or "docker"
  std::string addr;          // APP_ADDR, default ":8080"
  int default_port = 8080;   // port of addr, default 8080
  std::string db_path;       // APP_DB_PATH or the mode's default
  std::string http_mode;     // "debug", "release" (default) or "test"
  // APP_ALLOW_ORIGIN; empty (the default) means same-origin only: no cross-origin headers.
  std::string allow_origin;
  // APP_ALLOWED_HOSTS, comma-separated: host names answered besides IP literals, localhost,
  // single-label names and the local zones; "*" allows every name.
  std::vector<std::string> allowed_hosts;
  bool no_browser = false;
};

// What configuration reads from the system, so the rules can be tested with made-up inputs.
struct SystemProbe {
  // Value of an environment variable; empty when unset.
  std::function<std::string(const std::string&)> env;
  // True when a status query on the path succeeds.
  std::function<bool(const std::string&)> exists;
  // Contents of a file; nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string&)> read_file;
  // Path of the running executable as the system reports it; empty when unknown.
  std::string exe_path;
  // Working directory at process start.
  std::string cwd;
};

// The real environment, files, executable path and working directory.
SystemProbe RealSystem();

// Reads the environment (APP_RUNTIME_MODE, APP_ADDR, APP_DB_PATH, APP_NO_BROWSER,
// APP_HTTP_MODE, APP_ALLOW_ORIGIN, APP_ALLOWED_HOSTS, TMPDIR, container, CONTAINER).
Config Load();
Config loadWith(const SystemProbe& sys);

// "docker" or "desktop", first match wins: APP_RUNTIME_MODE, /.dockerenv, /proc/1/cgroup, markers.
std::string DetectRuntimeMode();
std::string detectRuntimeModeWith(const SystemProbe& sys);

// data/norrin.db beside the executable, or relative to the working directory when the
// executable lies under the temporary root or a build tool's temporary output.
std::string resolveDesktopDBPath();
std::string resolveDesktopDBPathFor(const std::string& exe_path, const std::string& cwd,
                                    const std::string& tmpdir);

// Port after the last ':' when it is 1..65535, else fallback.
int parsePortFromAddr(const std::string& addr, int fallback);

// Lexical path cleaning: repeated and trailing separators, "." and resolvable ".." removed;
// the empty path cleans to ".".
std::string cleanPath(const std::string& path);

}  // namespace norrin::app
