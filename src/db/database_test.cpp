/*
 * Checks the SQLite wrapper against real database files in temporary directories: opening,
 * binding, transactions, cancellation, locking, the data generation and closing. Tests built on
 * the fixture start from an empty table t, while the open and ping tests prepare their own files.
 * Statements go through Database directly or through a Transaction, and an open write transaction
 * keeps other work on the same Database waiting. That is why transactions sit in inner blocks or
 * are committed before the Database is queried again. Where the wrapper cannot vouch for itself, a
 * second raw SQLite connection or the file system is consulted.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/strings.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::db {
namespace {

using core::Context;
using testing::TempDir;

// A recursive CTE that keeps SQLite busy for many seconds unless interrupted.
constexpr std::string_view kLongQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
    "SELECT COUNT(*) FROM n";

using testing::OpenTestDB;
using testing::QueryText;

// Returns the first column of the first row as text, or "<no row>" when the result is empty. An
// error goes back to the caller through TRY_ASSIGN, so a test can inspect the message of a
// cancelled query.
core::Result<std::string> One(Database& db, const Context& ctx, std::string_view sql,
                              const Args& args = {}) {
  TRY_ASSIGN(auto v, db.QueryOne(ctx, sql, args, [](const Row& r) { return r.Text(0); }));
  return v.value_or("<no row>");
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenTestDB(dir_.File("t.db"));
    // A fatal failure here makes gtest skip the test body, so no test runs without its table.
    // Because id is an INTEGER PRIMARY KEY it is the rowid, which is what SQLite reports as the
    // last insert id.
    ASSERT_TRUE(db_->Exec(Context::Background(),
                          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n INTEGER)"));
  }
  // Declared before db_ and therefore destroyed after it: the database goes first, then its
  // directory.
  TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST(DatabaseOpenTest, CreatesDirectoriesAndAppliesSettings) {
  TempDir dir;
  const auto nested = dir.path() / "a" / "b";
  auto db = OpenTestDB((nested / "x.db").string());
  struct stat st {};
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // 0777 & ~0755 is 0022, the write bits of group and others. A directory of mode 0700 passes,
  // while 0775 would leave 0020. Only extra bits fail, so a stricter umask does no harm.
  EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u) << "no more than rwxr-xr-x";

  // Apart from the journal mode, which is stored in the file, these settings belong to a
  // connection. They must be read through db itself, since a second connection would show its own
  // defaults.
  EXPECT_EQ(QueryText(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(QueryText(*db, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(QueryText(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(QueryText(*db, "PRAGMA busy_timeout"), "5000");
  // A negative cache_size counts KiB rather than pages, so this is 16 MiB. The mmap_size below is
  // in bytes and comes to 256 MiB.
  EXPECT_EQ(QueryText(*db, "PRAGMA cache_size"), "-16384");
  EXPECT_EQ(QueryText(*db, "PRAGMA mmap_size"), "268435456");
  ASSERT_TRUE(db->Exec(Context::Background(), "CREATE TABLE k (x)"));
  // Looked up while db is still open, because SQLite normally removes the log when the last
  // connection closes.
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
  // The first path has a regular file as its parent, so creating the directory fails. The second
  // is itself a directory, so SQLite cannot open it. Only the start of each message is compared,
  // which leaves room for the detail that follows.
  for (const auto& c : cases) {
    auto db = Database::Open(c.path);
    ASSERT_FALSE(db.has_value()) << c.path;
    EXPECT_TRUE(core::StartsWith(db.error().message(), c.prefix))
        << c.path << " gave " << db.error().message();
  }
}

TEST_F(DatabaseTest, BoundValuesRoundTripUnchanged) {
  // Spliced into the SQL text, this value would end the literal and drop the table. Bound as a
  // parameter it is plain data, which the row count at the end of the test confirms, as the table
  // still exists.
  const std::string quoted = "it's \"quoted\"; DROP TABLE t; --";
  // An empty optional binds as NULL, whereas the 2.5 in the second row must come back as a number.
  std::optional<double> none;
  ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v, n) VALUES (?, ?, ?)",
                        {1, quoted, none}));
  ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v, n) VALUES (?, ?, ?)",
                        {int64_t{2}, "", std::optional<double>(2.5)}));
  struct Got {
    std::string v;
    bool null;
    std::optional<double> n;
  };
  std::vector<Got> got;
  auto check =
      db_->ForEach(Context::Background(), "SELECT v, n FROM t ORDER BY id", {}, [&](const Row& r) {
        got.push_back({r.Text(0), r.IsNull(1), r.NullableDouble(1)});
      });
  ASSERT_TRUE(check) << check.error().message();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].v, quoted);
  EXPECT_TRUE(got[0].null);
  EXPECT_EQ(got[0].n, std::nullopt);
  EXPECT_EQ(got[1].v, "");
  EXPECT_EQ(got[1].n, std::optional<double>(2.5));
  EXPECT_EQ(QueryText(*db_, "SELECT COUNT(*) FROM t"), "2");
}

TEST_F(DatabaseTest, ExecReportsChangesAndSQLiteErrors) {
  auto ins = db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES (?)", {"a"});
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->rows_affected, 1);
  EXPECT_EQ(ins->last_insert_id, 1);
  auto dup = db_->Exec(Context::Background(), "INSERT INTO t (id, v) VALUES (1, 'b')");
  ASSERT_FALSE(dup);
  // The message is SQLite's own text with nothing added, so callers see which constraint and
  // column failed.
  EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: t.id");
  auto bad = db_->Exec(Context::Background(), "SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no such table: missing");
  // SQLite itself treats an unbound parameter as NULL and would insert a row, so the mismatch in
  // count has to be caught before the statement runs.
  auto arity = db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES (?)", {});
  EXPECT_FALSE(arity);
  // SQLite compiles one statement at a time and hands back the remaining text. The whole call is
  // refused before the first statement runs: the count below is still 1, so the DELETE had no
  // effect either.
  auto two = db_->Exec(Context::Background(), "DELETE FROM t; DROP TABLE t");
  EXPECT_FALSE(two) << "a second statement must not be dropped silently";
  EXPECT_EQ(QueryText(*db_, "SELECT COUNT(*) FROM t"), "1");
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = db_->Begin(Context::Background());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('dropped')"));
  }  // destroyed without commit
  // The closing brace above matters. The transaction holds the database's lock until it is
  // destroyed, so this query may only come afterwards.
  EXPECT_EQ(QueryText(*db_, "SELECT COUNT(*) FROM t"), "0");
  {
    auto tx = db_->Begin(Context::Background());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('kept')"));
    ASSERT_TRUE(tx->Commit());
    // A finished transaction refuses further statements instead of running them outside any
    // transaction. Had this insert gone through, the group_concat below would give "kept,after".
    EXPECT_FALSE(tx->Exec("INSERT INTO t (v) VALUES ('after')")) << "no statement after commit";
    EXPECT_FALSE(tx->Commit());
  }
  EXPECT_EQ(QueryText(*db_, "SELECT group_concat(v) FROM t"), "kept");
  {
    auto tx = db_->BeginRead(Context::Background());
    ASSERT_TRUE(tx);
    auto v = tx->QueryOne("SELECT v FROM t", {}, [](const Row& r) { return r.Text(0); });
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value_or("<no row>"), "kept");
    ASSERT_TRUE(tx->Commit());
    EXPECT_FALSE(tx->QueryOne("SELECT v FROM t", {}, [](const Row& r) { return r.Text(0); }))
        << "no query after commit";
    EXPECT_FALSE(tx->ForEach("SELECT v FROM t", [](const Row&) {}));
  }
  // A cancelled request still gets its rollback.
  Context ctx;
  {
    // The transaction keeps watching ctx after Begin: cancelling it later makes the next Exec
    // fail. ctx is declared outside the block so that it outlives tx.
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('cancelled')"));
    ctx.Cancel();
    EXPECT_FALSE(tx->Exec("INSERT INTO t (v) VALUES ('more')"));
  }
  // Only 'kept' remains. The rollback worked although the context was already cancelled, so it
  // cannot depend on that context.
  EXPECT_EQ(QueryText(*db_, "SELECT COUNT(*) FROM t"), "1");
  EXPECT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (v) VALUES ('next')"))
      << "the lock and the connection are free again";
}

// Whether each way of using the database moves the data generation: every committed write does,
// a read, a rollback, a read-only transaction and a write that asks to keep it do not.
TEST_F(DatabaseTest, GenerationRisesWithEveryCommittedWrite) {
  const Context& bg = Context::Background();
  struct Case {
    const char* name;
    // Results with a value are mapped to an empty one so that the cases share one signature.
    std::function<core::Status(Database&)> run;
    bool raises;
  };
  // A rise does not prove that data changed: an update that matches no row, a failed Exec and a
  // borrowed connection that does nothing raise the generation too. In the other direction,
  // ExecKeepingGeneration writes without a rise, so its callers must know that readers relying on
  // the number will not notice.
  const std::vector<Case> cases = {
      {"exec insert",
       [&](Database& db) { return db.Exec(bg, "INSERT INTO t (v) VALUES ('a')").map([](auto) {}); },
       true},
      {"exec update of no row",
       [&](Database& db) {
         return db.Exec(bg, "UPDATE t SET v = 'x' WHERE id = -1").map([](auto) {});
       },
       true},
      {"failed exec",
       [&](Database& db) { return db.Exec(bg, "INSERT INTO nope VALUES (1)").map([](auto) {}); },
       true},
      {"query",
       [&](Database& db) { return One(db, bg, "SELECT COUNT(*) FROM t").map([](auto) {}); }, false},
      {"query that writes",
       [&](Database& db) {
         // Goes through the query path, yet RETURNING makes it a write. The method called is
         // therefore not enough to decide whether the generation moves.
         return One(db, bg, "INSERT INTO t (v) VALUES ('r') RETURNING id").map([](auto) {});
       },
       true},
      {"committed write transaction",
       [&](Database& db) -> core::Status {
         TRY_ASSIGN(auto tx, db.Begin(bg));
         TRY_STATUS(tx.Exec("INSERT INTO t (v) VALUES ('b')"));
         return tx.Commit();
       },
       true},
      {"rolled back write transaction",
       [&](Database& db) -> core::Status {
         TRY_ASSIGN(auto tx, db.Begin(bg));
         TRY_STATUS(tx.Exec("INSERT INTO t (v) VALUES ('c')"));
         return tx.Rollback();
       },
       false},
      {"abandoned write transaction",
       [&](Database& db) -> core::Status {
         TRY_ASSIGN(auto tx, db.Begin(bg));
         // Neither Commit nor Rollback is called; the destructor of tx rolls back when the lambda
         // returns.
         return tx.Exec("INSERT INTO t (v) VALUES ('d')").map([](auto) {});
       },
       false},
      {"read transaction",
       [&](Database& db) -> core::Status {
         TRY_ASSIGN(auto tx, db.BeginRead(bg));
         TRY_STATUS(tx.ForEach("SELECT v FROM t", [](const Row&) {}));
         return tx.Commit();
       },
       false},
      {"read transaction that writes after all",
       [&](Database& db) -> core::Status {
         // BeginRead does not forbid writing. What counts at commit is whether the transaction
         // wrote, not how it was started.
         TRY_ASSIGN(auto tx, db.BeginRead(bg));
         TRY_STATUS(tx.Exec("DELETE FROM t WHERE v = 'a'"));
         return tx.Commit();
       },
       true},
      {"with connection",
       [&](Database& db) { return db.WithConnection(bg, [](Connection&) { return core::Ok(); }); },
       true},
      {"ping", [&](Database& db) { return db.Ping(bg); }, false},
      {"exec keeping the generation",
       [&](Database& db) {
         return db.ExecKeepingGeneration(bg, "INSERT INTO t (v) VALUES ('k')").map([](auto) {});
       },
       false},
      {"failed exec keeping the generation",
       [&](Database& db) {
         return db.ExecKeepingGeneration(bg, "INSERT INTO nope VALUES (1)").map([](auto) {});
       },
       false},
  };
  // The cases share one database and run in order, so rows pile up and each check compares with
  // the generation just before its own case. The status is discarded because two cases are meant
  // to fail.
  for (const auto& c : cases) {
    const uint64_t before = db_->Generation();
    (void)c.run(*db_);
    EXPECT_EQ(db_->Generation() > before, c.raises) << c.name;
    // The comparison above would also accept a generation that fell in a case expected not to
    // raise it. This line rules that out.
    EXPECT_GE(db_->Generation(), before) << c.name;
  }
}

// A transaction reports a generation that can label the data read in it: equal to the database's
// when nothing has been written since, and higher in a transaction begun after a write. The first
// one must end before the Exec, which needs the lock.
TEST_F(DatabaseTest, TransactionSeesTheGenerationOfItsData) {
  const Context& bg = Context::Background();
  uint64_t seen = 0;
  {
    auto read = db_->BeginRead(bg);
    ASSERT_TRUE(read);
    seen = read->Generation();
    EXPECT_EQ(seen, db_->Generation());
  }
  ASSERT_TRUE(db_->Exec(bg, "INSERT INTO t (v) VALUES ('w')"));
  auto after = db_->BeginRead(bg);
  ASSERT_TRUE(after);
  EXPECT_GT(after->Generation(), seen);
}

// No result set outlives its statement: a row exists only inside the callback.
static_assert(!std::is_copy_constructible_v<Row> && !std::is_move_constructible_v<Row>);

TEST_F(DatabaseTest, ArgumentsFromTemporariesOwnTheirText) {
  // Built in one statement and used in the next: the temporaries are gone by then.
  const Args args{std::string(64, 'a') + "1", std::string(200, 'b'), core::ToLowerASCII("Q")};
  std::vector<std::string> churn;
  for (int i = 0; i < 64; ++i) churn.emplace_back(200, 'x');  // reuses freed blocks
  ASSERT_TRUE(
      db_->Exec(Context::Background(), "INSERT INTO t (id, v) VALUES (1, ? || ? || ?)", args));
  EXPECT_EQ(QueryText(*db_, "SELECT v FROM t"),
            std::string(64, 'a') + "1" + std::string(200, 'b') + "q");
}

TEST_F(DatabaseTest, QueriesAreResetBeforeTheyReturn) {
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(db_->Exec(Context::Background(), "INSERT INTO t (id, v) VALUES (?, ?)",
                          {i, std::to_string(i)}));
  }
  // A second connection can truncate the log only while no read of ours is open.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("t.db").c_str(), &other), SQLITE_OK);
  // Column 0 of the checkpoint's row is 1 when another connection got in its way. This connection
  // has no busy timeout, so the probe answers at once instead of waiting for the reader. An
  // unanswered probe leaves -1 and counts as not blocked, which is why a blocked result is also
  // demanded during a running read.
  auto reader_blocks_checkpoint = [&] {
    int busy = -1;
    sqlite3_exec(
        other, "PRAGMA wal_checkpoint(TRUNCATE)",
        [](void* out, int, char** vals, char**) {
          *static_cast<int*>(out) = std::atoi(vals[0]);
          return 0;
        },
        &busy, nullptr);
    return busy == 1;
  };
  constexpr std::string_view kSql = "SELECT v FROM t ORDER BY id";
  bool blocked_inside = false;
  // The second round shows the reset: a statement left on its first row would carry on and return
  // "2" instead of "1".
  for (int round = 0; round < 2; ++round) {
    // A write first, so the log has frames that a reader pins.
    ASSERT_TRUE(db_->Exec(Context::Background(), "UPDATE t SET n = ?", {round}));
    // One row of five; the cached statement must start over next time.
    auto first = db_->QueryOne(Context::Background(), kSql, {}, [&](const Row& r) {
      blocked_inside = reader_blocks_checkpoint();
      return r.Text(0);
    });
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->value_or(""), "1") << "round " << round;
    EXPECT_TRUE(blocked_inside) << "the probe must see a running read";
    EXPECT_FALSE(reader_blocks_checkpoint()) << "round " << round << ": read left open";
  }
  // An error from the callback stops the query, is returned, and leaves nothing open.
  int seen = 0;
  auto stopped = db_->ForEach(Context::Background(), kSql, {}, [&](const Row&) -> core::Status {
    // Fails on the second of five rows. That seen stays at 2 shows that no further row was
    // delivered after the error.
    if (++seen == 2) return core::Err(core::Error("stop here"));
    return core::Ok();
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "stop here");
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(reader_blocks_checkpoint()) << "read left open after an error";
  // The same text open twice at once (nested) gives two independent cursors.
  std::string order;
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  // The outer query adds "1" and "2", then the inner one runs through (1) to (5), and the outer
  // continues with "345". If both shared one cursor, the inner run would destroy the outer
  // position. Int(0) works here because SQLite converts the text "2" to a number.
  auto nested = tx->ForEach(kSql, [&](const Row& outer) -> core::Status {
    order += outer.Text(0);
    if (outer.Int(0) != 2) return core::Ok();
    return tx->ForEach(kSql, [&](const Row& inner) { order += "(" + inner.Text(0) + ")"; });
  });
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(order, "12(1)(2)(3)(4)(5)345");
  // Ending the transaction from inside its own query would free the lock under a running
  // statement: refused.
  auto early = tx->ForEach(kSql, [&](const Row&) -> core::Status {
    // Commit is refused, so TRY_STATUS returns its error at once and ForEach passes it on. The
    // transaction stays usable, as the update and the commit further down show.
    TRY_STATUS(tx->Commit());
    return tx->Rollback();
  });
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "transaction cannot end while one of its queries runs");
  // A write with RETURNING runs to its end even when only its first row is wanted.
  auto first_id =
      tx->QueryOne("UPDATE t SET n = 7 RETURNING id", {}, [](const Row& r) { return r.Int(0); });
  ASSERT_TRUE(first_id) << first_id.error().message();
  EXPECT_TRUE(first_id->has_value());
  ASSERT_TRUE(tx->Commit());
  // Counted after the commit: all five rows hold 7, not just the one whose id was returned.
  EXPECT_EQ(QueryText(*db_, "SELECT COUNT(*) FROM t WHERE n = 7"), "5");
  EXPECT_FALSE(reader_blocks_checkpoint());
  sqlite3_close(other);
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
    // Both kinds end after about 100 ms, one through its own deadline and the other through a
    // Cancel from a second thread, so the query is already running when it is stopped.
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
    // Must come before the ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable terminates the program. In the deadline case no thread was started
    // and there is nothing to join.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(res.has_value()) << "query ran to the end: " << *res;
    EXPECT_EQ(res.error().message(), c.want);
    // The next request's statement is not affected.
    EXPECT_EQ(QueryText(*db_, "SELECT 7"), "7");
  }
}

TEST_F(DatabaseTest, DoneContextDoesNotWaitForTheLockForever) {
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  Context deadline(Context::Clock::now() + std::chrono::milliseconds(50));
  Context cancelled;
  cancelled.Cancel();
  std::string got_deadline, got_cancelled, got_begin;
  // The main thread holds the transaction until after the join, so the lock cannot come free in
  // the meantime. The first call can only end through its 50 ms deadline, and the others find
  // their context already cancelled. A call that ignored its context would hang the test. The
  // strings are read only after the join, so they need no lock.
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
    // Even threads read and write back in two steps, odd ones increment in a single statement. If
    // two of them could both read 5, both would store 6 and one increment would be lost. With 8
    // threads of 40 rounds the final value must be exactly 320.
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        if (i % 2 == 0) {
          // Read-modify-write: only correct when nobody else runs in between.
          auto tx = db_->Begin(Context::Background());
          if (!tx) {
            ++failures;
            continue;
          }
          auto n = tx->QueryOne("SELECT n FROM t WHERE id = 1", {},
                                [](const Row& row) { return row.Int(0); });
          if (!n || !n->has_value()) {
            ++failures;
            // Leaving the round destroys tx, which rolls back and frees the lock for the other
            // threads.
            continue;
          }
          // The first dereference opens the result and the second the optional row value; both
          // were checked above.
          if (!tx->Exec("UPDATE t SET n = ? WHERE id = 1", {**n + 1}) || !tx->Commit()) {
            ++failures;
          }
        } else {
          if (!db_->Exec(Context::Background(), "UPDATE t SET n = n + 1 WHERE id = 1")) ++failures;
          if (!db_->Ping(Context::Background())) ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(QueryText(*db_, "SELECT n FROM t WHERE id = 1"), std::to_string(kThreads * kRounds));
}

// The file must still be the one at its path: writes to a deleted or replaced file are lost.
TEST(DatabasePingTest, FailsOnceTheFileIsNoLongerAtItsPath) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& other)> change;
  } cases[] = {
      {"deleted", [](const std::string& path, const std::string&) { std::filesystem::remove(path); }},
      {"replaced",
       [](const std::string& path, const std::string& other) {
         std::filesystem::rename(other, path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("n.db");
    const std::string other = dir.File("other.db");
    auto db = OpenTestDB(path);
    // Creates a complete database and closes it again. The replacement is thus valid in itself,
    // and Ping can only object to it being a different file.
    OpenTestDB(other).reset();
    ASSERT_TRUE(db->Ping(Context::Background()));
    // The open connection keeps its handle on the old file, so ordinary queries could still
    // succeed. Ping has to compare the path with the file it opened.
    c.change(path, other);
    auto ping = db->Ping(Context::Background());
    ASSERT_FALSE(ping);
    EXPECT_EQ(ping.error().message(), "database file has been deleted or replaced");
  }
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesWork) {
  ASSERT_TRUE(db_->Ping(Context::Background()));
  ASSERT_TRUE(db_->Close());
  EXPECT_TRUE(db_->Close()) << "closing twice is harmless";
  auto ping = db_->Ping(Context::Background());
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message(), "database is closed");
  // Even a statement that touches no table is refused after Close.
  EXPECT_FALSE(db_->Exec(Context::Background(), "SELECT 1"));
  EXPECT_FALSE(db_->Begin(Context::Background()));
}

}  // namespace
}  // namespace norrin::db
