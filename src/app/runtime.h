// The runtime information and the LAN switch behind GET /system/runtime and
// PUT /system/lan-access: what the web client shows as "how to reach this server".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/lan.h"
#include "core/context.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "http/request.h"

namespace norrin::db {
class SettingsRepository;
}

namespace norrin::app {

class ServerManager;

inline constexpr const char* kLanAccessKey = "lan_access_enabled";

struct RuntimeInfo {
  std::string runtime_mode;
  bool lan_access_enabled = false;
  int port = 0;
  std::string local_url;
  // Absent (JSON null) when there are none, e.g. with LAN access off or in docker mode.
  std::optional<std::vector<std::string>> lan_urls;
  std::string data_dir;

  void WriteJson(core::JsonWriter& w) const;
};

struct UpdateLanAccessRequest {
  bool enabled = false;  // a missing key counts as false
};

class RuntimeService {
 public:
  virtual ~RuntimeService() = default;
  // Cannot fail: everything it reads is in memory.
  virtual RuntimeInfo GetRuntimeInfo(const core::Context& ctx) = 0;
  virtual core::Result<RuntimeInfo> SetLanAccess(const core::Context& ctx, bool enabled) = 0;
};

class runtimeService final : public RuntimeService {
 public:
  runtimeService(Config cfg, db::SettingsRepository& settings, ServerManager& manager,
                 LanLister lan = nullptr);
  RuntimeInfo GetRuntimeInfo(const core::Context& ctx) override;
  core::Result<RuntimeInfo> SetLanAccess(const core::Context& ctx, bool enabled) override;

 private:
  RuntimeInfo Build(const std::string& mode, bool lan_enabled, int port) const;

  Config cfg_;
  db::SettingsRepository& settings_;
  ServerManager& manager_;
  LanLister lan_;
};

// The handler needs a runtime service, the runtime service needs the listener manager, and the
// manager needs the router holding the handler: this forwarder breaks the cycle. inner is set
// before the listener starts, so no request ever finds it empty.
class lazyRuntimeService final : public RuntimeService {
 public:
  RuntimeInfo GetRuntimeInfo(const core::Context& ctx) override {
    return inner->GetRuntimeInfo(ctx);
  }
  core::Result<RuntimeInfo> SetLanAccess(const core::Context& ctx, bool enabled) override {
    return inner->SetLanAccess(ctx, enabled);
  }

  RuntimeService* inner = nullptr;
};

class RuntimeHandler {
 public:
  explicit RuntimeHandler(RuntimeService& service) : service_(service) {}
  http::Response GetInfo(http::Request& req);
  http::Response SetLanAccess(http::Request& req);

 private:
  RuntimeService& service_;
};

// The directory part of a database path as configured ("data" for "data/norrin.db",
// "." for a bare file name).
std::string DataDirOf(const std::string& db_path);

}  // namespace norrin::app
