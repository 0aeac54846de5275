// The process side of nr mcp: the line reader on standard input (10 MiB per message, garbage and
// over-long lines answered, end of input ends the server), the backend that reaches the server
// exactly as the nr commands do, and the printed launch configurations.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "aiconnect/profile.h"
#include "core/json_writer.h"
#include "nr/cli.h"
#include "nr/json.h"
#include "nr/mcp.h"

namespace norrin::nr::mcp {

namespace {

bool WriteAll(int fd, std::string_view s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Every tool call reads the profile afresh (the server's port and certificate change at each
// start) and goes through the same functions as the nr commands.
class NrBackend : public Backend {
 public:
  core::Result<std::string> Guide() override {
    TRY_ASSIGN(std::string answer, nr::Guide());
    auto v = Parse(answer);
    if (!v || !v->is_object() || !v->get_object().contains("skill")) {
      return core::Err(core::Error(std::string(kMsgNoGuide)));
    }
    return std::string(v->get_object().at("skill").as_string());
  }
  core::Result<std::string> Query(std::string_view command, std::string_view search) override {
    return With([&](Client& c) { return c.Query(command, search); });
  }
  core::Result<Plan> Preview(std::string_view command, int64_t id,
                             std::string_view input) override {
    return With([&](Client& c) { return c.Preview(command, id, input); });
  }
  core::Result<std::string> Apply(std::string_view plan_text) override {
    return With([&](Client& c) { return ApplyPlanText(c, plan_text); });
  }

 private:
  template <class Fn>
  auto With(Fn fn) -> decltype(fn(std::declval<Client&>())) {
    TRY_ASSIGN(std::string profile_path, OwnProfilePath());
    TRY_ASSIGN(std::unique_ptr<nr::Session> session, nr::Session::Open(profile_path));
    TRY_STATUS(session->LoadKey());
    return fn(session->client());
  }
};

std::string JsonString(std::string_view s) {
  std::string out;
  core::JsonWriter(out).String(s);
  return out;
}

// A word for a POSIX shell: single-quoted unless it is plainly safe.
std::string ShellWord(std::string_view s) {
  bool plain = !s.empty();
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+=:,@%", c))) {
      plain = false;
    }
  }
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

constexpr std::string_view kUsage =
    "nr mcp                           MCP server on standard input and output\n"
    "nr mcp --require-confirmation    refuse every apply the user has not confirmed in the client\n"
    "nr mcp config [--require-confirmation]   print launch configurations for MCP clients\n";

}  // namespace

int Serve(Backend& backend, const Options& options, int in_fd, int out_fd, int err_fd) {
  // A client that goes away must not kill us in the middle of a write.
  ::signal(SIGPIPE, SIG_IGN);
  Session session(backend, options);
  bool open = true;
  auto emit = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : session.TakeLog()) WriteAll(err_fd, line + "\n");
    for (const std::string& line : lines) {
      if (open && !WriteAll(out_fd, line + "\n")) open = false;
    }
  };

  std::string line;
  bool discarding = false;  // inside a line that went over the limit
  char buf[65536];
  while (open) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty() && open) {
      const size_t nl = chunk.find('\n');
      const std::string_view part = chunk.substr(0, nl);
      if (!discarding) {
        if (line.size() + part.size() > kMaxMessage) {
          discarding = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      if (discarding) {
        discarding = false;
        emit({session.TooLarge()});
      } else {
        emit(session.OnLine(line));
        line.clear();
      }
    }
  }
  // A last message without its newline is still served when it is whole; one cut off by the
  // end of input is dropped unanswered. An open question dies with us: nothing is applied
  // without its answer.
  if (open && !discarding && !line.empty()) {
    if (Parse(line)) {
      emit(session.OnLine(line));
    } else {
      WriteAll(err_fd, "mcp: input ended inside a message; dropped\n");
    }
  }
  return 0;
}

std::string ConfigText(std::string_view nr_path, std::string_view xdg_config_home,
                       bool require_confirmation) {
  const std::string command = JsonString(nr_path);
  std::string args_json = "[\"mcp\"" + std::string(require_confirmation ? ", \"--require-confirmation\"" : "") + "]";
  std::string env_json;
  std::string env_toml;
  std::string env_flag;
  if (!xdg_config_home.empty()) {
    env_json = "{\"XDG_CONFIG_HOME\": " + JsonString(xdg_config_home) + "}";
    env_toml = "{ XDG_CONFIG_HOME = " + JsonString(xdg_config_home) + " }";
    env_flag = "-e " + ShellWord("XDG_CONFIG_HOME=" + std::string(xdg_config_home)) + " ";
  }
  std::string out;
  out += "# Norrin's MCP server. Paste the form your client reads; the path is this nr.\n\n";
  out += "# mcpServers (Claude Desktop, Cursor, a project's .mcp.json):\n";
  out += "{\n  \"mcpServers\": {\n    \"norrin\": {\n      \"command\": " + command +
         ",\n      \"args\": " + args_json;
  if (!env_json.empty()) out += ",\n      \"env\": " + env_json;
  out += "\n    }\n  }\n}\n\n";
  out += "# VS Code (.vscode/mcp.json):\n";
  out += "{\n  \"servers\": {\n    \"norrin\": {\n      \"type\": \"stdio\",\n      \"command\": " +
         command + ",\n      \"args\": " + args_json;
  if (!env_json.empty()) out += ",\n      \"env\": " + env_json;
  out += "\n    }\n  }\n}\n\n";
  out += "# Codex (config.toml):\n[mcp_servers.norrin]\ncommand = " + command +
         "\nargs = " + args_json + "\n";
  if (!env_toml.empty()) out += "env = " + env_toml + "\n";
  out += "\n# Claude Code, in one line:\nclaude mcp add norrin " + env_flag + "-- " +
         ShellWord(nr_path) + " mcp" + (require_confirmation ? " --require-confirmation" : "") +
         "\n";
  return out;
}

int Main(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd) {
  bool config = false;
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == 0 && a == "config") {
      config = true;
    } else if (a == "--require-confirmation" || a == "-require-confirmation") {
      options.require_confirmation = true;
    } else if (a == "--help" || a == "-h" || a == "help") {
      WriteAll(out_fd, kUsage);
      return 0;
    } else {
      WriteAll(err_fd, "nr mcp: unknown argument " + a + "\n" + std::string(kUsage));
      return 2;
    }
  }
  if (config) {
    auto bundle = aiconnect::Bundle();
    if (!bundle) {
      WriteAll(err_fd, bundle.error().message() + "\n");
      return 1;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    WriteAll(out_fd, ConfigText(bundle->cli, xdg != nullptr ? xdg : "",
                                options.require_confirmation));
    return 0;
  }
  NrBackend backend;
  return Serve(backend, options, in_fd, out_fd, err_fd);
}

}  // namespace norrin::nr::mcp
