// A bound, listening TCP socket not yet served, and the process's open-file allowance that every
// accepted connection draws on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"

namespace norrin::http {

class Listener {
 public:
  // Binds "host:port" ("" or ":8080" means all interfaces); SO_REUSEADDR is set before bind.
  static core::Result<std::unique_ptr<Listener>> Bind(const std::string& addr);
  Listener(int fd, bool v6, uint16_t port, std::string address)
      : fd_(fd), v6_(v6), port_(port), address_(std::move(address)) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t Port() const { return port_; }
  std::string Address() const { return address_; }  // "127.0.0.1:8080"
  bool IsV6() const { return v6_; }
  // Hands the socket over to its server; the listener no longer closes it.
  int Release();

 private:
  int fd_;
  bool v6_;
  uint16_t port_;
  std::string address_;
};

// Raises the soft limit of open files to the hard one, so a crowd of slow clients cannot use up
// the descriptors the server needs to accept anyone else. Returns the soft limit now in force.
uint64_t RaiseOpenFileLimit();

}  // namespace norrin::http
