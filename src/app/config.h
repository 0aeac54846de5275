// The configuration record, read once from the environment at start-up and copied by value.
#pragma once

#include <string>

namespace norrin::app {

struct Config {
  std::string runtime_mode;  // "desktop" or "docker"
  std::string addr;          // APP_ADDR, default ":8080"
  int default_port = 8080;   // port of addr, default 8080
  std::string db_path;       // APP_DB_PATH or the mode's default
  std::string http_mode;     // "debug", "release" (default) or "test"
  // APP_ALLOW_ORIGIN; empty (the default) means same-origin only: no cross-origin headers.
  std::string allow_origin;
  bool no_browser = false;
};

// Reads the environment (APP_RUNTIME_MODE, APP_ADDR, APP_DB_PATH, APP_NO_BROWSER,
// APP_HTTP_MODE, APP_ALLOW_ORIGIN, TMPDIR, container, CONTAINER).
Config Load();
// "docker" or "desktop", first match wins: APP_RUNTIME_MODE, /.dockerenv, /proc/1/cgroup, markers.
std::string DetectRuntimeMode();
// data/norrin.db beside the executable, or relative to the working directory when the
// executable lies under the temporary root or a build tool's temporary output.
std::string resolveDesktopDBPath();
// Port after the last ':' when it is 1..65535, else fallback.
int parsePortFromAddr(const std::string& addr, int fallback);

}  // namespace norrin::app
