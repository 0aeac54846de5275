#include "db/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace norrin::db {

namespace {

using core::Err;
using core::Error;
using core::Ok;

// How many virtual-machine steps run between two looks at the context.
constexpr int kProgressSteps = 1000;
// Idle prepared statements kept; beyond this a released statement is finalised.
constexpr size_t kMaxCachedStatements = 256;
constexpr auto kLockPoll = std::chrono::milliseconds(5);

Error ContextError(const core::Context& ctx) {
  if (ctx.HasDeadline() && core::Context::Clock::now() >= ctx.Deadline()) {
    return Error("context deadline exceeded");
  }
  return Error("context canceled");
}

Error ClosedError() { return Error("database is closed"); }
Error MovedError() { return Error("database file has been deleted or replaced"); }

// mkdir -p with mode 0755 for every directory it creates.
Status MakeDirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    const std::string p = partial.string();
    if (p.empty() || p == "/") continue;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Err(Error("mkdir " + p + ": not a directory"));
      continue;
    }
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
      return Err(Error("mkdir " + p + ": " + std::strerror(errno)));
    }
  }
  return Ok();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connection

// Idle prepared statements by SQL text. Only touched under the database lock, like everything
// else of the connection.
struct Connection::Cache {
  std::unordered_multimap<std::string, sqlite3_stmt*> idle;
  // The text each live statement was asked for (SQLite's own copy may drop a trailing part).
  std::unordered_map<sqlite3_stmt*, std::string> keys;
};

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {
  sqlite3_progress_handler(db_, kProgressSteps, &Connection::OnProgress, this);
}

Connection::~Connection() {
  for (auto& [sql, stmt] : cache_->idle) sqlite3_finalize(stmt);
  cache_->idle.clear();
  cache_->keys.clear();
  if (db_ != nullptr) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

int Connection::OnProgress(void* self) {
  const auto* conn = static_cast<Connection*>(self);
  return conn->active_ctx_ != nullptr && conn->active_ctx_->Done() ? 1 : 0;
}

Error Connection::LastError() const { return Error(sqlite3_errmsg(db_)); }

Error Connection::StepError(int rc, const core::Context& ctx) const {
  if (rc == SQLITE_INTERRUPT && ctx.Done()) return ContextError(ctx);
  return LastError();
}

int Connection::Step(sqlite3_stmt* stmt, const core::Context& ctx) {
  if (ctx.Done()) return SQLITE_INTERRUPT;
  active_ctx_ = &ctx;
  int rc = sqlite3_step(stmt);
  active_ctx_ = nullptr;
  return rc;
}

Result<sqlite3_stmt*> Connection::Acquire(std::string_view sql) {
  auto it = cache_->idle.find(std::string(sql));
  if (it != cache_->idle.end()) {
    sqlite3_stmt* stmt = it->second;
    cache_->idle.erase(it);
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    Error e = LastError();
    sqlite3_finalize(stmt);
    return Err(e);
  }
  if (stmt == nullptr) return Err(Error("empty SQL statement"));
  // One statement per call: trailing text other than blanks and ';' would be silently ignored.
  for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(stmt);
      return Err(Error("more than one SQL statement given; use ExecScript"));
    }
  }
  cache_->keys.emplace(stmt, std::string(sql));
  return stmt;
}

Result<sqlite3_stmt*> Connection::Prepare(std::string_view sql, const Args& args) {
  TRY_ASSIGN(sqlite3_stmt * stmt, Acquire(sql));
  int want = sqlite3_bind_parameter_count(stmt);
  if (want != static_cast<int>(args.size())) {
    Release(stmt);
    return Err(Error("sql: expected " + std::to_string(want) + " arguments, got " +
                     std::to_string(args.size())));
  }
  for (int i = 0; i < want; ++i) {
    const Value& v = args[static_cast<size_t>(i)].v;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, i + 1);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, i + 1, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, i + 1, *d);
    } else {
      const std::string_view s = std::holds_alternative<std::string>(v)
                                     ? std::string_view(std::get<std::string>(v))
                                     : std::get<std::string_view>(v);
      // SQLITE_STATIC: the text outlives the statement's run, which ends before the call that
      // bound it returns (the bindings are cleared on release).
      rc = sqlite3_bind_text64(stmt, i + 1, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) {
      Error e = LastError();
      Release(stmt);
      return Err(e);
    }
  }
  return stmt;
}

