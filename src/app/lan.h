// The machine's private IPv4 addresses, shown as the addresses a phone on the LAN can use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norrin::app {

// Every address of every interface that is up and not a loopback, filtered and sorted by
// filterLanIPv4. Computed afresh at each call; empty when the interfaces cannot be listed.
std::vector<std::string> ListLanIPv4();

// A source of LAN addresses; replaceable so tests can fix them (nullptr means ListLanIPv4).
using LanLister = std::function<std::vector<std::string>()>;

// Keeps private (10/8, 172.16/12, 192.168/16), non-loopback, non-link-local addresses in dotted
// form without repeats; "192.168." first, then plain text order within each group.
std::vector<std::string> filterLanIPv4(const std::vector<uint32_t>& host_order_addrs);

}  // namespace norrin::app
