/*
 * Reports how this server can be reached and carries out the LAN switch. The handler decodes the
 * request and turns the outcome into an HTTP response, while the service joins the listener
 * manager's live mode, flag and port with its own config and LAN lister. Reading and switching
 * both end in the same builder, so their answers have the same shape.
 */
#include "app/runtime.h"

#include "app/server_manager.h"
#include "core/json_bind.h"
#include "db/settings.h"
#include "http/envelope.h"

namespace norrin::app {

void RuntimeInfo::WriteJson(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("runtime_mode", runtime_mode);
  w.Field("lan_access_enabled", lan_access_enabled);
  w.Field("port", port);
  w.Field("local_url", local_url);
  w.Key("lan_urls");
  if (lan_urls) {
    w.BeginArray();
    for (const auto& u : *lan_urls) w.String(u);
    w.EndArray();
  } else {
    w.Null();
  }
  w.Field("data_dir", data_dir);
  w.EndObject();
}

// Works on the cleaned path, so doubled slashes do not survive: "/opt/x//data/norrin.db" gives
// "/opt/x/data".
std::string DataDirOf(const std::string& db_path) {
  std::string cleaned = cleanPath(db_path);
  auto slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/norrin.db" the substring before the slash would be empty, so the root is returned
  // explicitly.
  if (slash == 0) return "/";
  return cleaned.substr(0, slash);
}

// A null lister falls back to ListLanIPv4. The settings and the manager are kept by reference and
// must outlive the service.
runtimeService::runtimeService(Config cfg, db::SettingsRepository& settings, ServerManager& manager,
                               LanLister lan)
    : cfg_(std::move(cfg)),
      settings_(settings),
      manager_(manager),
      lan_(lan ? std::move(lan) : LanLister(ListLanIPv4)) {}

RuntimeInfo runtimeService::Build(const std::string& mode, bool lan_enabled, int port) const {
  RuntimeInfo info;
  info.runtime_mode = mode;
  info.lan_access_enabled = lan_enabled;
  info.port = port;
  info.local_url = "http://127.0.0.1:" + std::to_string(port);
  if (lan_enabled && mode == "desktop") {
    std::vector<std::string> urls;
    for (const auto& a : lan_()) urls.push_back("http://" + a + ":" + std::to_string(port));
    // An empty list leaves lan_urls unset, so clients get null and never an empty array.
    if (!urls.empty()) info.lan_urls = std::move(urls);
  }
  info.data_dir = DataDirOf(cfg_.db_path);
  return info;
}

RuntimeInfo runtimeService::GetRuntimeInfo(const core::Context& /*ctx*/) {
  // One snapshot taken under the manager's lock, so mode, flag and port belong together.
  ServerState st = manager_.CurrentState();
  return Build(st.runtime_mode, st.lan_enabled, st.port);
}

core::Result<RuntimeInfo> runtimeService::SetLanAccess(const core::Context& ctx, bool enabled) {
  ServerState st = manager_.CurrentState();
  if (st.runtime_mode == "docker") return core::Err(core::kErrDockerLanSwitch);
  // Stored before the switch is scheduled: a failed write returns here and leaves the listener as
  // it was.
  TRY_STATUS(settings_.Set(ctx, kLanAccessKey, enabled ? "1" : "0"));
  TRY_STATUS(manager_.ScheduleSwitchLan(enabled));
  // Describes the state the switch is about to reach; the live flag follows ~120 ms later.
  return Build(st.runtime_mode, enabled, st.port);
}

http::Response RuntimeHandler::GetInfo(http::Request& req) {
  return http::OK(service_.GetRuntimeInfo(req.Ctx()));
}

http::Response RuntimeHandler::SetLanAccess(http::Request& req) {
  UpdateLanAccessRequest body;
  core::Binder b(req.body);
  b.Bool("enabled", body.enabled);
  // Fails on malformed JSON or a wrong type; "{}" passes and switches LAN access off.
  if (!b.ok()) return http::BadRequest("请提供有效的开关状态 enabled");
  auto info = service_.SetLanAccess(req.Ctx(), body.enabled);
  if (!info) return http::WriteServiceError(req, info.error());
  return http::OK(*info);
}

}  // namespace norrin::app
