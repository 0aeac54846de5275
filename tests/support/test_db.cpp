/*
 * Opens databases for tests and runs scripts and small queries on them, turning errors into test
 * failures. The openers abort after recording a failure, so their callers get a usable database or
 * nothing. The script and query helpers record the failure and carry on, the queries with a marker
 * value. All statements run under the background context.
 */
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "db/migrate.h"

namespace norrin::testing {

using core::Context;

std::unique_ptr<db::Database> OpenTestDB(const std::string& path) {
  auto opened = db::Database::Open(path);
  // The failure is recorded before the abort so that the path and reason are reported.
  if (!opened) {
    ADD_FAILURE() << "open test database " << path << ": " << opened.error().message();
    std::abort();
  }
  return std::move(*opened);
}

std::unique_ptr<db::Database> OpenMigratedTestDB(const TempDir& dir) {
  auto db = OpenTestDB(dir.File("norrin.db"));
  auto migrated = db::Migrate(*db);
  if (!migrated) {
    ADD_FAILURE() << "migrate test database: " << migrated.error().message();
    std::abort();
  }
  return db;
}

std::unique_ptr<db::Database> OpenScriptedTestDB(const std::string& path,
                                                 std::string_view script) {
  auto db = OpenTestDB(path);
  auto st = db->WithConnection(Context::Background(), [&](db::Connection& c) {
    return c.ExecScript(Context::Background(), script);
  });
  if (!st) {
    ADD_FAILURE() << "set up test database: " << st.error().message();
    std::abort();
  }
  return db;
}

void RunScript(db::Database& db, std::string_view script) {
  auto st = db.WithConnection(Context::Background(), [&](db::Connection& c) {
    return c.ExecScript(Context::Background(), script);
  });
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // success.
  EXPECT_TRUE(st) << script << ": " << st.error().message();
}

std::string QueryText(db::Database& db, std::string_view sql, const db::Args& args) {
  auto v = db.QueryOne(Context::Background(), sql, args,
                       [](const db::Row& r) { return r.Text(0); });
  EXPECT_TRUE(v) << sql << ": " << v.error().message();
  if (!v) return "<error>";
  // Two layers: v holds the query's outcome, and the optional inside it is empty when no row came.
  // An empty result does not fail the test here, unlike in QueryInt.
  return v->value_or("<no row>");
}

int64_t QueryInt(db::Database& db, std::string_view sql, const db::Args& args) {
  auto v = db.QueryOne(Context::Background(), sql, args, [](const db::Row& r) { return r.Int(0); });
  EXPECT_TRUE(v) << sql << ": " << v.error().message();
  if (!v) return -1;
  EXPECT_TRUE(v->has_value()) << sql << ": no row";
  // A stored -1 looks the same as a missing row; only the recorded failure tells them apart.
  return v->value_or(-1);
}

std::string QueryPlan(db::Database& db, std::string_view sql) {
  std::string plan;
  // The plan does not depend on the values: NULL for each "?" (no statement of ours has another).
  const db::Args args(static_cast<size_t>(std::count(sql.begin(), sql.end(), '?')), nullptr);
  // Columns: id, parent, notused, detail.
  auto st = db.ForEach(Context::Background(), "EXPLAIN QUERY PLAN " + std::string(sql), args,
                       [&](const db::Row& r) {
                         plan += r.Text(3);
                         plan += '\n';
                       });
  EXPECT_TRUE(st) << sql << ": " << st.error().message();
  // Rows gathered before an error are dropped, so a partial plan is not returned. On success each
  // step ends in a newline, the last one included.
  return st ? plan : "<error>";
}

}  // namespace norrin::testing
