// The real server killed with SIGKILL, again and again, under concurrent mixed writes over HTTP:
// every write it acknowledged must be in the database after the kill, and every write it did
// not acknowledge must be either wholly there or wholly absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "db/database.h"
#include "support/api.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::testing {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

constexpr int kKills = 30;
constexpr int kWriters = 4;

// One server process on a fixed port and database; Start waits until it answers health.
class ServerProcess {
 public:
  ServerProcess(std::string db_path, std::string log_path, int port)
      : db_path_(std::move(db_path)), log_path_(std::move(log_path)), port_(port) {}
  ~ServerProcess() { Kill(); }

  bool Start() {
    std::vector<std::string> env = {"APP_DB_PATH=" + db_path_, "APP_NO_BROWSER=1",
                                    "APP_RUNTIME_MODE=docker",
                                    "APP_ADDR=127.0.0.1:" + std::to_string(port_),
                                    "APP_HTTP_MODE=test"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = NORRIN_SERVER_BIN;
    pid_ = ::fork();
    if (pid_ == 0) {
      int log_fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(log_fd, 2);
      char* argv[] = {bin.data(), nullptr};
      ::execve(bin.c_str(), argv, envp.data());
      ::_exit(127);
    }
    // Generous: a loaded two-core machine may take a while to migrate and listen.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (Fetch("127.0.0.1", port_, "GET", "/api/v1/health").status == 200) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port() const { return port_; }

 private:
  std::string db_path_, log_path_;
  int port_;
  pid_t pid_ = -1;
};

bool Acknowledged(const ApiResult& r) { return r.status == 200 && r.HasData(); }

// What one writer sent and what the server acknowledged, across every kill.
struct WriterLog {
  // Created records by a unique name: acknowledged ones must exist; the others may.
  std::vector<std::string> acked_specs, acked_items;
  // Its own accessory item, set to ever larger quantities: after a kill the stored quantity lies
  // between the last acknowledged and the last attempted value.
  int64_t item_id = 0;
  int64_t set_acked = 0, set_tried = 0;
  // Batches of its own spec: the stored count lies between the acknowledged and the attempted.
  int64_t spec_id = 0;
  int64_t batches_acked = 1, batches_tried = 1;  // the spec's first batch
  int seq = 0;
};

// Creates the writer's own item and spec (retried across the kill windows until acknowledged).
void EnsureOwnRecords(int port, int w, WriterLog& log) {
  if (log.item_id == 0) {
    auto r = Fetch("127.0.0.1", port, "POST", "/api/v1/accessories",
                   json::serialize(json::object{{"category", "耗材工具"},
                                                {"name", "own-" + std::to_string(w)}}));
    if (Acknowledged(r)) log.item_id = r.Data().at("created_item_id").as_int64();
  }
  if (log.spec_id == 0) {
    auto r = Fetch("127.0.0.1", port, "POST", "/api/v1/specs",
                   json::serialize(json::object{{"brand", "own"},
                                                {"material", "PLA"},
                                                {"color_name", "own-" + std::to_string(w)},
                                                {"color_hex", "#112233"},
                                                {"color_family", "蓝色"},
                                                {"quantity", 1}}));
    if (Acknowledged(r)) log.spec_id = r.Data().at("created_spec_id").as_int64();
  }
}

// Mixed writes until the server is killed (killed is set just before the signal).
void Write(int port, int w, WriterLog& log, const std::atomic<bool>& killed) {
  while (!killed.load()) {
    EnsureOwnRecords(port, w, log);
    if (log.item_id == 0 || log.spec_id == 0) continue;
    const int op = log.seq++ % 4;
    const std::string name = "w" + std::to_string(w) + "-" + std::to_string(log.seq);
    ApiResult r;
    switch (op) {
      case 0:
        r = Fetch("127.0.0.1", port, "POST", "/api/v1/specs",
                  json::serialize(json::object{{"brand", "kill"},
                                               {"material", "PETG"},
                                               {"color_name", name},
                                               {"color_hex", "#ff0000"},
                                               {"color_family", "红色"},
                                               {"quantity", 2}}));
        if (Acknowledged(r)) log.acked_specs.push_back(name);
        break;
      case 1:
        r = Fetch("127.0.0.1", port, "POST", "/api/v1/accessories",
                  json::serialize(
                      json::object{{"category", "螺丝与紧固件"}, {"name", name}, {"quantity", 3}}));
        if (Acknowledged(r)) log.acked_items.push_back(name);
        break;
      case 2: {
        const int64_t want = ++log.set_tried;
        r = Fetch("127.0.0.1", port, "POST",
                  "/api/v1/accessories/" + std::to_string(log.item_id) + "/adjust-stock",
                  json::serialize(json::object{{"mode", "set"}, {"quantity", want}}));
        if (Acknowledged(r)) log.set_acked = want;
        break;
      }
      default:
        ++log.batches_tried;
        r = Fetch("127.0.0.1", port, "POST", "/api/v1/batches",
                  json::serialize(json::object{{"spec_id", log.spec_id}, {"quantity", 1}}));
        if (Acknowledged(r)) ++log.batches_acked;
        break;
    }
    if (r.status == 0) return;  // no answer: the server is gone
    // A cut-off answer is expected only once the kill has begun.
    if (!killed.load()) {
      EXPECT_TRUE(Acknowledged(r)) << r.status << " " << r.body;
    }
  }
}

// Checks every writer's acknowledged writes against the database file, the server stopped.
void Verify(const std::string& db_path, const std::vector<WriterLog>& logs, int kill) {
  SCOPED_TRACE("after kill " + std::to_string(kill));
  auto db = OpenTestDB(db_path);
  for (const WriterLog& log : logs) {
    for (const std::string& name : log.acked_specs) {
      EXPECT_EQ(QueryInt(*db,
                         "SELECT COUNT(*) FROM filament_specs s JOIN purchase_batches b "
                         "ON b.spec_id = s.id WHERE s.color_name = ?",
                         {name}),
                1)
          << "acknowledged spec with its batch lost: " << name;
    }
    for (const std::string& name : log.acked_items) {
      EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM accessory_items WHERE name = ? AND quantity = 3",
                         {name}),
                1)
          << "acknowledged item lost: " << name;
    }
    if (log.item_id != 0) {
      const int64_t q =
          QueryInt(*db, "SELECT quantity FROM accessory_items WHERE id = ?", {log.item_id});
      EXPECT_GE(q, log.set_acked) << "acknowledged stock change lost";
      EXPECT_LE(q, log.set_tried);
    }
    if (log.spec_id != 0) {
      const int64_t n =
          QueryInt(*db, "SELECT COUNT(*) FROM purchase_batches WHERE spec_id = ?", {log.spec_id});
      EXPECT_GE(n, log.batches_acked) << "acknowledged batch lost";
      EXPECT_LE(n, log.batches_tried);
    }
  }
  // Every unacknowledged create is all or nothing: no spec without its first batch.
  EXPECT_EQ(QueryInt(*db,
                     "SELECT COUNT(*) FROM filament_specs s WHERE NOT EXISTS "
                     "(SELECT 1 FROM purchase_batches b WHERE b.spec_id = s.id)"),
            0);
  EXPECT_EQ(QueryText(*db, "PRAGMA integrity_check"), "ok");
}

