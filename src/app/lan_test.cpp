/*
 * Covers the LAN address filter, and also the desktop port order and bind address declared in
 * app/server_manager.h. The filter runs on fixed tables; the live list depends on the machine, so
 * only its general form is checked.
 */
#include "app/lan.h"

#include <gtest/gtest.h>

#include "app/server_manager.h"

namespace norrin::app {
namespace {

// Packs the octets in host order as the filter expects: Ip(10, 0, 0, 9) is 0x0A000009.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(FilterLanIPv4, Table) {
  struct Case {
    const char* name;
    std::vector<uint32_t> in;
    std::vector<std::string> want;
  } cases[] = {
      {"192.168 first, then text order",
       {Ip(10, 0, 0, 9), Ip(192, 168, 1, 20), Ip(10, 0, 0, 10)},
       {"192.168.1.20", "10.0.0.10", "10.0.0.9"}},
      {"private ranges only and their borders",
       {Ip(8, 8, 8, 8), Ip(172, 15, 255, 255), Ip(172, 16, 0, 1), Ip(172, 31, 255, 254),
        Ip(172, 32, 0, 1), Ip(192, 169, 0, 1), Ip(11, 0, 0, 1)},
       {"172.16.0.1", "172.31.255.254"}},
      {"loopback and link-local dropped",
       {Ip(127, 0, 0, 1), Ip(169, 254, 3, 4), Ip(192, 168, 0, 2)},
       {"192.168.0.2"}},
      {"repeats dropped",
       {Ip(192, 168, 2, 1), Ip(10, 1, 1, 1), Ip(192, 168, 2, 1), Ip(10, 1, 1, 1)},
       {"192.168.2.1", "10.1.1.1"}},
      {"192.168 group sorted as text too",
       {Ip(192, 168, 10, 1), Ip(192, 168, 9, 1), Ip(172, 20, 0, 1)},
       {"192.168.10.1", "192.168.9.1", "172.20.0.1"}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterLanIPv4(c.in), c.want) << c.name;
  }
}

TEST(ListLanIPv4, OnlyPrivateDottedAddresses) {
  // Whatever this machine has, the live list obeys the same filter.
  for (const auto& a : ListLanIPv4()) {
    // rfind with position 0 can match only at the start, so a result of 0 means the text has that
    // prefix. An empty list passes.
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a.rfind("169.254.", 0), 0u) << a;
    EXPECT_TRUE(a.rfind("10.", 0) == 0 || a.rfind("172.", 0) == 0 || a.rfind("192.168.", 0) == 0)
        << a;
  }
}

// The preferred port comes first, then 18080 to 18099. 8080 lies outside that range and gives 21
// entries; 18085 lies inside, moves to the front without being repeated, and gives 20.
TEST(DesktopPortCandidates, Table) {
  std::vector<int> fallback;
  for (int p = 18080; p <= 18099; ++p) fallback.push_back(p);

  std::vector<int> want_default{8080};
  want_default.insert(want_default.end(), fallback.begin(), fallback.end());
  EXPECT_EQ(desktopPortCandidates(8080), want_default);
  EXPECT_EQ(desktopPortCandidates(8080).size(), 21u);

  std::vector<int> want_inside{18085};
  for (int p : fallback) {
    if (p != 18085) want_inside.push_back(p);
  }
  EXPECT_EQ(desktopPortCandidates(18085), want_inside);
  EXPECT_EQ(desktopPortCandidates(18085).size(), 20u);

  // With 18099 moved to the front, the list ends at 18098; 18100 is just past the range and adds
  // an entry.
  EXPECT_EQ(desktopPortCandidates(18099).back(), 18098);
  EXPECT_EQ(desktopPortCandidates(18100).size(), 21u);
}

// True binds to all interfaces, false to loopback.
TEST(BuildBindAddr, Table) {
  EXPECT_EQ(buildBindAddr(true, 18085), "0.0.0.0:18085");
  EXPECT_EQ(buildBindAddr(false, 8080), "127.0.0.1:8080");
}

}  // namespace
}  // namespace norrin::app
