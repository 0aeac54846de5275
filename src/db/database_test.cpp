#include "db/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/strings.h"
#include "support/temp_dir.h"

namespace norrin::db {
namespace {

using core::Context;
using testing::TempDir;

// A recursive CTE that keeps SQLite busy for many seconds unless interrupted.
constexpr std::string_view kLongQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
    "SELECT COUNT(*) FROM n";

std::unique_ptr<Database> MustOpen(const std::string& path) {
  auto db = Database::Open(path);
  EXPECT_TRUE(db.has_value()) << db.error().message();
  if (!db) std::abort();
  return std::move(*db);
}

core::Result<std::string> One(Database& db, const Context& ctx, std::string_view sql,
                              const Args& args = {}) {
  return db.WithConnection(ctx, [&](Connection& c) -> core::Result<std::string> {
    TRY_ASSIGN(auto rows, c.Query(ctx, sql, args));
    TRY_ASSIGN(bool has, rows.Next());
    if (!has) return std::string("<no row>");
    return rows.Text(0);
  });
}

std::string MustOne(Database& db, std::string_view sql, const Args& args = {}) {
  auto v = One(db, Context::Background(), sql, args);
  EXPECT_TRUE(v.has_value()) << sql << ": " << v.error().message();
  return v.value_or("<error>");
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MustOpen(dir_.File("t.db"));
    ASSERT_TRUE(db_->Exec(Context::Background(),
                          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n INTEGER)"));
  }
  TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST(DatabaseOpenTest, CreatesDirectoriesAndAppliesSettings) {
  TempDir dir;
  const auto nested = dir.path() / "a" / "b";
  auto db = MustOpen((nested / "x.db").string());
  struct stat st {};
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u) << "no more than rwxr-xr-x";

  EXPECT_EQ(MustOne(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(MustOne(*db, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(MustOne(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(MustOne(*db, "PRAGMA busy_timeout"), "5000");
  ASSERT_TRUE(db->Exec(Context::Background(), "CREATE TABLE k (x)"));
  EXPECT_TRUE(std::filesystem::exists(nested / "x.db-wal"));
}

TEST(DatabaseOpenTest, FailuresNameTheStep) {
  TempDir dir;
  std::ofstream(dir.File("plain")) << "not a directory";
  std::filesystem::create_directory(dir.path() / "isdir");
  const std::string garbage = dir.File("garbage.db");
  std::ofstream(garbage) << std::string(4096, 'x');
  struct Case {
    std::string path;
    std::string prefix;
  } cases[] = {
      {dir.File("plain") + "/x.db", "创建数据库目录失败: "},
      {dir.File("isdir"), "打开 SQLite 失败: "},
      {garbage, "执行 SQLite PRAGMA(PRAGMA journal_mode = WAL;) 失败: file is not a database"},
  };
  for (const auto& c : cases) {
    auto db = Database::Open(c.path);
    ASSERT_FALSE(db.has_value()) << c.path;
    EXPECT_TRUE(core::StartsWith(db.error().message(), c.prefix))
        << c.path << " gave " << db.error().message();
  }
}

TEST_F(DatabaseTest, BoundValuesRoundTripUnchanged) {
  const std::string quoted = "it's \"quoted\"; DROP TABLE t; --";
  std::optional<double> none;
  ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v, n) VALUES (?, ?, ?)",
                        {1, quoted, none}));
  ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v, n) VALUES (?, ?, ?)",
                        {int64_t{2}, "", std::optional<double>(2.5)}));
  auto check = db_->WithConnection(Context::Background(), [&](Connection& c) -> core::Status {
    TRY_ASSIGN(auto rows, c.Query(Context::Background(), "SELECT v, n FROM t ORDER BY id"));
    TRY_ASSIGN(bool has, rows.Next());
    EXPECT_TRUE(has);
    EXPECT_EQ(rows.Text(0), quoted);
    EXPECT_TRUE(rows.IsNull(1));
    EXPECT_EQ(rows.NullableDouble(1), std::nullopt);
    TRY_ASSIGN(has, rows.Next());
    EXPECT_TRUE(has);
    EXPECT_EQ(rows.Text(0), "");
    EXPECT_EQ(rows.NullableDouble(1), std::optional<double>(2.5));
    TRY_ASSIGN(has, rows.Next());
    EXPECT_FALSE(has);
    return core::Ok();
  });
  ASSERT_TRUE(check) << check.error().message();
  EXPECT_EQ(MustOne(*db_, "SELECT COUNT(*) FROM t"), "2");
}

TEST_F(DatabaseTest, ExecReportsChangesAndSQLiteErrors) {
  auto ins = db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES (?)", {"a"});
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->rows_affected, 1);
  EXPECT_EQ(ins->last_insert_id, 1);
  auto dup = db_->Exec(Context::Background(), "INSERT INTO t (id, v) VALUES (1, 'b')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: t.id");
  auto bad = db_->Exec(Context::Background(), "SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no such table: missing");
  auto arity = db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES (?)", {});
  EXPECT_FALSE(arity);
  auto two = db_->Exec(Context::Background(), "DELETE FROM t; DROP TABLE t");
  EXPECT_FALSE(two) << "a second statement must not be dropped silently";
  EXPECT_EQ(MustOne(*db_, "SELECT COUNT(*) FROM t"), "1");
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = db_->Begin(Context::Background());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('dropped')"));
  }  // destroyed without commit
  EXPECT_EQ(MustOne(*db_, "SELECT COUNT(*) FROM t"), "0");
  {
    auto tx = db_->Begin(Context::Background());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('kept')"));
    ASSERT_TRUE(tx->Commit());
    EXPECT_FALSE(tx->Exec("INSERT INTO t (v) VALUES ('after')")) << "no statement after commit";
    EXPECT_FALSE(tx->Commit());
  }
  EXPECT_EQ(MustOne(*db_, "SELECT group_concat(v) FROM t"), "kept");
  {
    auto tx = db_->BeginRead(Context::Background());
    ASSERT_TRUE(tx);
    auto rows = tx->Query("SELECT v FROM t");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->Next().value_or(false));
    EXPECT_EQ(rows->Text(0), "kept");
  }
  // A cancelled request still gets its rollback.
  Context ctx;
  {
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('cancelled')"));
    ctx.Cancel();
    EXPECT_FALSE(tx->Exec("INSERT INTO t (v) VALUES ('more')"));
  }
  EXPECT_EQ(MustOne(*db_, "SELECT COUNT(*) FROM t"), "1");
  EXPECT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES ('next')"))
      << "the lock and the connection are free again";
}

