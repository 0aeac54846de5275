/*
 * Turns already parsed snapshots into the JSON text of each read-only command, and formats the
 * times that go with them. Every query first fetches its lists through List, which checks their
 * shape, so a bad snapshot is returned as an error before any output is written and the loops can
 * take each element as an object. The filtering queries hand a record's texts to Matches and
 * collect pointers into the snapshot, which must stay alive and unchanged until the list is
 * written. Keys come out in the order of the writer calls, so a new key has to be placed
 * alphabetically by hand.
 */
#include "nr/query.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unordered_set>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "core/json_writer.h"
#include "nr/json.h"

namespace norrin::nr {

namespace json = boost::json;

namespace {

// Decodes the UTF-8 rune at s[i] into r; returns its length (1 for a stray byte, kept as is).
size_t RuneAt(std::string_view s, size_t i, uint32_t& r) {
  // i must be below s.size(). Malformed input gives the marker 0xFFFFFFFF and length 1, so a
  // caller that steps by the result always moves forward.
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE7 >> 4 is 14,
  // so three. A continuation byte in first place matches none of them and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    r = 0xFFFFFFFF;
    return 1;
  }
  // The mask removes the length bits of the first byte. For "×", bytes C3 97: 0xC3 & 0x1F is 3,
  // then 3 << 6 | 0x17 gives 0xD7.
  r = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      r = 0xFFFFFFFF;
      return 1;
    }
    r = (r << 6) | (cc & 0x3F);
  }
  return n;
}

// Inverse of RuneAt. The marker 0xFFFFFFFF must not be passed in, as it would come out as four
// meaningless bytes. Example: 0x7EA2 takes the three-byte branch and becomes E7 BA A2.
void AppendRune(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Lower case for the scripts stock texts use, when the system has no Unicode case table (ASCII,
// Latin-1, Greek, Cyrillic, full-width Latin).
uint32_t LowerRuneFallback(uint32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 0x20;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case; adding
  // 0x20 would turn it into the division sign 0xF7.
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 0x20;
  // 0x3A2 is an unassigned gap among the Greek capitals; shifting it would give 0x3C2, the final
  // sigma.
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 0x20;
  if (r >= 0x410 && r <= 0x42F) return r + 0x20;
  // This Cyrillic row lies 0x50 below its small letters, not 0x20: 0x401 becomes 0x451.
  if (r >= 0x400 && r <= 0x40F) return r + 0x50;
  if (r >= 0xFF21 && r <= 0xFF3A) return r + 0x20;
  return r;
}

// Unicode's simple lower-case mapping from the C library's UTF-8 locale, whatever the user's
// locale is; the fallback table where that locale is missing.
uint32_t LowerRune(uint32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 0x20 : r;
  // Created once on first use and kept for the life of the process, so later calls pay nothing for
  // it. ASCII has already returned above and never needs it.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // RuneAt accepts four-byte forms up to 0x1FFFFF, so values beyond Unicode's range can arrive
  // here; they skip the C library and come back unchanged from the fallback.
  if (utf8 == locale_t{} || r > 0x10FFFF) return LowerRuneFallback(r);
  return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(r), utf8));
}

// The white space of Unicode, including the no-break and ideographic spaces. The invalid-byte
// marker is not among them, so a stray byte stays part of its term.
bool IsSpaceRune(uint32_t r) {
  return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

// Lower case with "×" and "*" read as "x"; drop_spaces removes the ASCII spaces as well.
std::string Fold(std::string_view s, bool drop_spaces) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t r = 0;
    size_t n = RuneAt(s, i, r);
    // Checked before the other branches because the marker is not a character. The raw byte is
    // copied, so the same bad byte in search and field still compares equal.
    if (r == 0xFFFFFFFF) {
      out.push_back(s[i]);
    } else if (r == 0xD7 || r == '*') {
      out.push_back('x');
    } else if (!(r == ' ' && drop_spaces)) {
      // Only U+0020 is dropped; tabs and wide spaces stay in the text. "M3 × 10" becomes "m3x10"
      // with drop_spaces and "m3 x 10" without.
      AppendRune(out, LowerRune(r));
    }
    i += n;
  }
  return out;
}

