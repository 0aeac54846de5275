// nr as an MCP server: JSON-RPC 2.0 messages, one per line, in both eras of the protocol (the
// stateless current revision with per-request _meta, and the initialize handshake of older
// clients), serving the queries, previews and applies of nr. An apply asks the user through the
// client when the client can ask (elicitation), and only their yes applies.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/result.h"
#include "nr/mcp_tools.h"
#include "nr/plan.h"

namespace norrin::nr::mcp {

inline constexpr std::string_view kLatest = "2026-07-28";
// Served through initialize; the first is the answer to a version we do not speak.
inline constexpr std::string_view kLegacyVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};
inline constexpr size_t kMaxMessage = 10u << 20;

// JSON-RPC and MCP error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kResourceNotFound = -32002;
inline constexpr int kUnsupportedVersion = -32022;

inline constexpr std::string_view kMsgDeclined =
    "用户未同意这次提交，未做任何更改。The user did not approve this change; nothing was changed.";
inline constexpr std::string_view kMsgConfirmationRequired =
    "nr mcp 以 --require-confirmation 运行，而此客户端无法请用户确认，未做任何更改。nr mcp runs with "
    "--require-confirmation and this client cannot ask the user to confirm; nothing was changed.";
inline constexpr std::string_view kMsgBadState =
    "确认状态无效或已用过，请重新调用 apply_plan，未做任何更改。The confirmation state is invalid or "
    "was used before; call apply_plan again. Nothing was changed.";

// What the tools reach: nr's own operations (the real one talks to the server through the
// profile; tests use a fake).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual core::Result<std::string> Guide() = 0;
  // The JSON result of a read-only command.
  virtual core::Result<std::string> Query(std::string_view command, std::string_view search) = 0;
  virtual core::Result<Plan> Preview(std::string_view command, int64_t id,
                                     std::string_view input) = 0;
  // A plan's text applied as `nr apply` applies a plan file; the server's data for the change,
  // as raw JSON.
  virtual core::Result<std::string> Apply(std::string_view plan_text) = 0;
};

struct Options {
  bool require_confirmation = false;
  // Seals the requestState of the current revision; drawn at random when empty.
  std::string secret;
};

class Session {
 public:
  Session(Backend& backend, Options options);

  // One message line from the client; the complete messages to write back, in order.
  std::vector<std::string> OnLine(std::string_view line);
  // The answer to a line that was longer than kMaxMessage (and has been discarded).
  std::string TooLarge() const;
  // Log lines for standard error, taken since the last call.
  std::vector<std::string> TakeLog();

 private:
  // The era and abilities a request is served with.
  struct Call {
    bool modern = false;
    std::string version;
    bool elicitation = false;  // the client can show a form to the user
  };
  // A legacy apply waiting for the user's answer.
  struct Pending {
    boost::json::value call_id;
    std::string plan_text;
    Summary summary;
    Call call;
  };
  std::vector<std::string> OnRequest(const boost::json::value& id, std::string_view method,
                                     const boost::json::object& params);
  std::vector<std::string> OnResponse(const boost::json::object& msg);
  std::vector<std::string> Dispatch(const boost::json::value& id, std::string_view method,
                                    const boost::json::object& params, const Call& call);
  std::vector<std::string> CallTool(const boost::json::value& id,
                                    const boost::json::object& params, const Call& call);
  std::vector<std::string> ApplyTool(const boost::json::value& id,
                                     const boost::json::object& params,
                                     const boost::json::object& args, const Call& call);
  std::string ApplyAndAnswer(const boost::json::value& call_id, const Call& call,
                             std::string_view plan_text, const Summary& summary);
  std::string Seal(std::string_view nonce, std::string_view args_digest) const;

  Backend& backend_;
  Options options_;
  // The legacy handshake: the negotiated version (empty before initialize) and whether the
  // client declared form elicitation.
  std::string legacy_version_;
  bool legacy_elicitation_ = false;
  // Legacy: confirmations asked for and not answered yet, by the id of our request.
  std::map<std::string, Pending> pending_;
  int64_t next_request_ = 1;
  // Current revision: nonces of requestStates already presented.
  std::set<std::string> used_states_;
  std::vector<std::string> log_;
};

// The stdio loop: reads messages from in_fd until end of input, writes answers to out_fd and
// logs to err_fd. Returns the exit status.
int Serve(Backend& backend, const Options& options, int in_fd, int out_fd, int err_fd);

// `nr mcp [--require-confirmation]` and `nr mcp config [--require-confirmation]`.
int Main(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd);

// The launch configurations for the common clients, for this nr at nr_path; xdg_config_home is
// added to their environment when not empty.
std::string ConfigText(std::string_view nr_path, std::string_view xdg_config_home,
                       bool require_confirmation);

}  // namespace norrin::nr::mcp
