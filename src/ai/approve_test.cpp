// The approval dialog with a stub zenity first on PATH: the exact command line without a shell,
// allowed only on exit 0, refused without program or display, killed when the context ends.
#include "ai/approve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "support/temp_dir.h"

namespace norrin::ai {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zenity stub in dir that records its arguments (NUL-separated) and then runs body.
void WriteStub(const TempDir& dir, const std::string& body) {
  const std::string path = dir.File("zenity");
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << dir.File("args") << "'\n"
                      << body << "\n";
  ::chmod(path.c_str(), 0755);
}

ApprovalContext Ctx(const core::Context& caller) {
  return ApprovalContext(caller, std::make_shared<core::Context>());
}

TEST(AIApprove, CommandLineIsExactAndMessageIsOneArgument) {
  TempDir dir;
  WriteStub(dir, "exit 0");
  EnvVar path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  EnvVar display("DISPLAY", ":0");
  const std::string message = "是否授权？\n\n权限：只读查询 $(touch x) `id` ; & \"'";
  core::Context caller;
  ASSERT_TRUE(ApproveAI(Ctx(caller), message));
  std::string expected;
  for (const char* a : {"--question", "--title", "Norrin · AI 接入", "--text", message.c_str(),
                        "--ok-label", "允许", "--cancel-label", "拒绝", "--default-cancel",
                        "--no-markup", "--timeout", "90", "--icon-name=dialog-warning"}) {
    expected += a;
    expected += '\0';
  }
  EXPECT_EQ(Slurp(dir.File("args")), expected);
  EXPECT_FALSE(std::ifstream(dir.File("x")).good()) << "no shell saw the message";
}

TEST(AIApprove, AllowedOnlyOnExitZero) {
  TempDir dir;
  EnvVar path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  EnvVar display("DISPLAY", ":0");
  struct Case {
    const char* body;
    bool allowed;
  } cases[] = {
      {"exit 0", true},
      {"exit 1", false},  // the refuse button
      {"exit 5", false},  // zenity's time-out
      {"echo 允许; exit 1", false},
      {"kill -9 $$", false},
  };
  for (const auto& c : cases) {
    WriteStub(dir, c.body);
    core::Context caller;
    EXPECT_EQ(ApproveAI(Ctx(caller), "m"), c.allowed) << c.body;
  }
}

TEST(AIApprove, NoProgramOrNoDisplayIsRefused) {
  TempDir dir;
  WriteStub(dir, "exit 0");
  core::Context caller;
  {
    EnvVar path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
    EnvVar display("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_TRUE(ApprovalCommand("m").empty());
    EXPECT_FALSE(ApproveAI(Ctx(caller), "m"));
  }
  {
    EnvVar path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
    EnvVar display("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(ApprovalCommand("m").empty());
  }
  {
    TempDir empty;
    EnvVar path("PATH", empty.path().string().c_str());
    EnvVar display("DISPLAY", ":0");
    EXPECT_FALSE(ApproveAI(Ctx(caller), "m"));
  }
}

TEST(AIApprove, FindsOnlyExecutablesInAbsoluteFolders) {
  TempDir a, b;
  std::ofstream(a.File("zenity")) << "not executable";
  ::chmod(a.File("zenity").c_str(), 0644);
  ::mkdir(b.File("zenity").c_str(), 0755);  // a folder of that name
  TempDir c;
  WriteStub(c, "exit 0");
  const std::string found = c.File("zenity");
  EXPECT_EQ(FindOnPath("zenity", a.path().string() + ":" + b.path().string() + ":" +
                                     c.path().string()),
            found);
  EXPECT_EQ(FindOnPath("zenity", "::relative:" + c.path().string()), found);
  EXPECT_EQ(FindOnPath("zenity", ""), "");
  EXPECT_EQ(FindOnPath("zenity", "."), "");
}

TEST(AIApprove, EndingContextKillsTheDialogAndItsChildren) {
  TempDir dir;
  // The stub waits in a child process, as a real dialog would.
  WriteStub(dir, "sleep 30 & echo $! > '" + dir.File("child") + "'; wait; exit 0");
  EnvVar path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  EnvVar display("DISPLAY", ":0");
  struct Case {
    const char* name;
    bool cancel_caller;  // else the pairing's own context ends
  } cases[] = {{"client went away", true}, {"pairing cancelled", false}};
  for (const auto& c : cases) {
    core::Context caller;
    auto own = std::make_shared<core::Context>();
    ApprovalContext ctx(caller, own);
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      c.cancel_caller ? caller.Cancel() : own->Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ApproveAI(ctx, "m")) << c.name;
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    const std::string child = Slurp(dir.File("child"));
    ASSERT_FALSE(child.empty()) << c.name;
    std::this_thread::sleep_for(50ms);
    // Gone, or a zombie waiting for whoever reaps orphans here.
    const std::string stat = Slurp("/proc/" + std::to_string(std::stoi(child)) + "/stat");
    const size_t paren = stat.rfind(')');
    const char state = paren == std::string::npos ? 'X' : stat[paren + 2];
    EXPECT_TRUE(state == 'X' || state == 'Z') << c.name << ": the dialog's child must be gone";
  }
}

}  // namespace
}  // namespace norrin::ai
