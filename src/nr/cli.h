// The command line: the optional leading "ai", the three flags in their two forms, the order in
// which a run checks its arguments, files and key, and the one JSON value it prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace norrin::nr {

inline constexpr std::string_view kHelp =
    "nr ai connect     请求本机系统授权，批准后自动配置 API Key\n"
    "nr ai guide       读取本机操作技能\n"
    "nr ai <命令> [--input 文件或 -] [--id 编号] [--search 关键词]\n"
    "查询  status | filaments | accessories | purchases | catalog | stats | backup\n"
    "预览  box | accessory-add | restock | adjust --id N | filament-add | purchase\n"
    "      open --id N | deplete --id N\n"
    "提交  apply --input 预览文件\n"
    "所有业务命令均需密钥，不暴露删除或系统设置。整盒提交可使用同一预览重试。\n";

inline constexpr std::string_view kMsgNoGuide = "未找到配套 SKILL.md";
inline constexpr std::string_view kMsgLeftover = "存在无效参数，请查看 nr help";
inline constexpr std::string_view kMsgBadInput = "输入须为一个 JSON 对象，最大 1 MiB";
inline constexpr std::string_view kMsgNoFlags = "该命令不支持 --id 或 --input";

inline constexpr size_t kMaxInput = 1 << 20;

struct Flags {
  std::string input;
  std::string search;
  int64_t id = 0;
  // Arguments after the first one that is not a flag.
  std::vector<std::string> rest;
};

// --name value, --name=value, with one or two dashes; stops at the first argument that is not a
// flag (a lone "--" is consumed and stops too).
core::Result<Flags> ParseFlags(const std::vector<std::string>& args);

// The --input text: "-" reads fd (standard input), anything else names a file. Trimmed; at most
// kMaxInput bytes of one valid JSON object, or kMsgBadInput.
core::Result<std::string> ReadInput(const std::string& name, int fd);

struct Outcome {
  int status = 0;
  std::string out;  // what goes to standard output
  std::string err;  // what goes to standard error
};

// The whole program for its arguments (without the program name), standard input being fd.
Outcome Main(const std::vector<std::string>& args, int fd);

}  // namespace norrin::nr