void Connection::Release(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto key = cache_->keys.find(stmt);
  if (key == cache_->keys.end() || cache_->idle.size() >= kMaxCachedStatements) {
    if (key != cache_->keys.end()) cache_->keys.erase(key);
    sqlite3_finalize(stmt);
    return;
  }
  cache_->idle.emplace(key->second, stmt);
}

Status Connection::PrepareCached(std::string_view sql) {
  TRY_ASSIGN(sqlite3_stmt * stmt, Acquire(sql));
  Release(stmt);
  return Ok();
}

Result<ExecResult> Connection::Exec(const core::Context& ctx, std::string_view sql,
                                    const Args& args) {
  if (ctx.Done()) return Err(ContextError(ctx));
  TRY_ASSIGN(sqlite3_stmt * stmt, Prepare(sql, args));
  int rc;
  // Statements with RETURNING produce rows; run them to the end.
  while ((rc = Step(stmt, ctx)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    Error e = StepError(rc, ctx);
    Release(stmt);
    return Err(e);
  }
  ExecResult res{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
  Release(stmt);
  return res;
}

Status Connection::Run(const core::Context& ctx, std::string_view sql, const Args& args,
                       detail::RowFn fn, bool first_only) {
  if (ctx.Done()) return Err(ContextError(ctx));
  TRY_ASSIGN(sqlite3_stmt * stmt, Prepare(sql, args));
  // A read that wants one row stops there; a statement that writes (RETURNING) runs to its end.
  const bool stop_early = first_only && sqlite3_stmt_readonly(stmt) != 0;
  bool called = false;
  int rc;
  while ((rc = Step(stmt, ctx)) == SQLITE_ROW) {
    if (first_only && called) continue;
    called = true;
    Status st = fn(Row(stmt));
    if (!st) {
      Release(stmt);
      return st;
    }
    if (stop_early) {
      rc = SQLITE_DONE;
      break;
    }
  }
  if (rc != SQLITE_DONE) {
    Error e = StepError(rc, ctx);
    Release(stmt);
    return Err(e);
  }
  Release(stmt);
  return Ok();
}

Status Connection::ExecScript(const core::Context& ctx, std::string_view sql) {
  if (ctx.Done()) return Err(ContextError(ctx));
  std::string text(sql);
  active_ctx_ = &ctx;
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  active_ctx_ = nullptr;
  if (rc != SQLITE_OK) {
    Error e = (rc == SQLITE_INTERRUPT && ctx.Done())
                  ? ContextError(ctx)
                  : Error(msg != nullptr ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return Err(e);
  }
  return Ok();
}

// ---------------------------------------------------------------------------------------------
// Row

int64_t Row::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

double Row::Double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Row::Text(int col) const { return std::string(TextView(col)); }

std::string_view Row::TextView(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Row::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::optional<double> Row::NullableDouble(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Double(col);
}

// ---------------------------------------------------------------------------------------------
// Transaction

namespace {
Error TxDoneError() { return Error("transaction has already been committed or rolled back"); }
Error TxRunningError() { return Error("transaction cannot end while one of its queries runs"); }
}  // namespace

Transaction::Transaction(std::unique_lock<std::timed_mutex> lock, Connection* conn,
                         const core::Context* ctx, std::atomic<uint64_t>* generation, bool write)
    : lock_(std::move(lock)),
      conn_(conn),
      ctx_(ctx),
      generation_(generation),
      write_(write),
      changes_at_begin_(sqlite3_total_changes64(conn->raw())) {}

Transaction::Transaction(Transaction&& other) noexcept
    : lock_(std::move(other.lock_)),
      conn_(other.conn_),
      ctx_(other.ctx_),
      generation_(other.generation_),
      write_(other.write_),
      changes_at_begin_(other.changes_at_begin_),
      done_(other.done_) {
  other.done_ = true;
}

Transaction::~Transaction() {
  if (!done_) (void)Rollback();
}

Status Transaction::Live() const {
  if (done_) return Err(TxDoneError());
  return Ok();
}

Result<ExecResult> Transaction::Exec(std::string_view sql, const Args& args) {
  if (done_) return Err(TxDoneError());
  return conn_->Exec(*ctx_, sql, args);
}

Status Transaction::ExecScript(std::string_view sql) {
  if (done_) return Err(TxDoneError());
  return conn_->ExecScript(*ctx_, sql);
}

Status Transaction::Prepare(std::string_view sql) {
  if (done_) return Err(TxDoneError());
  return conn_->PrepareCached(sql);
}

Status Transaction::Commit() {
  if (done_) return Err(TxDoneError());
  if (running_ > 0) return Err(TxRunningError());
  // The commit is not cancellable: once the work is done, a vanished client must not undo it.
  auto res = conn_->Exec(core::Context::Background(), "COMMIT");
  if (!res) {
    // A failed COMMIT may leave the transaction open; the destructor or Rollback ends it.
    if (sqlite3_get_autocommit(conn_->raw()) != 0) {
      done_ = true;
      lock_ = {};
    }
    return Err(res.error());
  }
  // Before the lock goes: whoever takes it next, or reads the generation after this commit was
  // acknowledged, sees the new value.
  if (write_ || sqlite3_total_changes64(conn_->raw()) != changes_at_begin_) {
    generation_->fetch_add(1, std::memory_order_acq_rel);
  }
  done_ = true;
  lock_ = {};
  return Ok();
}

Status Transaction::Rollback() {
  if (done_) return Err(TxDoneError());
  if (running_ > 0) return Err(TxRunningError());
  done_ = true;
  Status st = Ok();
  // Rolling back must work even when the request's context has ended.
  if (sqlite3_get_autocommit(conn_->raw()) == 0) {
    auto res = conn_->Exec(core::Context::Background(), "ROLLBACK");
    if (!res) st = Err(res.error());
  }
  lock_ = {};
  return st;
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(sqlite3* db, std::string path)
    : conn_(std::make_unique<Connection>(db)), path_(std::move(path)) {}

Database::~Database() { (void)Close(); }

Result<std::unique_ptr<Database>> Database::Open(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty() && dir != ".") {
    TRY_STATUS(MakeDirs(dir).map_error(core::WrapWith("创建数据库目录失败")));
  }

  sqlite3* raw = nullptr;
  // NOMUTEX: the connection is only ever used under our own lock (see the header).
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_close_v2(raw);
    return Err(core::Wrap("打开 SQLite 失败", e));
  }

  static constexpr const char* kPragmas[] = {
      "PRAGMA journal_mode = WAL;",
      "PRAGMA synchronous = NORMAL;",
      "PRAGMA foreign_keys = ON;",
      "PRAGMA busy_timeout = 5000;",
      // Tuning after the four: a 16 MiB page cache and reads through a memory map, so a store
      // of tens of thousands of batches (some 6 MB) stays in memory between snapshots instead of
      // being read again through the 2 MB default cache.
      "PRAGMA cache_size = -16384;",
      "PRAGMA mmap_size = 268435456;",
  };
  for (const char* pragma : kPragmas) {
    char* msg = nullptr;
    rc = sqlite3_exec(raw, pragma, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      Error e(msg != nullptr ? msg : sqlite3_errstr(rc));
      sqlite3_free(msg);
      sqlite3_close_v2(raw);
      return Err(core::Wrap(std::string("执行 SQLite PRAGMA(") + pragma + ") 失败", e));
    }
  }

  std::unique_ptr<Database> db(new Database(raw, path));
  // At the start the schema is read too, so that a file that is no database fails here.
  auto ping = db->Ping(core::Context::Background());
  if (ping) {
    ping = db->conn_->ForEach(core::Context::Background(), "SELECT 1 FROM sqlite_master LIMIT 1",
                              {}, [](const Row&) {});
  }
  if (!ping) {
    (void)db->Close();
    return Err(core::Wrap("验证 SQLite 连通性失败", ping.error()));
  }
  return db;
}

Result<std::unique_lock<std::timed_mutex>> Database::Lock(const core::Context& ctx) {
  std::unique_lock<std::timed_mutex> lock(mu_, std::defer_lock);
  // system_clock: the steady-clock wait of the standard library is invisible to ThreadSanitizer;
  // a clock jump only changes how often the context is looked at.
  while (!lock.try_lock_until(std::chrono::system_clock::now() + kLockPoll)) {
    if (ctx.Done()) return Err(ContextError(ctx));
  }
  if (ctx.Done()) return Err(ContextError(ctx));
  if (closed_) return Err(ClosedError());
  return lock;
}

Database::RaiseIfChanged::RaiseIfChanged(Database& d)
    : db(d), changes(sqlite3_total_changes64(d.conn_->raw())) {}

Database::RaiseIfChanged::~RaiseIfChanged() {
  if (sqlite3_total_changes64(db.conn_->raw()) != changes) db.Raise();
}

Result<ExecResult> Database::Exec(const core::Context& ctx, std::string_view sql,
                                  const Args& args) {
  TRY_ASSIGN(auto lock, Lock(ctx));
  auto res = conn_->Exec(ctx, sql, args);
  // Even a failed statement may have changed rows before it stopped (outside a transaction
  // nothing rolls them back), so the generation moves either way.
  Raise();
  return res;
}

Result<ExecResult> Database::ExecKeepingGeneration(const core::Context& ctx, std::string_view sql,
                                                   const Args& args) {
  TRY_ASSIGN(auto lock, Lock(ctx));
  return conn_->Exec(ctx, sql, args);
}

Result<Transaction> Database::BeginWith(const core::Context& ctx, std::string_view sql,
                                        bool write) {
  TRY_ASSIGN(auto lock, Lock(ctx));
  TRY_STATUS(conn_->Exec(ctx, sql));
  return Transaction(std::move(lock), conn_.get(), &ctx, &generation_, write);
}

Result<Transaction> Database::Begin(const core::Context& ctx) {
  return BeginWith(ctx, "BEGIN IMMEDIATE", true);
}

Result<Transaction> Database::BeginRead(const core::Context& ctx) {
  return BeginWith(ctx, "BEGIN", false);
}

Status Database::Ping(const core::Context& ctx) {
  TRY_ASSIGN(auto lock, Lock(ctx));
  // A statement that reads no table opens no read transaction. One that does would take and
  // drop a lock on the shared-memory file (two system calls) on every health check and, with a
  // warm cache, still not read the file, so it would not notice a file deleted beneath us.
  TRY_STATUS(conn_->ForEach(ctx, "SELECT 1", {}, [](const Row&) {}));
  // The file is what must still answer: once it has been deleted or replaced at its path, every
  // write would go to a file nobody opens again. One stat() of the path tells.
  int moved = 0;
  const int rc = sqlite3_file_control(conn_->raw(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  if (rc == SQLITE_OK && moved != 0) return Err(MovedError());
  return Ok();
}

Status Database::Close() {
  std::unique_lock<std::timed_mutex> lock(mu_);
  if (closed_) return Ok();
  closed_ = true;
  sqlite3* raw = conn_->raw();
  conn_.reset();
  int rc = sqlite3_close_v2(raw);
  if (rc != SQLITE_OK) return Err(Error(sqlite3_errstr(rc)));
  return Ok();
}

std::string Placeholders(size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('?');
  }
  return out;
}

}  // namespace norrin::db