TEST_F(DatabaseTest, AbandonedRowsAreResetBeforeReuse) {
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v) VALUES (?, ?)",
                          {i, std::to_string(i)}));
  }
  constexpr std::string_view kSql = "SELECT v FROM t ORDER BY id";
  for (int round = 0; round < 2; ++round) {
    // Read one row and drop the rest; the cached statement must start over next time.
    EXPECT_EQ(MustOne(*db_, kSql), "1") << "round " << round;
  }
  // The same text open twice at once (nested) gives two independent cursors.
  auto nested = db_->WithConnection(Context::Background(), [&](Connection& c) -> core::Status {
    TRY_ASSIGN(auto outer, c.Query(Context::Background(), kSql));
    TRY_ASSIGN(bool has, outer.Next());
    EXPECT_TRUE(has);
    TRY_ASSIGN(has, outer.Next());
    EXPECT_EQ(outer.Text(0), "2");
    TRY_ASSIGN(auto inner, c.Query(Context::Background(), kSql));
    TRY_ASSIGN(has, inner.Next());
    EXPECT_EQ(inner.Text(0), "1");
    TRY_ASSIGN(has, outer.Next());
    EXPECT_EQ(outer.Text(0), "3");
    return core::Ok();
  });
  ASSERT_TRUE(nested) << nested.error().message();
  // A write in the same connection is not blocked by any leftover reader.
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec("DELETE FROM t"));
  EXPECT_TRUE(tx->Commit());
}

TEST_F(DatabaseTest, CancelledContextStopsRunningStatement) {
  struct Case {
    const char* name;
    bool use_deadline;
    const char* want;
  } cases[] = {
      {"cancel", false, "context canceled"},
      {"deadline", true, "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx =
        c.use_deadline
            ? std::make_unique<Context>(Context::Clock::now() + std::chrono::milliseconds(100))
            : std::make_unique<Context>();
    std::thread canceller;
    if (!c.use_deadline) {
      canceller = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ctx->Cancel();
      });
    }
    auto res = One(*db_, *ctx, kLongQuery);
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(res.has_value()) << "query ran to the end: " << *res;
    EXPECT_EQ(res.error().message(), c.want);
    // The next request's statement is not affected.
    EXPECT_EQ(MustOne(*db_, "SELECT 7"), "7");
  }
}

TEST_F(DatabaseTest, DoneContextDoesNotWaitForTheLockForever) {
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  Context deadline(Context::Clock::now() + std::chrono::milliseconds(50));
  Context cancelled;
  cancelled.Cancel();
  std::string got_deadline, got_cancelled, got_begin;
  std::thread other([&] {
    auto a = db_->Exec(deadline, "INSERT INTO t (v) VALUES ('x')");
    got_deadline = a ? "ran" : a.error().message();
    auto b = db_->Ping(cancelled);
    got_cancelled = b ? "ran" : b.error().message();
    auto c = db_->Begin(cancelled);
    got_begin = c ? "ran" : c.error().message();
  });
  other.join();
  EXPECT_EQ(got_deadline, "context deadline exceeded");
  EXPECT_EQ(got_cancelled, "context canceled");
  EXPECT_EQ(got_begin, "context canceled");
  ASSERT_TRUE(tx->Commit());
}

TEST_F(DatabaseTest, ConcurrentTransactionsAreSerialised) {
  ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, n) VALUES (1, 0)"));
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        if (i % 2 == 0) {
          // Read-modify-write: only correct when nobody else runs in between.
          auto tx = db_->Begin(Context::Background());
          if (!tx) {
            ++failures;
            continue;
          }
          auto rows = tx->Query("SELECT n FROM t WHERE id = 1");
          if (!rows || !rows->Next().value_or(false)) {
            ++failures;
            continue;
          }
          int64_t n = rows->Int(0);
          if (!tx->Exec("UPDATE t SET n = ? WHERE id = 1", {n + 1}) || !tx->Commit()) ++failures;
        } else {
          if (!db_->Exec(Context::Background(), "UPDATE t SET n = n + 1 WHERE id = 1")) ++failures;
          if (!db_->Ping(Context::Background())) ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(MustOne(*db_, "SELECT n FROM t WHERE id = 1"), std::to_string(kThreads * kRounds));
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesWork) {
  ASSERT_TRUE(db_->Ping(Context::Background()));
  ASSERT_TRUE(db_->Close());
  EXPECT_TRUE(db_->Close()) << "closing twice is harmless";
  auto ping = db_->Ping(Context::Background());
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message(), "database is closed");
  EXPECT_FALSE(db_->Exec(Context::Background(), "SELECT 1"));
  EXPECT_FALSE(db_->Begin(Context::Background()));
}

}  // namespace
}  // namespace norrin::db
