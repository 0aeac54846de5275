// The command line's own rules: flags in both forms, where parsing stops, and what counts as an
// input.
#include "nr/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace norrin::nr {
namespace {

// Each case gives the arguments and the complete Flags expected, including what is left in rest.
TEST(Flags, BothFormsAndWhereParsingStops) {
  struct Case {
    std::vector<std::string> args;
    std::string input, search;
    int64_t id;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "", "", 0, {}},
      {{"--id", "7"}, "", "", 7, {}},
      {{"-id=7", "--input=-"}, "-", "", 7, {}},
      {{"--search", "pla 红", "-input", "plan.json"}, "plan.json", "pla 红", 0, {}},
      {{"--id", "-3"}, "", "", -3, {}},  // the next argument is the value, dash or not
      {{"--id", "1", "--id", "2"}, "", "", 2, {}},
      {{"extra", "--id", "1"}, "", "", 0, {"extra", "--id", "1"}},
      {{"--id", "1", "-", "x"}, "", "", 1, {"-", "x"}},
      {{"--", "--id", "1"}, "", "", 0, {"--id", "1"}},
      {{"--search="}, "", "", 0, {}},
  };
  for (const auto& c : cases) {
    // A failed parse has no value to compare, so the assertion ends the test before f is
    // dereferenced.
    auto f = ParseFlags(c.args);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->input, c.input);
    EXPECT_EQ(f->search, c.search);
    EXPECT_EQ(f->id, c.id);
    EXPECT_EQ(f->rest, c.rest);
  }
}

// The messages show one dash whichever form was typed, because the dashes are stripped before the
// lookup. Only the malformed "---id" is quoted as given.
TEST(Flags, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"--name", "x"}, "未定义的参数: -name"},
      {{"-h"}, "未定义的参数: -h"},
      {{"--id", "seven"}, "参数 -id 的取值无效: \"seven\""},
      {{"--id=1.5"}, "参数 -id 的取值无效: \"1.5\""},
      {{"--id"}, "参数缺少取值: -id（目标编号）"},
      {{"-input"}, "参数缺少取值: -input（JSON 文件，- 为标准输入）"},
      {{"---id", "1"}, "参数格式错误: ---id"},
  };
  for (const auto& c : cases) {
    auto f = ParseFlags(c.args);
    ASSERT_FALSE(f) << c.args[0];
    EXPECT_EQ(f.error().message(), c.want);
  }
}

TEST(Input, OneJsonObjectUpToOneMiB) {
  testing::TempDir dir;
  // The wrapper {"a":"..."} takes 8 bytes, so kMaxInput - 8 letters make exactly 1 MiB and
  // kMaxInput - 7 one byte more. That extra byte passes the raw size check in ReadInput and is
  // caught by CheckInput after trimming, whereas a trailing newline is trimmed away and accepted.
  // Two pads behind "{}" come to 2097138 bytes, which ReadInput refuses before trimming.
  std::string pad(kMaxInput - 8, ' ');
  struct Case {
    const char* name;
    std::string content;
    std::string want;  // the input read, or the error message
    bool ok;
  } cases[] = {
      {"object", " \n{\"a\": 1}\n ", "{\"a\": 1}", true},
      {"array", "[1]", std::string(kMsgBadInput), false},
      {"empty", "   ", std::string(kMsgBadInput), false},
      {"broken", "{\"a\":", std::string(kMsgBadInput), false},
      {"two values", "{} {}", std::string(kMsgBadInput), false},
      {"exactly 1 MiB", "{\"a\":\"" + std::string(kMaxInput - 8, 'x') + "\"}",
       "{\"a\":\"" + std::string(kMaxInput - 8, 'x') + "\"}", true},
      {"1 MiB and one byte of valid JSON",
       "{\"a\":\"" + std::string(kMaxInput - 7, 'x') + "\"}", std::string(kMsgBadInput), false},
      {"one trailing byte of white space beyond 1 MiB",
       "{\"a\":\"" + std::string(kMaxInput - 8, 'x') + "\"}\n",
       "{\"a\":\"" + std::string(kMaxInput - 8, 'x') + "\"}", true},
      {"more than that is too large, even white space", "{}" + pad + pad,
       std::string(kMsgBadInput), false},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("in.json");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ReadInput opens it. Truncation lets all cases share one path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    // The descriptor is -1 because a named file must not touch it.
    auto r = ReadInput(path, -1);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.want) << c.name;
    }
  }

  auto missing = ReadInput(dir.File("none.json"), -1);
  ASSERT_FALSE(missing);
  // The system's error text comes after the path, which differs from run to run, so only the text
  // is looked for.
  EXPECT_NE(missing.error().message().find("No such file or directory"), std::string::npos);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{\"x\":2}", 7), 7);
  ::close(fds[1]);
  // The write end is already closed, so the read meets end of file after the 7 bytes. With it
  // open, ReadUpTo would wait for more.
  auto from_stdin = ReadInput("-", fds[0]);
  ::close(fds[0]);
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(*from_stdin, "{\"x\":2}");

  // End of file at once gives an empty input, which is refused like any other text that is not an
  // object.
  auto closed = ReadInput("-", ::open("/dev/null", O_RDONLY));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), kMsgBadInput);
}

// Neither a profile nor a usable descriptor is provided, so this holds only while Main answers
// help before calling Run.
TEST(Main, HelpWithoutProfileOrKey) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}}) {
    Outcome o = Main(args, -1);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kHelp);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
}  // namespace norrin::nr
