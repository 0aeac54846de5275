/*
 * Tests the health check at two levels. The service runs over a fake repository whose ping result
 * is chosen per case, and the handler runs over the real repository and a migrated database in a
 * temporary directory, where the response status, content type and body text are checked.
 */
#include "app/health.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/strings.h"
#include "db/database.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::app {
namespace {

// Gives the same answer to each ping: the stored error when there is one, otherwise success.
class FakeHealthRepository final : public HealthRepository {
 public:
  explicit FakeHealthRepository(std::optional<core::Error> fail) : fail_(std::move(fail)) {}
  core::Status Ping(const core::Context&) override {
    if (fail_) return core::Err(*fail_);
    return core::Ok();
  }

 private:
  std::optional<core::Error> fail_;
};

// Local RFC 3339 with seconds: ...T..:..:..Z or ...T..:..:..+hh:mm.
bool LooksLikeLocalTimestamp(const std::string& s) {
  // Nineteen characters reach the end of the seconds; "Z" makes 20 and an offset such as "+08:00"
  // makes 25. Testing the length first keeps the indexes below in range.
  if (s.size() != 20 && s.size() != 25) return false;
  if (s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
  // The && binds tighter than ?:, so the colon at 22 is required only of the offset form.
  return s.size() == 20 ? s[19] == 'Z' : (s[19] == '+' || s[19] == '-') && s[22] == ':';
}

TEST(HealthServiceTest, ReportsDatabaseStateAndHandsBackThePingError) {
  struct Case {
    std::optional<core::Error> ping_error;
    const char* status;
    const char* database;
  } cases[] = {
      {std::nullopt, "ok", "connected"},
      {core::Error("disk I/O error"), "degraded", "disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeHealthRepository repo(c.ping_error);
    healthService service(repo);
    HealthCheck check = service.Check(core::Context::Background());
    EXPECT_EQ(check.status.app_name, "Norrin");
    EXPECT_EQ(check.status.version, "0.3.0");
    EXPECT_EQ(check.status.status, c.status);
    EXPECT_EQ(check.status.database, c.database);
    EXPECT_TRUE(LooksLikeLocalTimestamp(check.status.timestamp)) << check.status.timestamp;
    // Must be an ASSERT: the block below dereferences check.error, which would be empty if the two
    // disagreed.
    ASSERT_EQ(check.error.has_value(), c.ping_error.has_value());
    if (c.ping_error) {
      EXPECT_EQ(check.error->message(), c.ping_error->message());
    }
  }
}

// Members are destroyed in reverse order, so db_ goes before the directory object that it was
// opened in.
class HealthHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testing::OpenMigratedTestDB(dir_); }
  // Takes the request by value because Check needs a modifiable one. The three objects hold
  // references to one another, so they are declared from the repository upwards.
  http::Response Get(http::Request req = {}) {
    sqliteHealthRepository repo(*db_);
    healthService service(repo);
    HealthHandler handler(service);
    return handler.Check(req);
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
};

TEST_F(HealthHandlerTest, AnswersOkWithTheRecordInOrder) {
  http::Response res = Get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.GetHeader("Content-Type"), "application/json; charset=utf-8");
  // Stops where the timestamp begins, since its value changes with each run. The suffix check then
  // covers the closing quote, the record and the envelope.
  const std::string want_prefix =
      R"({"code":0,"message":"ok","data":{"app_name":"Norrin","version":"0.3.0",)"
      R"("status":"ok","database":"connected","timestamp":")";
  EXPECT_TRUE(core::StartsWith(res.body, want_prefix)) << res.body;
  EXPECT_TRUE(core::EndsWith(res.body, "\"}}")) << res.body;
}

TEST_F(HealthHandlerTest, UnreachableDatabaseAnswers503WithDegradedRecord) {
  struct Case {
    const char* name;
    bool close_db;
    bool cancel_request;
    bool delete_file;
  } cases[] = {
      {"request gone", false, true, false},
      {"database closed", true, false, false},
      {"database file deleted while serving", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, the new database would be opened while the old one was still held,
    // because the assignment evaluates its right side first.
    db_.reset();  // a fresh database for each case
    db_ = testing::OpenMigratedTestDB(dir_);
    http::Request req;
    // Cancelled before Get, so the ping starts with a context that has already ended.
    if (c.cancel_request) req.ctx->Cancel();
    if (c.close_db) {
      ASSERT_TRUE(db_->Close());
    }
    if (c.delete_file) {
      // remove returns false when nothing was there, so this also proves that path() named an
      // existing file. The Database object stays open, and the ping is still expected to fail.
      ASSERT_TRUE(std::filesystem::remove(db_->path()));
    }
    http::Response res = Get(req);
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(res.GetHeader("Content-Type"), "application/json; charset=utf-8");
    const std::string want_prefix =
        R"({"code":50001,"message":"数据库连接异常","data":{"app_name":"Norrin",)"
        R"("version":"0.3.0","status":"degraded","database":"disconnected","timestamp":")";
    EXPECT_TRUE(core::StartsWith(res.body, want_prefix)) << res.body;
  }
}

}  // namespace
}  // namespace norrin::app
