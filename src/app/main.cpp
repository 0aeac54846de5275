// The server program. Configuration comes from the environment; the only arguments it knows are
// --help and --version, which print and exit without starting. Any other argument is ignored.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/wiring.h"
#include "core/allocator.h"
#include "http/listener.h"

#ifndef NORRIN_VERSION
#define NORRIN_VERSION "dev"
#endif

namespace {

constexpr const char* kHelp =
    "Norrin " NORRIN_VERSION " —— 3D 打印耗材与配件库存\n"
    "\n"
    "用法: server [--help | --version]\n"
    "\n"
    "启动后在浏览器中使用（桌面模式会自动打开）。除 --help 和 --version 外没有命令行选项，\n"
    "其他参数会被忽略；配置全部来自环境变量（空值视为未设置）:\n"
    "  APP_RUNTIME_MODE   desktop 或 docker，默认自动检测\n"
    "  APP_ADDR           监听地址，默认 :8080；桌面模式只取其端口作为首选端口\n"
    "  APP_DB_PATH        数据库文件；桌面模式默认为程序旁的 data/norrin.db，\n"
    "                     Docker 模式默认为 /data/norrin.db\n"
    "  APP_NO_BROWSER     true 或 1: 启动时不打开浏览器\n"
    "  APP_HTTP_MODE      debug、release（默认）或 test\n"
    "  APP_ALLOW_ORIGIN   允许调用 API 的其他网页来源，默认仅限同源\n"
    "  APP_ALLOWED_HOSTS  另外允许的访问主机名，逗号分隔；* 允许所有。默认只允许 IP、\n"
    "                     localhost、单段名称和 .local/.lan/.home.arpa/.internal 下的名称\n"
    "\n"
    "停止: Ctrl-C 或 SIGTERM。\n";

// A program started with standard input, output or error closed would hand that number to the
// next file it opens, and log lines would then be written into the database. Fill the gaps.
void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("Norrin server " NORRIN_VERSION "\n", stdout);
      return 0;
    }
  }
  KeepStandardDescriptorsOpen();
  // A reader that went away (`server 2>&1 | head`) must cost log lines, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  norrin::core::TuneAllocator();
  // Every connection holds a descriptor; the usual soft limit of 1024 is easily used up.
  norrin::http::RaiseOpenFileLimit();
  return norrin::app::Run();
}
