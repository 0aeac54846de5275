// The one SQLite connection of the process behind a lock: every statement and transaction takes
// the lock, and inside a transaction statements go through the transaction object. A running
// statement stops when its request's context is done (progress handler, never sqlite3_interrupt).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norrin::db {

using core::Result;
using core::Status;

// A bound parameter: NULL, integer, real or text.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string_view>;
struct Arg {
  Value v;
  Arg(std::nullptr_t) : v(nullptr) {}                      // NOLINT
  Arg(int v_) : v(static_cast<int64_t>(v_)) {}             // NOLINT
  Arg(int64_t v_) : v(v_) {}                               // NOLINT
  Arg(bool v_) : v(static_cast<int64_t>(v_ ? 1 : 0)) {}    // NOLINT
  Arg(double v_) : v(v_) {}                                // NOLINT
  Arg(std::string_view v_) : v(v_) {}                      // NOLINT
  Arg(const std::string& v_) : v(std::string_view(v_)) {}  // NOLINT
  Arg(const char* v_) : v(std::string_view(v_)) {}         // NOLINT
  Arg(const std::optional<double>& o) {                    // NOLINT
    if (o)
      v = *o;
    else
      v = nullptr;
  }
  Arg(const std::optional<int64_t>& o) {  // NOLINT
    if (o)
      v = *o;
    else
      v = nullptr;
  }
};
using Args = std::vector<Arg>;

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

class Connection;

// One prepared statement with its parameters bound; step through rows with Next(). It must be
// destroyed while the connection is still held (inside WithConnection or the transaction);
// destruction resets the statement, so an unfinished result set never keeps a read open.
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) = delete;
  ~Rows();
  // true: a row is ready; false: done. Error on a failed step (or a cancelled context).
  Result<bool> Next();
  int64_t Int(int col) const;
  double Double(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;
  std::optional<double> NullableDouble(int col) const;

 private:
  friend class Connection;
  Rows(Connection* conn, sqlite3_stmt* stmt, const core::Context* ctx);
  Connection* conn_;
  sqlite3_stmt* stmt_;
  const core::Context* ctx_;
};

// The statements of a locked connection (used by Transaction and Database).
class Connection {
 public:
  explicit Connection(sqlite3* db);
  ~Connection();
  Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql, const Args& args = {});
  Result<Rows> Query(const core::Context& ctx, std::string_view sql, const Args& args = {});
  // Runs sql (possibly several statements) without parameters.
  Status ExecScript(const core::Context& ctx, std::string_view sql);
  // Prepares sql into the statement cache without running it, so a later Exec or Query of the
  // same text reuses it; reports syntax and schema errors early.
  Status PrepareCached(std::string_view sql);
  sqlite3* raw() { return db_; }

 private:
  friend class Rows;
  Result<sqlite3_stmt*> Prepare(std::string_view sql, const Args& args);
  Result<sqlite3_stmt*> Acquire(std::string_view sql);
  void Release(sqlite3_stmt* stmt);
  // Steps stmt once with ctx as the context the progress handler watches.
  int Step(sqlite3_stmt* stmt, const core::Context& ctx);
  core::Error StepError(int rc, const core::Context& ctx) const;
  core::Error LastError() const;
  static int OnProgress(void* self);
  sqlite3* db_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
  const core::Context* active_ctx_ = nullptr;
};

class Database;

// Holds the connection from Begin until Commit or destruction; rolls back unless committed.
class Transaction {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<ExecResult> Exec(std::string_view sql, const Args& args = {});
  Result<Rows> Query(std::string_view sql, const Args& args = {});
  Status ExecScript(std::string_view sql);
  Status Prepare(std::string_view sql);
  Status Commit();
  Status Rollback();
  const core::Context& Ctx() const { return *ctx_; }

 private:
  friend class Database;
  Transaction(std::unique_lock<std::timed_mutex> lock, Connection* conn, const core::Context* ctx);
  std::unique_lock<std::timed_mutex> lock_;
  Connection* conn_;
  const core::Context* ctx_;
  bool done_ = false;
};

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // OpenSQLite: creates the directory (0755), opens the file, applies the four PRAGMAs in
  // order and pings; failures carry the documented texts.
  static Result<std::unique_ptr<Database>> Open(const std::string& path);

  // Single statements outside a transaction; each takes the lock for its duration.
  // Query's rows must be read through WithConnection, so it is not offered here.
  Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql, const Args& args = {});
  // Runs fn with the connection locked (for reads that step through rows).
  template <class F>
  auto WithConnection(const core::Context& ctx, F&& fn)
      -> decltype(fn(std::declval<Connection&>()));

  // Write transaction (BEGIN IMMEDIATE) or read transaction (BEGIN DEFERRED).
  Result<Transaction> Begin(const core::Context& ctx);
  Result<Transaction> BeginRead(const core::Context& ctx);

  Status Ping(const core::Context& ctx);
  Status Close();
  const std::string& path() const { return path_; }

 private:
  Database(sqlite3* db, std::string path);
  Result<std::unique_lock<std::timed_mutex>> Lock(const core::Context& ctx);
  Result<Transaction> BeginWith(const core::Context& ctx, std::string_view sql);

  std::timed_mutex mu_;
  std::unique_ptr<Connection> conn_;
  std::string path_;
  bool closed_ = false;
};

template <class F>
auto Database::WithConnection(const core::Context& ctx, F&& fn)
    -> decltype(fn(std::declval<Connection&>())) {
  auto lock = Lock(ctx);
  if (!lock) return core::Err(lock.error());
  return fn(*conn_);
}

}  // namespace norrin::db
