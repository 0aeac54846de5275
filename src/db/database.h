// The one SQLite connection of the process behind a lock: every statement and transaction takes
// the lock, and inside a transaction statements go through the transaction object. The connection
// is opened without SQLite's own mutex (NOMUTEX) because nothing reaches it without our lock:
// rows are only seen inside ForEach / QueryOne callbacks, which run to the end of the statement
// and reset it before returning, so no statement outlives the lock. A running statement stops
// when its request's context is done (progress handler, never sqlite3_interrupt).
// A data generation, raised under the lock by every committed write, tells readers whether
// anything they cached from the database may have changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norrin::db {

using core::Result;
using core::Status;

// A bound parameter: NULL, integer, real or text. Text from an lvalue is viewed (it must outlive
// the call that binds it, as every argument list written in the call does); a temporary string
// is moved in and owned, so an argument list kept in a variable never points at freed text.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string_view, std::string>;
struct Arg {
  Value v;
  Arg(std::nullptr_t) : v(nullptr) {}                      // NOLINT
  Arg(int v_) : v(static_cast<int64_t>(v_)) {}             // NOLINT
  Arg(int64_t v_) : v(v_) {}                               // NOLINT
  Arg(bool v_) : v(static_cast<int64_t>(v_ ? 1 : 0)) {}    // NOLINT
  Arg(double v_) : v(v_) {}                                // NOLINT
  Arg(std::string_view v_) : v(v_) {}                      // NOLINT
  Arg(const std::string& v_) : v(std::string_view(v_)) {}  // NOLINT
  Arg(std::string&& v_) : v(std::move(v_)) {}              // NOLINT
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

// The current row of a running query, handed to the callback of ForEach or QueryOne. It can be
// neither copied nor moved, so it cannot outlive the step it belongs to; read what you need into
// your own values. TextView is valid until the callback returns.
class Row {
 public:
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  int64_t Int(int col) const;
  double Double(int col) const;
  std::string Text(int col) const;
  std::string_view TextView(int col) const;
  bool IsNull(int col) const;
  std::optional<double> NullableDouble(int col) const;

 private:
  friend class Connection;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

namespace detail {

// A borrowed callable Status(const Row&), without the allocation of std::function.
class RowFn {
 public:
  template <class F>
  explicit RowFn(F& fn) : obj_(&fn), call_(&Call<F>) {}
  Status operator()(const Row& row) const { return call_(obj_, row); }

 private:
  template <class F>
  static Status Call(void* obj, const Row& row) {
    F& fn = *static_cast<F*>(obj);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const Row&>>) {
      fn(row);
      return core::Ok();
    } else {
      return fn(row);
    }
  }
  void* obj_;
  Status (*call_)(void*, const Row&);
};

template <class F>
using OneResult = std::invoke_result_t<F&, const Row&>;

}  // namespace detail

// The statements of a locked connection (used by Transaction and Database). It is only reached
// while its Database's lock is held; every query runs to its end (or is reset) before returning.
class Connection {
 public:
  explicit Connection(sqlite3* db);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql, const Args& args = {});
  // Calls fn(row) for every row; fn returns void or Status (an error stops the query and is
  // returned). The statement is reset before ForEach returns.
  template <class F>
  Status ForEach(const core::Context& ctx, std::string_view sql, const Args& args, F&& fn) {
    return Run(ctx, sql, args, detail::RowFn(fn), false);
  }
  // fn(row) of the first row, or nullopt when there is none. A statement that writes (RETURNING)
  // still runs to its end.
  template <class F>
  Result<std::optional<detail::OneResult<F>>> QueryOne(const core::Context& ctx,
                                                       std::string_view sql, const Args& args,
                                                       F&& fn) {
    std::optional<detail::OneResult<F>> out;
    auto keep = [&](const Row& row) { out.emplace(fn(row)); };
    TRY_STATUS(Run(ctx, sql, args, detail::RowFn(keep), true));
    return out;
  }
  // Runs sql (possibly several statements) without parameters.
  Status ExecScript(const core::Context& ctx, std::string_view sql);
  // Prepares sql into the statement cache without running it, so a later Exec or query of the
  // same text reuses it; reports syntax and schema errors early.
  Status PrepareCached(std::string_view sql);
  sqlite3* raw() { return db_; }

 private:
  Status Run(const core::Context& ctx, std::string_view sql, const Args& args, detail::RowFn fn,
             bool first_only);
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
  // As Connection::ForEach and QueryOne, inside this transaction.
  template <class F>
  Status ForEach(std::string_view sql, const Args& args, F&& fn) {
    TRY_STATUS(Live());
    Running running(running_);
    return conn_->ForEach(*ctx_, sql, args, fn);
  }
  template <class F>
  Status ForEach(std::string_view sql, F&& fn) {
    return ForEach(sql, Args{}, fn);
  }
  template <class F>
  Result<std::optional<detail::OneResult<F>>> QueryOne(std::string_view sql, const Args& args,
                                                       F&& fn) {
    TRY_STATUS(Live());
    Running running(running_);
    return conn_->QueryOne(*ctx_, sql, args, fn);
  }
  Status ExecScript(std::string_view sql);
  Status Prepare(std::string_view sql);
  // Both refuse while a query of this transaction is running (from inside its callback): the
  // lock must outlive every statement.
  Status Commit();
  Status Rollback();
  const core::Context& Ctx() const { return *ctx_; }
  // The data generation this transaction sees: no write can commit while it is open.
  uint64_t Generation() const { return generation_->load(std::memory_order_acquire); }

