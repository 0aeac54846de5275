// The agents' guide as an agent would follow it: every shell example of the shipped SKILL.md is run
// in order against a real desktop server holding the store the guide describes, and each printed
// JSON example is compared with what nr printed: the same members and kinds of value at every
// depth (a shortened list in the guide stands for any list), and error messages word for word.
#include <boost/json.hpp>
#include <filesystem>
#include <set>

#include "nr_e2e.h"

namespace norrin::testing {
namespace {

namespace json = boost::json;

struct Block {
  std::string lang;
  std::string text;
  size_t line = 0;  // of the opening fence, for failure messages
};

// The fenced code blocks of a Markdown text, in order.
std::vector<Block> Blocks(const std::string& markdown) {
  std::vector<Block> out;
  std::istringstream in(markdown);
  std::string line;
  Block* open = nullptr;
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("```", 0) == 0) {
      if (open == nullptr) {
        out.push_back({line.substr(3), "", n});
        open = &out.back();
      } else {
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return out;
}

// A shell line split into words, with '...' and "..." quoting.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) out.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) out.push_back(word);
  return out;
}

const char* KindName(const json::value& v) {
  switch (v.kind()) {
    case json::kind::object:
      return "object";
    case json::kind::array:
      return "array";
    case json::kind::string:
      return "string";
    case json::kind::bool_:
      return "bool";
    case json::kind::null:
      return "null";
    default:
      return "number";
  }
}

// Why got does not have the shape of want ("" when it does). A number and null are alike: prices
// and totals may be unknown.
std::string ShapeDiff(const json::value& want, const json::value& got, const std::string& at) {
  auto kind = [](const json::value& v) {
    return v.is_null() ? std::string("number") : std::string(KindName(v));
  };
  if (kind(want) != kind(got)) {
    return at + ": " + KindName(want) + " in the guide, " + KindName(got) + " printed";
  }
  if (want.is_object()) {
    for (const auto& m : want.as_object()) {
      const json::value* g = got.as_object().if_contains(m.key());
      if (g == nullptr) return at + "." + std::string(m.key()) + ": not printed";
      std::string diff = ShapeDiff(m.value(), *g, at + "." + std::string(m.key()));
      if (!diff.empty()) return diff;
    }
    for (const auto& m : got.as_object()) {
      if (!want.as_object().contains(m.key())) {
        return at + "." + std::string(m.key()) + ": printed but not in the guide";
      }
    }
  } else if (want.is_array() && !want.as_array().empty()) {
    if (got.as_array().empty()) return at + ": an empty list printed";
    for (size_t i = 0; i < got.as_array().size(); ++i) {
      std::string diff = ShapeDiff(want.as_array()[0], got.as_array()[i],
                                   at + "[" + std::to_string(i) + "]");
      if (!diff.empty()) return diff;
    }
  }
  return "";
}

TEST(ShapeDiff, Table) {
  struct Case {
    const char* want;
    const char* got;
    bool same;
  } cases[] = {
      {R"({"a":1,"b":"x"})", R"({"b":"y","a":2.5})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"b":2})", R"({"a":1})", false},
      {R"({"a":1})", R"({"a":"1"})", false},
      {R"({"a":null})", R"({"a":0.5})", true},
      {R"({"a":null})", R"({"a":"x"})", false},
      {R"([])", R"([{"x":1},3])", true},
      {R"([{"x":1}])", R"([])", false},
      {R"([{"x":1}])", R"([{"x":2},{"y":2}])", false},
      {R"({"l":[{"x":[1]}]})", R"({"l":[{"x":[2,3]}]})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShapeDiff(json::parse(c.want), json::parse(c.got), "").empty(), c.same)
        << c.want << " / " << c.got;
  }
}

TEST(NrGuide, EveryExampleRunsAsWritten) {
  const std::string guide = ReadFileText(BinDir() + "/norrin/SKILL.md");
  ASSERT_FALSE(guide.empty()) << "the guide is not beside nr";
  Desk desk;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  MakeFixture(desk);
  const std::string work = desk.dir().File("agent");
  std::filesystem::create_directories(work);

  std::vector<Block> blocks = Blocks(guide);
  NrResult last;
  bool pending = false;  // last holds a run whose printed output the next json block shows
  size_t last_line = 0;
  std::set<std::string> commands;
  for (const Block& b : blocks) {
    if (b.lang == "sh") {
      std::istringstream in(b.text);
      std::string line;
      while (std::getline(in, line)) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (words[0] == "cat" && words.size() == 4 && words[1] == ">" && words[3].rfind("<<", 0) == 0) {
          std::string body, l;
          while (std::getline(in, l) && l != "EOF") body += l + "\n";
          WriteFile(work + "/" + words[2], body);
          continue;
        }
        ASSERT_EQ(words[0], "nr") << "line " << b.line << ": the guide runs only nr: " << line;
        if (pending) {
          // An earlier run of the same block: the next one builds on it, so it must have worked.
          EXPECT_EQ(last_line, b.line) << "line " << last_line << ": output never shown";
          EXPECT_EQ(last.status, 0) << "line " << b.line << ": " << last.err;
        }
        std::vector<std::string> args(words.begin() + 1, words.end());
        if (args.size() >= 2 && args[0] == "ai") commands.insert(args[1]);
        std::string redirect;
        if (args.size() >= 2 && args[args.size() - 2] == ">") {
          redirect = args.back();
          args.resize(args.size() - 2);
        }
        last = desk.NrIn(work, args);
        if (!redirect.empty()) WriteFile(work + "/" + redirect, last.out);
        pending = true;
        last_line = b.line;
      }
    } else if (b.lang == "json" && pending) {
      SCOPED_TRACE("example at line " + std::to_string(b.line) + " of the guide");
      pending = false;
      json::value want = json::parse(b.text);
      if (want.is_object() && want.as_object().contains("error")) {
        EXPECT_EQ(last.status, 1) << last.out;
        EXPECT_EQ(last.Error(), std::string(want.at("error").as_string())) << last.err;
        continue;
      }
      ASSERT_EQ(last.status, 0) << last.err;
      EXPECT_EQ(ShapeDiff(want, last.json, "result"), "") << last.out;
    } else if (pending) {
      ADD_FAILURE() << "line " << last_line << ": a run whose output the guide never shows";
      pending = false;
    }
  }
  EXPECT_FALSE(pending) << "line " << last_line << ": a run whose output the guide never shows";
  // Every command has its example.
  std::set<std::string> all{"connect",  "guide",    "status",        "filaments",     "accessories",
                            "catalog",  "purchases", "stats",        "backup",        "open",
                            "deplete",  "box",      "accessory-add", "restock",       "adjust",
                            "filament-add", "purchase", "apply"};
  for (const auto& c : all) EXPECT_TRUE(commands.count(c)) << "no example runs " << c;
}

}  // namespace
}  // namespace norrin::testing
