// One server per database: an exclusive lock on a file beside the database, holding the address
// of the instance that owns it, so a second start can send the user there instead of serving the
// same file twice.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"

namespace norrin::app {

// The lock file of a database: its path with ".lock" appended.
std::string instanceLockPath(const std::string& db_path);

class InstanceLock {
 public:
  // Takes over a descriptor of the lock file on which this process holds the lock.
  explicit InstanceLock(int fd) : fd_(fd) {}
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Records the address a second start should send the user to.
  core::Status Publish(const std::string& address);

 private:
  int fd_;
};

struct LockAttempt {
  // Set when this process now owns the database.
  std::unique_ptr<InstanceLock> lock;
  // Otherwise: the owner's address, empty when it has not published one within the wait.
  std::string owner_address;
};

// Creates the database's folder when missing, checks that the folder and an existing database
// file are writable, and takes the lock without blocking. When another process holds it, waits
// at most address_wait for that process to publish its address (it may still be migrating).
// Errors name the path and the system's reason.
core::Result<LockAttempt> acquireInstanceLock(const std::string& db_path,
                                              std::chrono::milliseconds address_wait);

}  // namespace norrin::app