TEST(Durability, KilledServerKeepsEveryAcknowledgedWrite) {
  TempDir dir;
  const std::string db_path = dir.File("norrin.db");
  ServerProcess server(db_path, dir.File("server.log"), FreePort());
  std::vector<WriterLog> logs(kWriters);
  std::mt19937 rng(20261231);
  std::uniform_int_distribution<int> load_ms(40, 160);
  size_t acked_total = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    ASSERT_TRUE(server.Start()) << "server did not come up before kill " << kill;
    std::atomic<bool> killed{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] { Write(server.port(), w, logs[w], killed); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(load_ms(rng)));
    killed = true;  // before the signal, so a writer never takes a cut-off answer for a fault
    server.Kill();
    for (auto& t : writers) t.join();
    Verify(db_path, logs, kill);
    if (::testing::Test::HasFailure()) return;
  }
  for (const auto& log : logs) {
    acked_total += log.acked_specs.size() + log.acked_items.size() +
                   static_cast<size_t>(log.set_acked) + static_cast<size_t>(log.batches_acked);
  }
  // The kills must have fallen under load, or the test shows nothing.
  EXPECT_GT(acked_total, static_cast<size_t>(kKills * kWriters)) << "too few writes acknowledged";
  RecordProperty("acknowledged_writes", static_cast<int>(acked_total));
}

}  // namespace
}  // namespace norrin::testing
