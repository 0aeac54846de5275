/*
 * Turns an address text into a listening TCP socket, and lifts the process's limit on open
 * descriptors. Bind checks the text, settles on an IP, then opens, binds and listens in that
 * order; a step that fails ends it with an error that begins with the address asked for. The
 * descriptor belongs first to a local acceptor, then to the Listener, which closes it unless
 * Release has handed it on.
 */
#include "http/listener.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

namespace norrin::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Lets a system message read on after the prefix, as in "bind: address already in use".
std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// IPv6 needs the brackets to keep its own colons apart from the port's: "[::1]:8080".
std::string EndpointText(const tcp::endpoint& ep) {
  const auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, which the destructor skips; a second call returns -1.
int Listener::Release() { return std::exchange(fd_, -1); }

// Returns 0 when the limit cannot be read. With soft 1024 and hard 4096 it returns 4096, or 1024
// if raising fails.
uint64_t RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // macOS refuses more than OPEN_MAX for an "unlimited" hard limit; keep the old one then.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return static_cast<uint64_t>(lim.rlim_cur);
}

core::Result<std::unique_ptr<Listener>> Listener::Bind(const std::string& addr_in) {
  const std::string addr = addr_in.empty() ? ":0" : addr_in;
  const std::string prefix = "listen tcp " + addr + ": ";
  // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080".
  const size_t colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return core::Err(core::Error(prefix + "address " + addr + ": missing port in address"));
  }
  std::string host = addr.substr(0, colon);
  const std::string port_text = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  // Five digits at most keep stoul from overflowing; "65536" gets through here and fails the range
  // check.
  bool port_ok = !port_text.empty() && port_text.size() <= 5;
  for (char c : port_text) port_ok = port_ok && c >= '0' && c <= '9';
  if (port_ok) port = std::stoul(port_text);
  if (!port_ok || port > 65535) {
    return core::Err(core::Error(prefix + "address " + addr + ": invalid port"));
  }

  asio::io_context ioc;
  error_code ec;
  asio::ip::address ip;
  if (host.empty()) {
    ip = asio::ip::address_v4::any();
  } else {
    ip = asio::ip::make_address(host, ec);
    if (ec) {
      // Not an IP literal, so look it up, IPv4 only; the first result is used.
      tcp::resolver resolver(ioc);
      auto results = resolver.resolve(tcp::v4(), host, port_text, ec);
      if (ec || results.empty()) {
        return core::Err(core::Error(prefix + "lookup " + host + ": no such host"));
      }
      ip = results.begin()->endpoint().address();
    }
  }
  const tcp::endpoint ep(ip, static_cast<uint16_t>(port));
  // Owns the socket until release, so the early returns below close it.
  tcp::acceptor acceptor(ioc);
  acceptor.open(ep.protocol(), ec);
  if (ec) return core::Err(core::Error(prefix + "socket: " + LowerFirst(ec.message())));
  // Before bind, or re-binding the same port right after a LAN switch fails.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return core::Err(core::Error(prefix + "setsockopt: " + LowerFirst(ec.message())));
  acceptor.bind(ep, ec);
  if (ec) return core::Err(core::Error(prefix + "bind: " + LowerFirst(ec.message())));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return core::Err(core::Error(prefix + "listen: " + LowerFirst(ec.message())));
  // Port 0 lets the system choose, so the real port is known only after bind.
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) return core::Err(core::Error(prefix + "getsockname: " + LowerFirst(ec.message())));
  // Detaches the descriptor; otherwise the acceptor's destructor would close it on return.
  const int fd = acceptor.release(ec);
  if (ec) return core::Err(core::Error(prefix + "release: " + LowerFirst(ec.message())));
  return std::make_unique<Listener>(fd, local.address().is_v6(), local.port(), EndpointText(local));
}

}  // namespace norrin::http