 private:
  friend class Database;
  struct Running {
    explicit Running(int& n) : n_(n) { ++n_; }
    ~Running() { --n_; }
    int& n_;
  };
  Status Live() const;
  Transaction(std::unique_lock<std::timed_mutex> lock, Connection* conn, const core::Context* ctx,
              std::atomic<uint64_t>* generation, bool write);
  std::unique_lock<std::timed_mutex> lock_;
  Connection* conn_;
  const core::Context* ctx_;
  std::atomic<uint64_t>* generation_;
  // A write transaction raises the generation when it commits; a read transaction only when
  // rows were changed in it after all.
  bool write_;
  int64_t changes_at_begin_;
  bool done_ = false;
  int running_ = 0;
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
  Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql, const Args& args = {});
  // As Exec, but the generation stays: only for writes to tables that no generation-keyed cache
  // is built from (the settings), so that such a write, made on every guarded AI request for its
  // audit list, does not throw away the cached snapshots.
  Result<ExecResult> ExecKeepingGeneration(const core::Context& ctx, std::string_view sql,
                                           const Args& args = {});
  // A statement that writes (RETURNING) raises the generation like Exec.
  template <class F>
  Status ForEach(const core::Context& ctx, std::string_view sql, const Args& args, F&& fn) {
    TRY_ASSIGN(auto lock, Lock(ctx));
    RaiseIfChanged raise(*this);
    return conn_->ForEach(ctx, sql, args, fn);
  }
  template <class F>
  Result<std::optional<detail::OneResult<F>>> QueryOne(const core::Context& ctx,
                                                       std::string_view sql, const Args& args,
                                                       F&& fn) {
    TRY_ASSIGN(auto lock, Lock(ctx));
    RaiseIfChanged raise(*this);
    return conn_->QueryOne(ctx, sql, args, fn);
  }
  // Runs fn with the connection locked (several statements that must not be split, or one
  // that cannot run inside a transaction, such as VACUUM INTO).
  template <class F>
  auto WithConnection(const core::Context& ctx, F&& fn)
      -> decltype(fn(std::declval<Connection&>()));

  // Write transaction (BEGIN IMMEDIATE) or read transaction (BEGIN DEFERRED).
  Result<Transaction> Begin(const core::Context& ctx);
  Result<Transaction> BeginRead(const core::Context& ctx);

  // Whether the database answers: the connection runs a statement within ctx (waiting for the
  // lock like any other), and the file is still the one at its path.
  Status Ping(const core::Context& ctx);
  Status Close();
  const std::string& path() const { return path_; }

  // Raised by every committed write transaction, every Exec and every WithConnection (which may
  // write), not by ExecKeepingGeneration, before the lock is released: a reader that loads it after
  // a write was acknowledged sees that write's generation or a later one. It starts at 1 with each
  // open.
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  Database(sqlite3* db, std::string path);
  Result<std::unique_lock<std::timed_mutex>> Lock(const core::Context& ctx);
  Result<Transaction> BeginWith(const core::Context& ctx, std::string_view sql, bool write);
  void Raise() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  // Raises the generation when it goes if rows were changed meanwhile.
  struct RaiseIfChanged {
    explicit RaiseIfChanged(Database& db);
    ~RaiseIfChanged();
    Database& db;
    int64_t changes;
  };

  std::timed_mutex mu_;
  std::atomic<uint64_t> generation_{1};
  std::unique_ptr<Connection> conn_;
  std::string path_;
  bool closed_ = false;
};

template <class F>
auto Database::WithConnection(const core::Context& ctx, F&& fn)
    -> decltype(fn(std::declval<Connection&>())) {
  auto lock = Lock(ctx);
  if (!lock) return core::Err(lock.error());
  // Raised on every way out, the lock still held: fn may have written.
  struct RaiseOnExit {
    Database& db;
    ~RaiseOnExit() { db.Raise(); }
  } raise{*this};
  return fn(*conn_);
}

// "?,?,?" with one placeholder per value of an IN list; values are always bound, never written
// into the SQL text.
std::string Placeholders(size_t count);

// Appends read_row(row) for every row of sql to out.
template <class T, class F>
Status ReadAll(Transaction& tx, std::string_view sql, const Args& args, std::vector<T>& out,
               F read_row) {
  return tx.ForEach(sql, args, [&](const Row& row) { out.push_back(read_row(row)); });
}
template <class T, class F>
Status ReadAll(Transaction& tx, std::string_view sql, std::vector<T>& out, F read_row) {
  return ReadAll(tx, sql, Args{}, out, std::move(read_row));
}

}  // namespace norrin::db
