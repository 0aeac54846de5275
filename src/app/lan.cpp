/*
 * Collects the IPv4 addresses of the running network interfaces and reduces them to a sorted list
 * of private ones. ListLanIPv4 gathers the numbers and filterLanIPv4 does the selection, so the
 * rules can be tested without real interfaces.
 */
#include "app/lan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace norrin::app {
namespace {

// Takes host byte order, first octet on top. The middle test keeps 172 and the upper half of the
// second octet: 16 to 31 give 1 there, while 32 gives 2 and fails.
bool IsPrivate(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}
bool IsLoopback(uint32_t a) { return (a >> 24) == 127; }
bool IsLinkLocal(uint32_t a) { return (a >> 16) == ((169u << 8) | 254u); }

std::string Dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." +
         std::to_string((a >> 8) & 0xff) + "." + std::to_string(a & 0xff);
}

}  // namespace

std::vector<std::string> filterLanIPv4(const std::vector<uint32_t>& host_order_addrs) {
  std::vector<std::string> out;
  for (uint32_t a : host_order_addrs) {
    if (!IsPrivate(a) || IsLoopback(a) || IsLinkLocal(a)) continue;
    std::string text = Dotted(a);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  std::sort(out.begin(), out.end(), [](const std::string& x, const std::string& y) {
    bool xh = x.rfind("192.168.", 0) == 0;
    bool yh = y.rfind("192.168.", 0) == 0;
    if (xh != yh) return xh;
    return x < y;
  });
  return out;
}

std::vector<std::string> ListLanIPv4() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<uint32_t> addrs;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // getifaddrs may list an interface without an address.
    if (it->ifa_addr == nullptr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      sockaddr_in sin;
      std::memcpy(&sin, it->ifa_addr, sizeof sin);
      // The filter's shifts need host byte order.
      addrs.push_back(ntohl(sin.sin_addr.s_addr));
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 sin6;
      std::memcpy(&sin6, it->ifa_addr, sizeof sin6);
      if (IN6_IS_ADDR_V4MAPPED(&sin6.sin6_addr)) {
        uint32_t v4;
        // An IPv4-mapped IPv6 address keeps its IPv4 part in the last four of 16 bytes.
        std::memcpy(&v4, sin6.sin6_addr.s6_addr + 12, sizeof v4);
        addrs.push_back(ntohl(v4));
      }
    }
  }
  freeifaddrs(list);
  return filterLanIPv4(addrs);
}

}  // namespace norrin::app
