// The read-only commands as pure functions of the snapshots the server returns: the search rule,
// and the records nr derives (filtered lists, purchases, stats with reorder and spend, backup).
// Each returns the compact JSON to print; objects nr builds have their keys in alphabetical order.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/time.h"

namespace norrin::nr {

inline constexpr std::string_view kMsgUnknownCommand = "未知命令，请查看 nr help";
inline constexpr std::string_view kMsgNoSearch = "该命令不支持 --search";

// True when every white-space separated term of search occurs in the fields joined with "|",
// compared in lower case with "×" and "*" read as "x" and spaces removed from the fields.
bool Matches(std::string_view search, const std::vector<std::string_view>& fields);

// The catalogue colours that are neither hidden nor deprecated and match the search.
core::Result<std::string> CatalogQuery(const boost::json::value& state, std::string_view search);
// {"batches": batches of the kept specs, "specs": matching specs}.
core::Result<std::string> FilamentsQuery(const boost::json::value& spoolery,
                                         std::string_view search);
// The matching accessory items.
core::Result<std::string> AccessoriesQuery(const boost::json::value& accessories,
                                           std::string_view search);
core::Result<std::string> PurchasesQuery(const boost::json::value& spoolery,
                                         const boost::json::value& accessories);
core::Result<std::string> StatsQuery(const boost::json::value& spoolery,
                                     const boost::json::value& accessories);
core::Result<std::string> BackupQuery(const boost::json::value& spoolery,
                                      const boost::json::value& accessories, core::SystemTime now);

// 2026-12-04T08:37:30.123456789Z: UTC with up to nine fractional digits, trailing zeros dropped.
std::string FormatRFC3339Nano(core::SystemTime t);
// 2026-12-04 08:37:30.123456789 +0000 UTC: the journal's time form.
std::string FormatJournalTime(core::SystemTime t);

}  // namespace norrin::nr
