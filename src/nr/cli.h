// The command line: the optional leading "ai", the three flags in their two forms, the order in
// which a run checks its arguments, files and key, and the one JSON value it prints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aiconnect/tls.h"
#include "core/result.h"
#include "nr/client.h"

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
// The same check on input already in memory (trimmed copy, or kMsgBadInput).
core::Result<std::string> CheckInput(std::string_view raw);

// Everything below is what the command line is made of, callable on its own so that other front
// ends of this program run the very same checks, plans and journal.

// The profile path of this nr, from where the program lies.
core::Result<std::string> OwnProfilePath();
// {"skill": text of the guide beside this nr}, or kMsgNoGuide.
core::Result<std::string> Guide();

// One command's connection: the profile read afresh (its port and certificate change at every
// server start), the transport pinned to its certificate, and a client on it. Idle connections
// are closed when the session ends.
class Session {
 public:
  // Fails with the profile's or the transport's message.
  static core::Result<std::unique_ptr<Session>> Open(const std::string& profile_path);
  ~Session() { transport_->CloseIdle(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the stored key into the client (the key message of the profile module when none).
  core::Status LoadKey();
  Client& client() { return client_; }

 private:
  Session(std::unique_ptr<aiconnect::Transport> transport, const std::string& address,
          const std::string& profile_path);
  std::unique_ptr<aiconnect::Transport> transport_;
  Client client_;
};

// Chooses and runs the action of a command whose key is loaded, with its --id, --search and the
// checked input (empty when none was given): apply, a write command's preview, or a query.
core::Result<std::string> Execute(Client& client, std::string_view command, int64_t id,
                                  std::string_view search, std::string_view input);
// apply: the plan's text decoded strictly, then sent once (Client::Apply).
core::Result<std::string> ApplyPlanText(Client& client, std::string_view plan_text);

struct Outcome {
  int status = 0;
  std::string out;  // what goes to standard output
  std::string err;  // what goes to standard error
};

// The whole program for its arguments (without the program name), standard input being fd.
Outcome Main(const std::vector<std::string>& args, int fd);

}  // namespace norrin::nr
