// The health check: whether the database answers, behind GET /health (and the AI channel's).
#pragma once

#include <optional>
#include <string>

#include "core/context.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "http/request.h"

namespace norrin::db {
class Database;
}

namespace norrin::app {

inline constexpr const char* kAppName = "Norrin";
inline constexpr const char* kAppVersion = "0.3.0";

struct HealthStatus {
  std::string app_name;
  std::string version;
  std::string status;     // "ok" or "degraded"
  std::string database;   // "connected" or "disconnected"
  std::string timestamp;  // local time, RFC 3339 with offset

  void WriteJson(core::JsonWriter& w) const;
};

class HealthRepository {
 public:
  virtual ~HealthRepository() = default;
  virtual core::Status Ping(const core::Context& ctx) = 0;
};

class sqliteHealthRepository final : public HealthRepository {
 public:
  explicit sqliteHealthRepository(db::Database& db) : db_(db) {}
  core::Status Ping(const core::Context& ctx) override;

 private:
  db::Database& db_;
};

// The outcome of a check: the record always, plus the ping's error when the database failed.
struct HealthCheck {
  HealthStatus status;
  std::optional<core::Error> error;
};

class HealthService {
 public:
  virtual ~HealthService() = default;
  virtual HealthCheck Check(const core::Context& ctx) = 0;
};

class healthService final : public HealthService {
 public:
  explicit healthService(HealthRepository& repo) : repo_(repo) {}
  HealthCheck Check(const core::Context& ctx) override;

 private:
  HealthRepository& repo_;
};

class HealthHandler {
 public:
  explicit HealthHandler(HealthService& service) : service_(service) {}
  // 200 with the record, or 503 "数据库连接异常" with the degraded record as data.
  http::Response Check(http::Request& req);

 private:
  HealthService& service_;
};

}  // namespace norrin::app
