/*
 * Reads a pasted box list with RE2 patterns and fills a plan with one row per screw size. parseBox
 * works from the outside in: it evens out line ends and blanks, drops a leading product name and a
 * final full stop, peels a declared total and a price off the tail, then reads the remainder as
 * one "each" form or as separate items. LineAdder applies the size, count and duplicate rules to
 * each row and keeps the running total, which the declared total is held against at the end.
 */
#include "accessory/box_parse.h"

#include <re2/re2.h>

#include <set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/strings.h"

namespace norrin::accessory {

namespace {

using core::Err;
using core::Error;
using core::kErrValidation;
using core::TrimSpace;
using core::WithDetail;

// The patterns, compiled once. RE2 reads them as UTF-8, so [xX*×] and [、,，] take whole
// characters, and \s stays ASCII white space: inside a size only ASCII blanks may separate parts.
struct Patterns {
  RE2 size{R"(^[Mm]([0-9]+(?:\.[0-9]+)?)[ \t]*[xX*×][ \t]*([0-9]+(?:\.[0-9]+)?)$)"};
  RE2 size_count{
      R"(^[Mm]([0-9]+(?:\.[0-9]+)?)[ \t]*[xX*×][ \t]*([0-9]+(?:\.[0-9]+)?)[ \t]+([0-9]+)[ \t]*颗?$)"};
  // Groups: 1 the diameter, 2 the first length, 3 the further lengths with their separators, 4 the
  // count shared by all of them.
  RE2 size_each{
      R"(^[Mm]([0-9]+(?:\.[0-9]+)?)[ \t]*[xX*×][ \t]*([0-9]+(?:\.[0-9]+)?)((?:[ \t]*[、,，][ \t]*[0-9]+(?:\.[0-9]+)?)*)[ \t]*各[ \t]*([0-9]+)[ \t]*颗?$)"};
  RE2 length_separator{R"([、,，])"};
  // A punctuation mark takes the blanks after it and one line break with it, so "，" at a line end
  // separates once. Two bare line breaks are two separators with an empty item between them.
  RE2 item_separator{"[,，;；][ \\t]*\\n?|\\n"};
  RE2 declared_total{R"(^(?:共计?|合计|总计)\s*([0-9]+)\s*颗$)"};
  // 合计 opens both a total and a price; the closing 颗 or 元 tells them apart, as in "合计80颗" and
  // "合计12元".
  RE2 price_line{R"(^(?:整盒(?:总价)?|总价|合计)\s*([0-9]+(?:\.[0-9]{1,2})?)\s*元$)"};
  RE2 amount{R"(^[0-9]+(?:\.[0-9]{1,2})?$)"};
  // Unicode white space, the same set as the trim, to find the end of the first word.
  RE2 space{R"([\t\n\v\f\r\x{85}\p{Z}])"};
};

const Patterns& patterns() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // across threads.
  static const Patterns kPatterns;
  return kPatterns;
}

// Matches re (anchored by its own ^ and $) against text, filling n groups (group 0 first).
bool MatchGroups(const RE2& re, std::string_view text, re2::StringPiece* groups, int n) {
  // The groups are views into text, so text has to outlive them. With n = 0 the call only tests
  // for a match.
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                  groups, n);
}

std::string_view View(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// Byte ranges [begin, end) of every non-overlapping match of re in text, leftmost first.
std::vector<std::pair<size_t, size_t>> FindAll(const RE2& re, std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos < text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    size_t begin = static_cast<size_t>(m.data() - text.data());
    size_t end = begin + m.size();
    out.emplace_back(begin, end);
    pos = end > begin ? end : end + 1;  // the patterns never match empty; guard anyway
  }
  return out;
}

// The pieces of text between the matches of re; text without a match is one piece.
std::vector<std::string_view> SplitAll(const RE2& re, std::string_view text) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (const auto& [m_begin, m_end] : FindAll(re, text)) {
    out.push_back(text.substr(begin, m_begin - begin));
    begin = m_end;
  }
  // The last piece is added even when empty, so a separator at the very end yields an empty item,
  // which parseBox then rejects.
  out.push_back(text.substr(begin));
  return out;
}

Error Invalid(std::string_view detail) { return WithDetail(kErrValidation, detail); }

