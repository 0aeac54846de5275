/*
 * Turns one database ping into a health answer. The handler asks the service, the service asks the
 * repository, and a ping error travels back beside the status record, where its presence decides
 * between 200 and 503.
 */
#include "app/health.h"

#include "core/time.h"
#include "db/database.h"
#include "http/envelope.h"

namespace norrin::app {

void HealthStatus::WriteJson(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("app_name", app_name);
  w.Field("version", version);
  w.Field("status", status);
  w.Field("database", database);
  w.Field("timestamp", timestamp);
  w.EndObject();
}

core::Status sqliteHealthRepository::Ping(const core::Context& ctx) { return db_.Ping(ctx); }

HealthCheck healthService::Check(const core::Context& ctx) {
  // Starts out healthy; a failed ping overwrites both state fields and sets the error, so the
  // three change together.
  HealthCheck out{HealthStatus{kAppName, kAppVersion, "ok", "connected", core::NowLocalRFC3339()},
                  std::nullopt};
  auto ping = repo_.Ping(ctx);
  if (!ping) {
    out.status.status = "degraded";
    out.status.database = "disconnected";
    out.error = ping.error();
  }
  return out;
}

http::Response HealthHandler::Check(http::Request& req) {
  HealthCheck check = service_.Check(req.Ctx());
  if (check.error) {
    return http::EnvelopeWithData(503, 50001, "数据库连接异常",
                                  [&](core::JsonWriter& w) { check.status.WriteJson(w); });
  }
  return http::OK(check.status);
}

}  // namespace norrin::app
