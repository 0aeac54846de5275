/*
 * Lets one process at a time own a database by holding flock on a side file, whose first line
 * carries the owner's address. acquireInstanceLock prepares the folder, checks access and tries
 * the lock. Success hands the descriptor to an InstanceLock, which publishes the address later and
 * clears it on destruction; if the lock is taken, the file is polled for that address.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace norrin::app {
namespace {

std::string SystemReason(int err) { return std::strerror(err); }

// Builds the path up part by part: for "/a/b" it handles "/a", then "/a/b". stat follows symbolic
// links, so a link to a directory is accepted.
core::Status MakeDirs(const std::string& dir) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(dir)) {
    partial /= part;
    const std::string p = partial.string();
    if (p.empty() || p == "/") continue;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        return core::Err(core::Error("创建数据目录 " + dir + " 失败: " + p + " 不是目录"));
      }
      continue;
    }
    // EEXIST is no failure here: another process may have created the directory since the stat.
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
      return core::Err(core::Error("创建数据目录 " + dir + " 失败: " + SystemReason(errno)));
    }
  }
  return core::Ok();
}

// Reads at most 255 bytes from the start. An empty result covers a read error, an empty file and a
// line with no newline yet.
std::string ReadAddress(int fd) {
  char buf[256];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return "";
  std::string text(buf, static_cast<size_t>(n));
  const auto nl = text.find('\n');
  // Only a finished line counts: the owner may be writing it right now.
  return nl == std::string::npos ? "" : text.substr(0, nl);
}

}  // namespace

std::string instanceLockPath(const std::string& db_path) { return db_path + ".lock"; }

InstanceLock::~InstanceLock() {
  // Left in place on purpose: removing a lock file races with a process that just opened it.
  // An empty file says nobody is serving.
  (void)::ftruncate(fd_, 0);
  ::close(fd_);
}

core::Status InstanceLock::Publish(const std::string& address) {
  const std::string line = address + "\n";
  // Truncating first keeps the tail of a longer old address from surviving. The newline at the end
  // tells ReadAddress that the line is complete.
  if (::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    return core::Err(core::Error("写入实例锁文件失败: " + SystemReason(errno)));
  }
  return core::Ok();
}

core::Result<LockAttempt> acquireInstanceLock(const std::string& db_path,
                                              std::chrono::milliseconds address_wait) {
  const std::string dir = std::filesystem::path(db_path).parent_path().string();
  // A bare file name has no parent; nothing is created then, and the working directory is checked
  // instead.
  if (!dir.empty()) TRY_STATUS(MakeDirs(dir));
  const std::string shown_dir = dir.empty() ? "." : dir;
  if (::access(shown_dir.c_str(), W_OK) != 0) {
    return core::Err(core::Error("数据目录 " + shown_dir + " 不可写: " + SystemReason(errno)));
  }
  // A missing database file passes, since a first start has none yet.
  if (::access(db_path.c_str(), F_OK) == 0 && ::access(db_path.c_str(), R_OK | W_OK) != 0) {
    return core::Err(core::Error("数据库文件 " + db_path + " 不可读写: " + SystemReason(errno)));
  }

  const std::string path = instanceLockPath(db_path);
  // Close-on-exec: a browser started from the server must not keep the database locked.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return core::Err(core::Error("创建实例锁文件 " + path + " 失败: " + SystemReason(errno)));
  }
  // The truncation that follows clears an address left by an owner that ended without running its
  // destructor.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    (void)::ftruncate(fd, 0);
    LockAttempt got;
    got.lock = std::make_unique<InstanceLock>(fd);
    return got;
  }
  // Saved at once, because close may change errno before the message is built.
  const int err = errno;
  if (err != EWOULDBLOCK) {
    ::close(fd);
    return core::Err(core::Error("锁定实例锁文件 " + path + " 失败: " + SystemReason(err)));
  }
  LockAttempt other;
  const auto end = std::chrono::steady_clock::now() + address_wait;
  // Reads once even with a zero wait. With 120 ms it reads at about 0, 50, 100 and 150 ms, so the
  // last sleep can overrun the limit slightly.
  for (;;) {
    other.owner_address = ReadAddress(fd);
    if (!other.owner_address.empty() || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return other;
}

}  // namespace norrin::app