constexpr std::string_view kMsgEmptyList = "：请填写有效清单";
constexpr std::string_view kMsgBadSizeOrCount = "：尺寸或数量无效，每次最多 200 种规格";
constexpr std::string_view kMsgDeclaredTotal = "：清单声明总数与明细不符";
constexpr std::string_view kMsgPriceMismatch = "：整盒金额与清单不符";
constexpr std::string_view kMsgPriceDecimals = "：整盒实付最多两位小数";
constexpr std::string_view kMsgPriceTooLarge = "：金额超限";

Error ItemFormat(size_t number) {
  return Invalid("：第 " + std::to_string(number) + " 项请使用 M3×10 50颗 格式，品名及材质须一致");
}

// Appends rows to a plan, keeping the sizes seen so far so that "M3×10" and "M3×10.0" collide.
class LineAdder {
 public:
  explicit LineAdder(BoxPlan& plan) : plan_(plan) {}

  // All checks come before the first change to the plan, so a refused row adds neither a row nor a
  // count.
  core::Status Add(std::string_view diameter, std::string_view length, std::string_view count) {
    std::string size = screwSize(diameter, length);
    int64_t n = 0;
    bool converted = core::ParseInt64(count, n);
    // total_qty stays between 0 and kMaxBoxAmount, so the subtraction cannot overflow. With the
    // total at the maximum the room left is 0 and even a count of 1 is refused.
    if (size.empty() || !converted || n < 1 || n > kMaxBoxAmount - plan_.total_qty ||
        plan_.rows.size() >= kMaxBoxSizes) {
      return Err(Invalid(kMsgBadSizeOrCount));
    }
    if (!seen_.insert(size).second) return Err(Invalid("：" + size + " 重复，请合并数量"));
    BoxLine& row = plan_.rows.emplace_back();
    row.spec_size = std::move(size);
    row.quantity = n;
    plan_.total_qty += n;
    return core::Ok();
  }

 private:
  BoxPlan& plan_;
  std::set<std::string> seen_;
};

std::string ReplaceCRLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one stays in the text.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

std::string_view FirstWord(std::string_view text) {
  re2::StringPiece m;
  if (patterns().space.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                             RE2::UNANCHORED, &m, 1)) {
    return text.substr(0, static_cast<size_t>(m.data() - text.data()));
  }
  return text;
}

}  // namespace

