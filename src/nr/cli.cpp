/*
 * Turns an argument list into the text for standard output or standard error plus an exit status.
 * Main answers help itself and hands the rest to Run, which picks the command and passes it to
 * RunWithProfile. There the order is fixed: flags are parsed before the profile is opened, the key
 * is loaded before any input is read, and Execute then chooses between applying a plan, previewing
 * a write and querying. Failures travel up as core::Result, and Main alone turns them into a JSON
 * error with status 1.
 */
#include "nr/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "aiconnect/profile.h"
#include "aiconnect/tls.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "nr/client.h"
#include "nr/json.h"
#include "nr/plan.h"

namespace norrin::nr {

namespace {

core::Error Message(std::string_view text) { return core::Error(std::string(text)); }

// The description is shown when a flag lacks its value, as in "-id（目标编号）".
struct FlagInfo {
  std::string_view name;
  std::string_view description;
};
constexpr FlagInfo kFlags[] = {
    {"input", "JSON 文件，- 为标准输入"},
    {"search", "查询条件"},
    {"id", "目标编号"},
};

// Returns a pointer into the static table, so it stays valid for the whole run, or nullptr for an
// unknown name.
const FlagInfo* FindFlag(std::string_view name) {
  for (const auto& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Reads at most limit bytes from fd.
core::Result<std::string> ReadUpTo(int fd, size_t limit, const std::string& name) {
  std::string out;
  char buf[65536];
  // A pipe may deliver its data in pieces, so reading goes on until end of file or the limit. A
  // result of exactly limit bytes does not tell which of the two ended it, so callers ask for more
  // than they accept.
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      // A signal arriving before any data is no failure; the read is simply repeated.
      if (errno == EINTR) continue;
      return core::Err(core::Error("read " + name + ": " + std::strerror(errno)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

core::Result<std::string> GuideAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An empty guide gives the same message as a missing one, because inserting no characters sets
  // the stream's failbit.
  if (!in || !(text << in.rdbuf())) return core::Err(Message(kMsgNoGuide));
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Field("skill", text.str()).EndObject();
  return out;
}

core::Result<std::string> RunWithProfile(const std::string& command,
                                         const std::vector<std::string>& rest,
                                         const std::string& profile_path, int fd) {
  TRY_ASSIGN(Flags flags, ParseFlags(rest));
  if (!flags.rest.empty()) return core::Err(Message(kMsgLeftover));

  TRY_ASSIGN(std::unique_ptr<Session> session, Session::Open(profile_path));
  // Has to come before LoadKey: a first connection has no stored key yet, and Client::Connect
  // looks for one itself.
  if (command == "connect" && rest.empty()) return session->client().Connect();
  // Loaded before the input, so a missing key is reported without consuming standard input.
  TRY_STATUS(session->LoadKey());

  std::string input;
  if (!flags.input.empty()) {
    TRY_ASSIGN(input, ReadInput(flags.input, fd));
  }
  return Execute(session->client(), command, flags.id, flags.search, input);
}

core::Result<std::string> Run(const std::vector<std::string>& args, int fd) {
  std::vector<std::string> a = args;
  // Only one leading "ai" is dropped, and "ai" alone then means status.
  if (!a.empty() && a[0] == "ai") a.erase(a.begin());
  std::string command = a.empty() ? "status" : a[0];
  std::vector<std::string> rest;
  if (a.size() > 1) rest.assign(a.begin() + 1, a.end());

  if (command == "guide" && rest.empty()) return Guide();
  TRY_ASSIGN(std::string profile_path, OwnProfilePath());
  return RunWithProfile(command, rest, profile_path, fd);
}

}  // namespace

core::Result<std::string> OwnProfilePath() {
  TRY_ASSIGN(aiconnect::BundlePaths bundle, aiconnect::Bundle());
  return aiconnect::Path(bundle.cli);
}

core::Result<std::string> Guide() {
  TRY_ASSIGN(aiconnect::BundlePaths bundle, aiconnect::Bundle());
  return GuideAt(bundle.guide);
}

// transport_ is declared before client_ and so is initialised first, which client_ needs because
// it is built from *transport_. Swapping the two members would dereference an unset pointer.
Session::Session(std::unique_ptr<aiconnect::Transport> transport, const std::string& address,
                 const std::string& profile_path)
    : transport_(std::move(transport)),
      client_(*transport_, address, ClientFiles{profile_path, aiconnect::ConfigDir}) {}

core::Result<std::unique_ptr<Session>> Session::Open(const std::string& profile_path) {
  TRY_ASSIGN(aiconnect::Profile profile, aiconnect::Read(profile_path));
  TRY_ASSIGN(std::unique_ptr<aiconnect::Transport> transport,
             aiconnect::Transport::New(profile.address, profile.cert));
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Session>(new Session(std::move(transport), profile.address, profile_path));
}

core::Status Session::LoadKey() {
  TRY_ASSIGN(std::string key, aiconnect::LoadKey(client_.ProfilePath()));
  client_.SetKey(std::move(key));
  return core::Ok();
}

core::Result<std::string> Execute(Client& client, std::string_view command, int64_t id,
                                  std::string_view search, std::string_view input) {
  // An apply with --id or --search does not match here and falls through to the checks below.
  if (command == "apply" && id == 0 && search.empty()) return ApplyPlanText(client, input);
  if (FindOperation(command) != nullptr && search.empty()) {
    TRY_ASSIGN(Plan plan, client.Preview(command, id, input));
    return EncodePlan(plan);
  }
  // What remains is treated as a query, which takes --search at most.
  if (id != 0 || !input.empty()) return core::Err(Message(kMsgNoFlags));
  return client.Query(command, search);
}

core::Result<std::string> ApplyPlanText(Client& client, std::string_view plan_text) {
  TRY_ASSIGN(Plan plan, DecodePlan(plan_text));
  return client.Apply(plan);
}

core::Result<Flags> ParseFlags(const std::vector<std::string>& args) {
  Flags flags;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or an empty argument is not a flag: "--id 1 - x" leaves "-" and "x" in rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    // Strips one or two dashes; a third stays in the name, so "---id" becomes "-id" and is refused
    // below.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return core::Err(core::Error("参数格式错误: " + std::string(arg)));
    }
    std::string value;
    bool has_value = false;
    // Splits at the first "=", so the value may hold more of them. "--search=" counts as having an
    // empty value and does not take the next argument.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      has_value = true;
    }
    const FlagInfo* flag = FindFlag(name);
    if (flag == nullptr) return core::Err(core::Error("未定义的参数: -" + std::string(name)));
    if (!has_value) {
      if (i + 1 >= args.size()) {
        return core::Err(core::Error("参数缺少取值: -" + std::string(name) + "（" +
                                     std::string(flag->description) + "）"));
      }
      // The next argument is taken whatever it looks like, so "--id -3" gives -3.
      value = args[++i];
    }
    // The last branch stands for id, the one name left in kFlags. A new flag needs its own branch
    // here, or its value would be parsed as an id. A repeated flag overwrites the earlier value.
    if (name == "input") {
      flags.input = value;
    } else if (name == "search") {
      flags.search = value;
    } else if (!core::ParseInt64(value, flags.id)) {
      return core::Err(core::Error("参数 -id 的取值无效: \"" + value + "\""));
    }
  }
  flags.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return flags;
}

core::Result<std::string> ReadInput(const std::string& name, int fd) {
  std::string raw;
  if (name == "-") {
    TRY_ASSIGN(raw, ReadUpTo(fd, kMaxInput + 2, "标准输入"));
  } else {
    int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return core::Err(core::Error("open " + name + ": " + std::strerror(errno)));
    // The result is held back until the file is closed, since TRY_ASSIGN may return early and
    // would leave the descriptor open.
    auto read = ReadUpTo(file, kMaxInput + 2, name);
    ::close(file);
    TRY_ASSIGN(raw, std::move(read));
  }
  // One byte beyond 1 MiB may be trailing white space; anything longer is too large even when
  // the rest is white space, so nothing past the limit is silently ignored.
  if (raw.size() > kMaxInput + 1) return core::Err(Message(kMsgBadInput));
  return CheckInput(raw);
}

core::Result<std::string> CheckInput(std::string_view raw) {
  std::string_view text = core::TrimSpace(raw);
  // The tests run in this order for a reason: text[0] needs a non-empty text, and oversized input
  // is refused before it is parsed.
  if (text.empty() || text.size() > kMaxInput || text[0] != '{' || !Parse(text)) {
    return core::Err(Message(kMsgBadInput));
  }
  return std::string(text);
}

Outcome Main(const std::vector<std::string>& args, int fd) {
  Outcome o;
  // Answered before Run, so help needs neither profile nor key.
  if (args.empty() || args[0] == "help" || args[0] == "--help") {
    o.out = std::string(kHelp);
    return o;
  }
  auto result = Run(args, fd);
  if (result) {
    o.out = *result + "\n";
    return o;
  }
  core::JsonWriter w(o.err);
  w.BeginObject().Field("error", result.error().message()).EndObject();
  o.err.push_back('\n');
  o.status = 1;
  return o;
}

}  // namespace norrin::nr