// The white-space separated terms of the search text.
std::vector<std::string_view> Terms(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means that no term is open. The returned views point into s, so the search text must
  // outlive them.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    uint32_t r = 0;
    size_t n = RuneAt(s, i, r);
    if (IsSpaceRune(r)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// A missing, null or non-string member reads as empty, so optional texts add nothing to a search.
// The view points into the object.
std::string_view Str(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

// A list member of a snapshot; an absent or null list reads as empty.
core::Result<const json::array*> List(const json::value& snapshot, std::string_view key) {
  // Static because callers receive a pointer to it, which has to outlive this call.
  static const json::array kEmpty;
  const json::object* o = snapshot.if_object();
  if (o == nullptr) return core::Err(core::Error("服务返回的数据不是对象"));
  const json::value* v = o->if_contains(key);
  if (v == nullptr || v->is_null()) return &kEmpty;
  if (!v->is_array()) {
    return core::Err(core::Error("服务返回的 " + std::string(key) + " 不是数组"));
  }
  // Checking every element here is what entitles the callers to use get_object, which requires the
  // value to be an object.
  for (const auto& e : v->get_array()) {
    if (!e.is_object()) {
      return core::Err(core::Error("服务返回的 " + std::string(key) + " 含非对象元素"));
    }
  }
  return &v->get_array();
}

void WriteList(core::JsonWriter& w, const std::vector<const json::value*>& items) {
  w.BeginArray();
  for (const auto* v : items) WriteValue(w, *v);
  w.EndArray();
}

void WriteArray(core::JsonWriter& w, const json::array& a) {
  w.BeginArray();
  for (const auto& v : a) WriteValue(w, v);
  w.EndArray();
}

// present separates an unknown price from a price of 0: null, missing and non-numeric members all
// give 0 with present false.
double Num(const json::object& o, std::string_view key, bool& present) {
  const json::value* v = o.if_contains(key);
  present = v != nullptr && v->is_number();
  return present ? v->to_number<double>() : 0;
}

// Missing and non-numeric members read as 0, and fractions are cut towards zero: 2.9 gives 2.
int64_t Int(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<int64_t>(v->get_double());
  return 0;
}

}  // namespace

bool Matches(std::string_view search, const std::vector<std::string_view>& fields) {
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The bar keeps neighbouring fields from running together: "a" and "b" become "a|b", in which
    // "ab" is not found.
    if (i > 0) joined.push_back('|');
    joined.append(fields[i]);
  }
  std::string hay = Fold(joined, /*drop_spaces=*/true);
  // Terms may occur in any field and in any order. "m3 x 10" is three terms, each found in
  // "m3x10". A blank search has no terms, so everything matches.
  for (std::string_view term : Terms(search)) {
    if (hay.find(Fold(term, false)) == std::string::npos) return false;
  }
  return true;
}

core::Result<std::string> CatalogQuery(const json::value& state, std::string_view search) {
  TRY_ASSIGN(const json::array* colors, List(state, "colors"));
  std::vector<const json::value*> kept;
  for (const auto& c : *colors) {
    const json::object& o = c.get_object();
    const json::value* hidden = o.if_contains("hidden");
    const json::value* deprecated = o.if_contains("deprecated");
    // Just a literal true excludes a colour; an absent, null or non-boolean flag leaves it in.
    if ((hidden != nullptr && hidden->is_bool() && hidden->get_bool()) ||
        (deprecated != nullptr && deprecated->is_bool() && deprecated->get_bool()))
      continue;
    if (!Matches(search, {Str(o, "brand"), Str(o, "material"), Str(o, "series"), Str(o, "name"),
                          Str(o, "official_code"), Str(o, "hex")}))
      continue;
    kept.push_back(&c);
  }
  std::string out;
  core::JsonWriter w(out);
  WriteList(w, kept);
  return out;
}

core::Result<std::string> FilamentsQuery(const json::value& spoolery, std::string_view search) {
  TRY_ASSIGN(const json::array* specs, List(spoolery, "specs"));
  TRY_ASSIGN(const json::array* batches, List(spoolery, "batches"));
  std::vector<const json::value*> kept_specs;
  std::unordered_set<int64_t> ids;
  for (const auto& s : *specs) {
    const json::object& o = s.get_object();
    if (!Matches(search, {Str(o, "brand"), Str(o, "material"), Str(o, "series"),
                          Str(o, "color_name"), Str(o, "official_code"), Str(o, "notes")}))
      continue;
    kept_specs.push_back(&s);
    ids.insert(Int(o, "id"));
  }
  std::vector<const json::value*> kept_batches;
  for (const auto& b : *batches) {
    // Batches are not searched themselves; they follow their spec. They keep the server's order,
    // and a batch whose spec was filtered out goes with it.
    if (ids.count(Int(b.get_object(), "spec_id")) != 0) kept_batches.push_back(&b);
  }
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Key("batches");
  WriteList(w, kept_batches);
  w.Key("specs");
  WriteList(w, kept_specs);
  w.EndObject();
  return out;
}

core::Result<std::string> AccessoriesQuery(const json::value& accessories,
                                           std::string_view search) {
  TRY_ASSIGN(const json::array* items, List(accessories, "items"));
  std::vector<const json::value*> kept;
  for (const auto& it : *items) {
    const json::object& o = it.get_object();
    if (!Matches(search, {Str(o, "name"), Str(o, "category"), Str(o, "spec_size"),
                          Str(o, "material_finish"), Str(o, "location"), Str(o, "notes")}))
      continue;
    kept.push_back(&it);
  }
  std::string out;
  core::JsonWriter w(out);
  WriteList(w, kept);
  return out;
}

core::Result<std::string> PurchasesQuery(const json::value& spoolery,
                                         const json::value& accessories) {
  // Both snapshots have a list called "batches"; the output keys written below are what tells them
  // apart.
  TRY_ASSIGN(const json::array* filament_batches, List(spoolery, "batches"));
  TRY_ASSIGN(const json::array* accessory_batches, List(accessories, "batches"));
  TRY_ASSIGN(const json::array* boxes, List(accessories, "boxes"));
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Key("accessory_batches");
  WriteArray(w, *accessory_batches);
  w.Key("accessory_boxes");
  WriteArray(w, *boxes);
  w.Key("filament_batches");
  WriteArray(w, *filament_batches);
  w.EndObject();
  return out;
}

core::Result<std::string> StatsQuery(const json::value& spoolery, const json::value& accessories) {
  TRY_ASSIGN(const json::array* filament_batches, List(spoolery, "batches"));
  TRY_ASSIGN(const json::array* items, List(accessories, "items"));
  TRY_ASSIGN(const json::array* accessory_batches, List(accessories, "batches"));
  TRY_ASSIGN(const json::array* boxes, List(accessories, "boxes"));

  int64_t in_stock = 0;
  int64_t missing = 0;
  // Prices are summed unrounded, since rounding each one first could shift the total: 21 + 3.333
  // is 24.333 and prints as 24.33.
  double spend = 0;
  for (const auto& b : *filament_batches) {
    const json::object& o = b.get_object();
    // Used-up spools are not in stock, but the spend below multiplies by the full quantity,
    // because they were paid for all the same.
    in_stock += Int(o, "unopened_count") + Int(o, "opened_count");
    bool priced = false;
    double price = Num(o, "unit_price", priced);
    if (priced) {
      spend += static_cast<double>(Int(o, "quantity")) * price;
    } else {
      ++missing;
    }
  }
  for (const auto& b : *accessory_batches) {
    bool priced = false;
    // An accessory batch stores the price of the whole batch, so unlike a filament batch it is not
    // multiplied by a quantity.
    double total = Num(b.get_object(), "total_price", priced);
    if (priced) {
      spend += total;
    } else {
      ++missing;
    }
  }
  for (const auto& b : *boxes) {
    bool priced = false;
    double cents = Num(b.get_object(), "total_cents", priced);
    // Box totals are whole cents: 1999 adds 19.99. A box without a total is skipped and does not
    // raise the count of missing prices.
    if (priced) spend += cents / 100;
  }
  std::vector<const json::value*> reorder;
  for (const auto& it : *items) {
    const json::object& o = it.get_object();
    // Reaching the threshold is enough. An item without one has a threshold of 0 and is listed
    // once its quantity is 0.
    if (Int(o, "quantity") <= Int(o, "low_stock_threshold")) reorder.push_back(&it);
  }

  std::string out;
  core::JsonWriter w(out);
  w.BeginObject()
      .Field("accessory_count", static_cast<int64_t>(items->size()))
      .Field("in_stock_spools", in_stock)
      .Field("missing_prices", missing)
      .Key("reorder");
  WriteList(w, reorder);
  // Halves away from zero, on the total times 100.
  w.Field("spend", std::round(spend * 100) / 100);
  w.EndObject();
  return out;
}

core::Result<std::string> BackupQuery(const json::value& spoolery, const json::value& accessories,
                                      core::SystemTime now) {
  // All eight lists are fetched before writing starts. An absent one is written as [], so a backup
  // has the same set of keys whatever the snapshots lack.
  TRY_ASSIGN(const json::array* specs, List(spoolery, "specs"));
  TRY_ASSIGN(const json::array* options, List(spoolery, "options"));
  TRY_ASSIGN(const json::array* batches, List(spoolery, "batches"));
  TRY_ASSIGN(const json::array* events, List(accessories, "stock_events"));
  TRY_ASSIGN(const json::array* stock_boxes, List(accessories, "stock_boxes"));
  TRY_ASSIGN(const json::array* items, List(accessories, "items"));
  TRY_ASSIGN(const json::array* accessory_batches, List(accessories, "batches"));
  TRY_ASSIGN(const json::array* boxes, List(accessories, "boxes"));
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Key("accessory_batches");
  WriteArray(w, *accessory_batches);
  w.Key("accessory_boxes");
  WriteArray(w, *boxes);
  w.Key("accessory_items");
  WriteArray(w, *items);
  w.Key("accessory_stock_boxes");
  WriteArray(w, *stock_boxes);
  w.Key("accessory_stock_events");
  WriteArray(w, *events);
  w.Key("batches");
  WriteArray(w, *batches);
  w.Field("exported_at", FormatRFC3339Nano(now));
  w.Key("options");
  WriteArray(w, *options);
  w.Field("schema_version", int64_t{4});
  w.Key("specs");
  WriteArray(w, *specs);
  w.EndObject();
  return out;
}

namespace {

// Seconds since the epoch split into a UTC calendar time and nanoseconds.
void SplitUTC(core::SystemTime t, std::tm& tm, int64_t& nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  nanos = ns % 1000000000;
  // Division cuts towards zero, so times before 1970 leave a negative remainder. For -0.5 s, secs
  // is 0 and nanos -500000000; borrowing a second gives -1 and 500000000, which is 23:59:59.5 on
  // the previous day.
  if (nanos < 0) {
    nanos += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  gmtime_r(&tt, &tm);
}

// ".123456789" with trailing zeros dropped; empty for a whole second.
std::string Fraction(int64_t nanos) {
  // Without this return the loop below would strip all nine zeros and leave a lone point. For any
  // other value it stops at the last non-zero digit: 5 gives ".000000005" and 120000000 gives
  // ".12".
  if (nanos == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

std::string FormatRFC3339Nano(core::SystemTime t) {
  std::tm tm{};
  int64_t nanos = 0;
  SplitUTC(t, tm, nanos);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + Fraction(nanos) + "Z";
}

std::string FormatJournalTime(core::SystemTime t) {
  std::tm tm{};
  int64_t nanos = 0;
  SplitUTC(t, tm, nanos);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf) + Fraction(nanos) + " +0000 UTC";
}

}  // namespace norrin::nr