// Works on the text alone, so no digit is rounded and length does not matter. "007.070" splits
// into "007" and "070", which shrink to "7" and "07" and give "7.07"; "0.0" loses both parts and
// becomes "0".
std::string decimal(std::string_view number) {
  std::string_view int_part = number;
  std::string_view frac;
  if (size_t dot = number.find('.'); dot != std::string_view::npos) {
    int_part = number.substr(0, dot);
    frac = number.substr(dot + 1);
  }
  while (!int_part.empty() && int_part.front() == '0') int_part.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  std::string out = int_part.empty() ? std::string("0") : std::string(int_part);
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

std::string screwSize(std::string_view diameter, std::string_view length) {
  std::string d = decimal(diameter);
  std::string l = decimal(length);
  // decimal turns every spelling of zero into "0", so this comparison also catches "000" and
  // "0.0".
  if (d == "0" || l == "0") return "";
  return "M" + d + "×" + l;
}

std::string boxSpec(std::string_view text) {
  re2::StringPiece g[3];
  if (!MatchGroups(patterns().size, TrimSpace(text), g, 3)) return "";
  return screwSize(View(g[1]), View(g[2]));
}

core::Result<std::optional<int64_t>> parsePrice(std::string_view text) {
  if (text.empty()) return std::optional<int64_t>();
  if (!MatchGroups(patterns().amount, text, nullptr, 0)) return Err(Invalid(kMsgPriceDecimals));
  std::string_view int_part = text;
  std::string frac;
  if (size_t dot = text.find('.'); dot != std::string_view::npos) {
    int_part = text.substr(0, dot);
    frac = text.substr(dot + 1);
  }
  // Padding makes two decimals without floating point: "29.9" gives "29" and "900", cut to "90",
  // so 2990 cents; "12" gives "1200".
  frac += "00";
  std::string digits(int_part);
  digits += frac.substr(0, 2);
  int64_t cents = 0;
  // An amount can be too large in two ways: its digits do not fit an int64, or the value passes
  // the bound.
  if (!core::ParseInt64(digits, cents) || cents > kMaxBoxAmount) {
    return Err(Invalid(kMsgPriceTooLarge));
  }
  return std::optional<int64_t>(cents);
}

core::Status parseBox(BoxPlan& plan) {
  const Patterns& re = patterns();
  std::string normalized = ReplaceCRLF(plan.input.lines);
  std::string_view text = TrimSpace(normalized);
  // The limit counts bytes, not characters, and applies after the trim, so blanks around the list
  // are free.
  if (text.empty() || text.size() > kMaxBoxLinesBytes) return Err(Invalid(kMsgEmptyList));

  // A pasted order line often starts with the product name itself.
  const std::string& name = plan.input.name;
  // When the first word is already a size, the text starts with an item and nothing is cut,
  // whatever the name is.
  if (!name.empty() && text.starts_with(name) && boxSpec(FirstWord(text)).empty()) {
    std::string_view rest = TrimSpace(text.substr(name.size()));
    // The name is dropped only if a size seems to follow. With the name "内六角" and the text
    // "内六角杯头螺丝 M3×10 50颗" the rest starts with "杯", so the text stays whole.
    if (!rest.empty() && (rest.front() == 'M' || rest.front() == 'm')) text = rest;
  }
  constexpr std::string_view kFullStop = "。";
  if (text.ends_with(kFullStop)) text.remove_suffix(kFullStop.size());

  // A declared total and a price line may close the list, in either order, at most one of each.
  std::vector<std::pair<size_t, size_t>> separators = FindAll(re.item_separator, text);
  size_t end = text.size();
  std::optional<std::string> declared;
  bool price_taken = false;
  // Goes from the last separator backwards, each time looking at the segment between it and end.
  // "M3×10 50颗；合计12元；共50颗" gives up the total, then the price, and leaves "M3×10 50颗". The first
  // segment has no separator before it, so a total standing alone is read as an item.
  for (auto it = separators.rbegin(); it != separators.rend(); ++it) {
    std::string_view segment = TrimSpace(text.substr(it->second, end - it->second));
    re2::StringPiece g[2];
    if (!declared && MatchGroups(re.declared_total, segment, g, 2)) {
      declared = std::string(View(g[1]));
    } else if (!price_taken && MatchGroups(re.price_line, segment, g, 2)) {
      TRY_ASSIGN(std::optional<int64_t> cents, parsePrice(View(g[1])));
      // total_cents may already hold the amount of the price field; a price line has to agree with
      // it.
      if (plan.total_cents && plan.total_cents != cents) return Err(Invalid(kMsgPriceMismatch));
      plan.total_cents = cents;
      price_taken = true;
    } else {
      // An ordinary item ends the walk, and so does a second total, a second price or a price with
      // three decimals. Those stay in the body and fail there as items.
      break;
    }
    end = it->first;
  }

  std::string_view body = text.substr(0, end);
  LineAdder adder(plan);
  re2::StringPiece g[5];
  // Tried before splitting, because the commas between lengths would otherwise cut
  // "M3×10,12,16各50颗" into items. It has to match the whole body, so this form cannot be mixed
  // with others.
  if (MatchGroups(re.size_each, TrimSpace(body), g, 5)) {
    std::string lengths(View(g[2]));
    // For "M3×6、8、10 各 50 颗" the groups "6" and "、8、10" join to "6、8、10", which splits into three
    // lengths.
    lengths += View(g[3]);
    for (std::string_view length : SplitAll(re.length_separator, lengths)) {
      TRY_STATUS(adder.Add(View(g[1]), TrimSpace(length), View(g[4])));
    }
  } else {
    std::vector<std::string_view> items = SplitAll(re.item_separator, body);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!MatchGroups(re.size_count, TrimSpace(items[i]), g, 4)) return Err(ItemFormat(i + 1));
      TRY_STATUS(adder.Add(View(g[1]), View(g[2]), View(g[3])));
    }
  }

  if (declared) {
    int64_t n = 0;
    // Compared only now that total_qty is complete. A declared number too long for an int64 gets
    // the same error as a wrong one.
    if (!core::ParseInt64(*declared, n) || n != plan.total_qty) {
      return Err(Invalid(kMsgDeclaredTotal));
    }
  }
  return core::Ok();
}

}  // namespace norrin::accessory
