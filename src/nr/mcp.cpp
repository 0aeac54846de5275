/*
 * Answers JSON-RPC messages, one per line, so that an assistant can use the stock commands as
 * tools. OnLine sorts each message into a notification, an answer to a question asked earlier, or
 * a request; a request then passes through OnRequest, which settles the protocol revision, and
 * Dispatch. A session opened with initialize keeps its revision between messages, while newer
 * clients state theirs in every request. Applying a plan is the step that changes stock: it may
 * stop to ask the user, and each path to it ends in ApplyAndAnswer.
 */
#include "nr/mcp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <exception>

#include "core/crypto.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "nr/json.h"

namespace norrin::nr::mcp {

namespace json = boost::json;

namespace {

constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view kGuideURI = "norrin://guide/SKILL.md";
constexpr std::string_view kConfirmKey = "confirm";
constexpr std::string_view kConfirmPrefix = "nr-confirm-";

// The revision knows titles, output schemas and structured content.
bool WithOutput(std::string_view version) { return version >= "2025-06-18"; }
// The revision reports bad tool arguments as tool errors rather than protocol errors.
bool ArgsAsToolErrors(std::string_view version) { return version >= "2025-11-25"; }

// Exact matches, so a date between two known revisions is unknown. The comparisons by >= above
// work on strings because the revisions are dates written year first.
bool IsLegacyVersion(std::string_view v) {
  for (std::string_view known : kLegacyVersions) {
    if (v == known) return true;
  }
  return false;
}

bool ValidId(const json::value& id) { return id.is_string() || id.is_int64() || id.is_uint64(); }

// A missing member and one of another type both give null, so callers that must tell them apart
// have to look themselves. The pointer is into o and lives no longer than it does.
const json::object* ObjectAt(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr ? v->if_object() : nullptr;
}

std::string StringAt(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Form elicitation: "elicitation":{} (form only, as older revisions had it) or with "form".
bool FormElicitation(const json::object* capabilities) {
  if (capabilities == nullptr) return false;
  const json::object* e = ObjectAt(*capabilities, "elicitation");
  return e != nullptr && (e->empty() || e->contains("form"));
}

// raw is written as it stands and must be one complete JSON value. The id goes through WriteValue
// to keep its type: a client that sent "7" must not get 7 back.
std::string Envelope(const json::value& id, std::string_view member, std::string_view raw) {
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Field("jsonrpc", "2.0").Key("id");
  WriteValue(w, id);
  w.Key(member).Raw(raw).EndObject();
  return out;
}

std::string Answer(const json::value& id, std::string_view result) {
  return Envelope(id, "result", result);
}

std::string ErrorAnswer(const json::value& id, int code, std::string_view message,
                        std::string_view data = {}) {
  std::string error;
  core::JsonWriter w(error);
  w.BeginObject().Field("code", code).Field("message", message);
  if (!data.empty()) w.Key("data").Raw(data);
  w.EndObject();
  return Envelope(id, "error", error);
}

// given tells a version that was not stated, written as null, from one that was stated, even as an
// empty string.
std::string VersionData(std::string_view requested, bool given) {
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Key("supported").BeginArray().String(kLatest);
  for (std::string_view v : kLegacyVersions) w.String(v);
  w.EndArray().Key("requested");
  if (given) {
    w.String(requested);
  } else {
    w.Null();
  }
  w.EndObject();
  return out;
}

// A result object: resultType first in the current revision, ttlMs and cacheScope on lists.
class ResultWriter {
 public:
  ResultWriter(bool modern, std::string_view type = "complete") : w_(out_), modern_(modern) {
    w_.BeginObject();
    if (modern_) w_.Field("resultType", type);
  }
  core::JsonWriter& w() { return w_; }
  // Closes the object and moves the text out, so it is called once, after the last member has been
  // written.
  std::string Done(bool list = false) {
    if (modern_ && list) w_.Field("ttlMs", int64_t{0}).Field("cacheScope", "private");
    w_.EndObject();
    return std::move(out_);
  }

 private:
  // Declared before the writer because members are built in this order and w_ writes into this
  // string from the constructor on.
  std::string out_;
  core::JsonWriter w_;
  bool modern_;
};

// A fixed set of tools and one resource: nothing to subscribe to, no list that changes.
void WriteCapabilities(core::JsonWriter& w) {
  w.Key("capabilities").BeginObject();
  w.Key("tools").BeginObject().EndObject();
  w.Key("resources").BeginObject().EndObject();
  w.EndObject();
}

void WriteServerInfo(core::JsonWriter& w, bool with_title) {
  w.BeginObject().Field("name", "nr");
  if (with_title) w.Field("title", "Norrin");
  w.Field("version", "1.0.0").EndObject();
}

void WriteSummary(core::JsonWriter& w, const Summary& s) {
  w.Key("summary").BeginObject().Field("zh", s.zh).Field("en", s.en).EndObject();
}

// Checks the arguments against the tool's input schema: the members it names, of their types,
// the required ones present. The message, or empty when they fit.
std::string CheckArguments(const Tool& t, const json::object& args) {
  // Stops at the first member that does not fit. A name known to other tools but not taken by this
  // one falls through to the last branch, so search given to a tool without a search is an unknown
  // argument.
  for (const auto& kv : args) {
    const std::string_view key = kv.key();
    const json::value& v = kv.value();
    if (key == "search" && t.takes_search) {
      if (!v.is_string()) return "search must be a string";
    } else if (key == "id" && t.takes_id) {
      // The parser stores an integer as int64 when it fits, so 0 and -1 fail the first test;
      // 9223372036854775808 arrives as uint64 and fails the second. CallTool relies on this when
      // it converts the id to int64_t.
      const bool positive = (v.is_int64() && v.get_int64() >= 1) ||
                            (v.is_uint64() && v.get_uint64() <= uint64_t{INT64_MAX});
      if (!positive) return "id must be a positive integer";
    } else if (key == "input" && t.input != nullptr) {
      if (!v.is_object()) return "input must be an object";
    } else if (key == "plan" && t.kind == ToolKind::kApply) {
      if (!v.is_object()) return "plan must be an object";
    } else {
      return "unknown argument \"" + std::string(key) + "\"";
    }
  }
  // Presence is enough here: a null input or plan has already been refused above for not being an
  // object.
  if (t.takes_id && !args.contains("id")) return "id is required";
  if (t.input != nullptr && !args.contains("input")) return "input is required";
  if (t.kind == ToolKind::kApply && !args.contains("plan")) return "plan is required";
  return {};
}

}  // namespace

Session::Session(Backend& backend, Options options)
    : backend_(backend), options_(std::move(options)) {
  // Without a given secret the session draws 32 random bytes, so a confirmation state sealed by
  // one such session is not accepted by another.
  if (options_.secret.empty()) options_.secret = core::RandomBytes(32);
}

// Hands the lines over and leaves the log empty, so no line is reported twice.
std::vector<std::string> Session::TakeLog() { return std::exchange(log_, {}); }

// The id is null because the message was not parsed and its id is unknown.
std::string Session::TooLarge() const {
  return ErrorAnswer(nullptr, kInvalidRequest, "Invalid Request: message over 10 MiB");
}

// The result is the messages to write back, and an empty list means silence. The checks run from
// the outside in, and the id is settled early so that the later errors can carry it.
std::vector<std::string> Session::OnLine(std::string_view line) {
  line = core::TrimSpace(line);
  if (line.empty()) return {};
  try {
    auto parsed = Parse(line);
    if (!parsed) return {ErrorAnswer(nullptr, kParseError, "Parse error")};
    if (parsed->is_array()) {
      return {ErrorAnswer(nullptr, kInvalidRequest, "Invalid Request: batches are not supported")};
    }
    const json::object* msg = parsed->if_object();
    if (msg == nullptr) return {ErrorAnswer(nullptr, kInvalidRequest, "Invalid Request")};
    const json::value* idp = msg->if_contains("id");
    // An id of an unusable type is answered as null. idp stays set in that case, which keeps a bad
    // id (an error) apart from a missing one (a notification).
    const json::value id = idp != nullptr && ValidId(*idp) ? *idp : json::value(nullptr);
    const json::value* version = msg->if_contains("jsonrpc");
    if (version == nullptr || !version->is_string() || version->get_string() != "2.0") {
      return {ErrorAnswer(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"")};
    }
    const json::value* method = msg->if_contains("method");
    // Without a method the message can only be an answer to a question of ours, and for that it
    // needs an id and a result or an error.
    if (method == nullptr) {
      if (idp != nullptr && (msg->contains("result") || msg->contains("error"))) {
        return OnResponse(*msg);
      }
      return {ErrorAnswer(id, kInvalidRequest, "Invalid Request")};
    }
    if (!method->is_string()) {
      return {ErrorAnswer(id, kInvalidRequest, "Invalid Request: method must be a string")};
    }
    const json::value* params = msg->if_contains("params");
    static const json::object kNoParams;
    // Null from here on means that params was given but is not an object; absent params count as
    // an empty object.
    const json::object* p = params != nullptr ? params->if_object() : &kNoParams;
    if (idp == nullptr) {
      // A notification: never answered. A cancelled call drops its open question.
      if (method->get_string() == "notifications/cancelled" && p != nullptr) {
        if (const json::value* rid = p->if_contains("requestId")) {
          // The client names its own tools/call, not the nr-confirm- id of our question, so the
          // match is on call_id. Once the entry is gone, a late yes finds no open question and the
          // plan is not applied.
          std::erase_if(pending_, [&](const auto& kv) { return kv.second.call_id == *rid; });
        }
      }
      return {};
    }
    if (!ValidId(*idp)) {
      return {ErrorAnswer(nullptr, kInvalidRequest,
                          "Invalid Request: id must be a string or an integer")};
    }
    // "params":null is let through and treated as an empty object. p is null only when params
    // exists, so it can be dereferenced here.
    if (p == nullptr && !params->is_null()) {
      return {ErrorAnswer(id, kInvalidParams, "Invalid params: params must be an object")};
    }
    return OnRequest(id, method->get_string(), p != nullptr ? *p : kNoParams);
  } catch (const std::exception& e) {
    // An exception costs this one message and the session goes on. The answer has a null id
    // because the parsed id no longer exists in the handler.
    log_.push_back(std::string("mcp: internal error: ") + e.what());
    return {ErrorAnswer(nullptr, -32603, "Internal error")};
  }
}

std::vector<std::string> Session::OnRequest(const json::value& id, std::string_view method,
                                            const json::object& params) {
  if (method == "initialize") {
    const json::value* requested = params.if_contains("protocolVersion");
    if (requested == nullptr || !requested->is_string()) {
      return {ErrorAnswer(id, kInvalidParams, "Unsupported protocol version",
                          VersionData("", false))};
    }
    // A version we do not speak is answered with our latest of this era; the client decides.
    const std::string_view asked = requested->get_string();
    // A non-empty legacy_version_ is also the mark that initialize has been done, which the
    // requests below test. A second initialize simply replaces both values.
    legacy_version_ = IsLegacyVersion(asked) ? std::string(asked) : std::string(kLegacyVersions[0]);
    // A form capability counts only from 2025-06-18 on. A client of an older revision that
    // announces it is treated as unable to ask.
    legacy_elicitation_ =
        WithOutput(legacy_version_) && FormElicitation(ObjectAt(params, "capabilities"));
    ResultWriter r(false);
    auto& w = r.w();
    w.Field("protocolVersion", legacy_version_);
    WriteCapabilities(w);
    w.Key("serverInfo");
    WriteServerInfo(w, WithOutput(legacy_version_));
    w.Field("instructions", kInstructions);
    return {Answer(id, r.Done())};
  }

  const json::object* meta = ObjectAt(params, "_meta");
  // A request that states its revision here is handled on its own, without initialize, and leaves
  // the stored legacy values alone. Both kinds of request can therefore be mixed in one session.
  if (meta != nullptr && meta->contains(kVersionKey)) {
    const json::value& v = meta->at(kVersionKey);
    if (!v.is_string()) {
      return {ErrorAnswer(id, kInvalidParams,
                          "Invalid params: io.modelcontextprotocol/protocolVersion must be a "
                          "string")};
    }
    if (v.get_string() != kLatest) {
      return {ErrorAnswer(id, kUnsupportedVersion, "Unsupported protocol version",
                          VersionData(v.get_string(), true))};
    }
    const json::object* caps = ObjectAt(*meta, kCapabilitiesKey);
    // The object may be empty but must be there: {} says that the client cannot ask the user,
    // which silence would leave open.
    if (caps == nullptr) {
      return {ErrorAnswer(id, kInvalidParams,
                          "Invalid params: _meta needs io.modelcontextprotocol/clientCapabilities")};
    }
    return Dispatch(id, method, params, Call{true, std::string(kLatest), FormElicitation(caps)});
  }
  // Answered ahead of the check below, so a client may ping before it has initialized.
  if (method == "ping") return {Answer(id, "{}")};
  if (legacy_version_.empty()) {
    return {ErrorAnswer(id, kInvalidRequest,
                        "Invalid Request: not initialized; send initialize first, or give "
                        "io.modelcontextprotocol/protocolVersion and clientCapabilities in _meta")};
  }
  return Dispatch(id, method, params, Call{false, legacy_version_, legacy_elicitation_});
}

std::vector<std::string> Session::Dispatch(const json::value& id, std::string_view method,
                                           const json::object& params, const Call& call) {
  // For an older revision this condition fails and the name falls through to the unknown-method
  // error at the end.
  if (method == "server/discover" && call.modern) {
    ResultWriter r(true);
    auto& w = r.w();
    w.Key("supportedVersions").BeginArray().String(kLatest);
    for (std::string_view v : kLegacyVersions) w.String(v);
    w.EndArray();
    WriteCapabilities(w);
    w.Key("_meta").BeginObject().Key("io.modelcontextprotocol/serverInfo");
    WriteServerInfo(w, true);
    w.EndObject().Field("instructions", kInstructions);
    return {Answer(id, r.Done(true))};
  }
  if (method == "tools/list") {
    // One page holds every tool: a cursor can only be one we never gave.
    if (const json::value* c = params.if_contains("cursor"); c != nullptr && !c->is_null()) {
      return {ErrorAnswer(id, kInvalidParams, "Invalid params: unknown cursor")};
    }
    ResultWriter r(call.modern);
    r.w().Key("tools").BeginArray();
    // Current clients and those from 2025-06-18 on get the tools with titles and output schemas;
    // older ones get them without.
    for (const Tool& t : Tools()) WriteTool(r.w(), t, call.modern || WithOutput(call.version));
    r.w().EndArray();
    return {Answer(id, r.Done(true))};
  }
  if (method == "tools/call") return CallTool(id, params, call);
  if (method == "resources/list") {
    ResultWriter r(call.modern);
    r.w()
        .Key("resources")
        .BeginArray()
        .BeginObject()
        .Field("uri", kGuideURI)
        .Field("name", "SKILL.md")
        .Field("title", "Norrin guide for assistants")
        .Field("description", "How to read and change the user's stock through nr.")
        .Field("mimeType", "text/markdown")
        .EndObject()
        .EndArray();
    return {Answer(id, r.Done(true))};
  }
  if (method == "resources/templates/list") {
    ResultWriter r(call.modern);
    r.w().Key("resourceTemplates").BeginArray().EndArray();
    return {Answer(id, r.Done(true))};
  }
  if (method == "resources/read") {
    const std::string uri = StringAt(params, "uri");
    // The one resource is matched by its exact URI, and no path is ever built from what the client
    // sends.
    if (uri != kGuideURI) {
      return {ErrorAnswer(id, kResourceNotFound, "Resource not found: " + uri)};
    }
    auto text = backend_.Guide();
    if (!text) return {ErrorAnswer(id, -32603, text.error().message())};
    ResultWriter r(call.modern);
    r.w()
        .Key("contents")
        .BeginArray()
        .BeginObject()
        .Field("uri", kGuideURI)
        .Field("mimeType", "text/markdown")
        .Field("text", *text)
        .EndObject()
        .EndArray();
    return {Answer(id, r.Done())};
  }
  return {ErrorAnswer(id, kMethodNotFound, "Method not found: " + std::string(method))};
}

namespace {

// A tools/call result: the text for every client, the structured content where the revision
// has it.
std::string ToolResult(bool modern, std::string_view version, bool is_error,
                       std::string_view text, std::string_view structured = {}) {
  ResultWriter r(modern);
  auto& w = r.w();
  w.Key("content")
      .BeginArray()
      .BeginObject()
      .Field("type", "text")
      .Field("text", text)
      .EndObject()
      .EndArray();
  // Left out for errors and for older revisions. Those clients lose nothing, as the callers put
  // the same data into the text as well.
  if (!is_error && !structured.empty() && (modern || WithOutput(version))) {
    w.Key("structuredContent").Raw(structured);
  }
  w.Field("isError", is_error);
  return r.Done();
}

// One required boolean named apply. Approved looks for this very name, so the two must change
// together.
void WriteConfirmSchema(core::JsonWriter& w) {
  w.BeginObject()
      .Field("type", "object")
      .Key("properties")
      .BeginObject()
      .Key("apply")
      .BeginObject()
      .Field("type", "boolean")
      .Field("title", "应用这次更改 / Apply this change")
      .Field("description", "是：Norrin 现在提交这份预览。Yes: Norrin applies this plan now.")
      .EndObject()
      .EndObject()
      .Key("required")
      .BeginArray()
      .String("apply")
      .EndArray()
      .EndObject();
}

std::string ConfirmMessage(const Plan& plan, const Summary& s) {
  return "Norrin 请你确认这次更改 / Norrin asks you to confirm this change:\n" + s.Both() +
         "\n(" + plan.operation + ", plan " + plan.digest.substr(0, 12) + ")";
}

// The user's yes: an accept whose content sets apply to true. Anything else is no.
bool Approved(const json::value* answer) {
  // Any gap in the chain ends in no: no answer, another action than accept, no content, or an
  // apply that is not a boolean. {"action":"accept","content":{"apply":"true"}} is a no, because
  // "true" is a string.
  const json::object* a = answer != nullptr ? answer->if_object() : nullptr;
  if (a == nullptr || StringAt(*a, "action") != "accept") return false;
  const json::object* content = ObjectAt(*a, "content");
  const json::value* apply = content != nullptr ? content->if_contains("apply") : nullptr;
  return apply != nullptr && apply->is_bool() && apply->get_bool();
}

std::string Hmac(std::string_view key, std::string_view data) {
  // Large enough for any OpenSSL digest; HMAC-SHA256 fills 32 bytes of it. A failure returns an
  // empty string, which ApplyTool must not accept as a seal.
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
                sizeof out, &len) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

// Binds the nonce to the digest of the arguments under the session's secret. A state handed out
// for one plan therefore gives a different seal when it comes back with another.
std::string Session::Seal(std::string_view nonce, std::string_view args_digest) const {
  return core::Base64URLRaw(
      Hmac(options_.secret, "apply_plan\n" + std::string(nonce) + "\n" + std::string(args_digest)));
}

std::vector<std::string> Session::CallTool(const json::value& id, const json::object& params,
                                           const Call& call) {
  const json::value* name = params.if_contains("name");
  if (name == nullptr || !name->is_string()) {
    return {ErrorAnswer(id, kInvalidParams, "Invalid params: name must be a string")};
  }
  const Tool* tool = FindTool(name->get_string());
  if (tool == nullptr) {
    return {ErrorAnswer(id, kInvalidParams, "Unknown tool: " + std::string(name->get_string()))};
  }
  static const json::object kNoArgs;
  const json::value* argv = params.if_contains("arguments");
  // "arguments":null is accepted and, like missing arguments, becomes an empty object.
  // CheckArguments then reports whatever the tool requires.
  if (argv != nullptr && !argv->is_object() && !argv->is_null()) {
    return {ErrorAnswer(id, kInvalidParams, "Invalid params: arguments must be an object")};
  }
  const json::object& args = argv != nullptr && argv->is_object() ? argv->get_object() : kNoArgs;
  if (std::string bad = CheckArguments(*tool, args); !bad.empty()) {
    std::string message = "Invalid arguments for " + std::string(tool->name) + ": " + bad;
    // The same message in two forms. From 2025-11-25 on it is a tool result with isError, which
    // the model can read and correct; before that it is a protocol error.
    if (call.modern || ArgsAsToolErrors(call.version)) {
      return {Answer(id, ToolResult(call.modern, call.version, true, message))};
    }
    return {ErrorAnswer(id, kInvalidParams, message)};
  }

  // What the backend refuses is a tool error in every revision, since the request itself was well
  // formed.
  auto fail = [&](const core::Error& e) {
    return std::vector<std::string>{Answer(id, ToolResult(call.modern, call.version, true,
                                                          e.message()))};
  };
  switch (tool->kind) {
    case ToolKind::kGuide: {
      auto text = backend_.Guide();
      if (!text) return fail(text.error());
      std::string structured;
      core::JsonWriter w(structured);
      w.BeginObject().Field("skill", *text).EndObject();
      return {Answer(id, ToolResult(call.modern, call.version, false, *text, structured))};
    }
    case ToolKind::kQuery: {
      const std::string search = StringAt(args, "search");
      auto data = backend_.Query(tool->command, search);
      if (!data) return fail(data.error());
      std::string structured = *data;
      // Structured content has to be an object, so a list is wrapped under the tool's member name:
      // with the name m, [1,2] becomes {"m":[1,2]}. The text part gets the wrapped form too, so
      // both parts agree.
      if (!tool->list_member.empty()) {
        structured.clear();
        core::JsonWriter w(structured);
        w.BeginObject().Key(tool->list_member).Raw(*data).EndObject();
      }
      return {Answer(id, ToolResult(call.modern, call.version, false, structured, structured))};
    }
    case ToolKind::kPreview: {
      const json::value* input = args.if_contains("input");
      const json::value* target = args.if_contains("id");
      // The input as canonical JSON: what any client's parser writes back the same way, so the
      // plan's digest survives the trip to apply_plan.
      const std::string input_text = input != nullptr ? Encode(*input) : std::string();
      // Tools without an id pass 0. The conversion cannot overflow, because CheckArguments has
      // limited the id to 1 up to INT64_MAX.
      const int64_t target_id = target != nullptr ? target->to_number<int64_t>() : 0;
      auto plan = backend_.Preview(tool->command, target_id, input_text);
      if (!plan) return fail(plan.error());
      const Summary summary = Summarize(*plan);
      std::string structured;
      core::JsonWriter w(structured);
      // The plan sits in a member of its own, apart from the summary, so the client can pass
      // exactly that object back as the plan argument of apply_plan.
      w.BeginObject().Key("plan").Raw(EncodePlan(*plan));
      WriteSummary(w, summary);
      w.EndObject();
      return {Answer(id, ToolResult(call.modern, call.version, false,
                                    summary.Both() + "\n" + structured, structured))};
    }
    case ToolKind::kApply:
      return ApplyTool(id, params, args, call);
  }
  return {};
}

// Three ways lead on from a valid plan. A client that cannot ask gets it applied at once or
// refused, depending on the options. An older client is sent a question as a separate request, and
// the call stays open until OnResponse. A current one gets the question as the result of this call
// and calls again with the answer and the state.
std::vector<std::string> Session::ApplyTool(const json::value& id, const json::object& params,
                                            const json::object& args, const Call& call) {
  auto tool_error = [&](std::string_view message) {
    return std::vector<std::string>{
        Answer(id, ToolResult(call.modern, call.version, true, message))};
  };
  // The plan as the text of a plan file: nr apply's strict decoder reads it here for the
  // summary, and again when it is applied.
  const std::string plan_text = Encode(args.at("plan"));
  auto plan = DecodePlan(plan_text);
  if (!plan) return tool_error(plan.error().message());
  // Nobody is asked about a plan that apply would refuse as edited anyway.
  if (plan->digest != Checksum(*plan)) return tool_error(kMsgPlanMismatch);
  const Summary summary = Summarize(*plan);

  if (!call.elicitation) {
    // No way to ask: the model was told to show the plan first; a missing capability is never
    // taken as the user's yes where the user wants one.
    if (options_.require_confirmation) return tool_error(kMsgConfirmationRequired);
    return {ApplyAndAnswer(id, call, plan_text, summary)};
  }

  if (!call.modern) {
    // The counter makes each id new within the session, so an answer can match just one question,
    // even with several calls open at once.
    const std::string request_id = std::string(kConfirmPrefix) + std::to_string(next_request_++);
    // Holds all that is needed to finish the call later, including its revision and capabilities.
    // An initialize in between cannot change how this call is answered.
    pending_[request_id] = Pending{id, plan_text, summary, call};
    std::string request;
    core::JsonWriter w(request);
    w.BeginObject()
        .Field("jsonrpc", "2.0")
        .Field("id", request_id)
        .Field("method", "elicitation/create")
        .Key("params")
        .BeginObject();
    if (call.version >= "2025-11-25") w.Field("mode", "form");
    w.Field("message", ConfirmMessage(*plan, summary)).Key("requestedSchema");
    WriteConfirmSchema(w);
    w.EndObject().EndObject();
    // This goes out in place of an answer; the tools/call itself is answered once the user's reply
    // arrives.
    return {request};
  }

  // Covers all arguments and not just the plan. They are encoded again first, so different white
  // space in the second call does no harm, while another order of members gives another digest.
  const std::string args_digest = DigestJson(Encode(json::value(args)));
  const json::value* responses = params.if_contains("inputResponses");
  const json::value* state = params.if_contains("requestState");
  // The first round has neither member. If just one is present, the call counts as a reply and has
  // to pass the checks below.
  if (responses == nullptr && state == nullptr) {
    // 18 bytes make 24 base64url characters with no padding. That alphabet has no dot, so the
    // first dot in the state is the one that separates nonce and seal.
    const std::string nonce = core::Base64URLRaw(core::RandomBytes(18));
    ResultWriter r(true, "input_required");
    auto& w = r.w();
    w.Key("inputRequests")
        .BeginObject()
        .Key(kConfirmKey)
        .BeginObject()
        .Field("method", "elicitation/create")
        .Key("params")
        .BeginObject()
        .Field("mode", "form")
        .Field("message", ConfirmMessage(*plan, summary))
        .Key("requestedSchema");
    WriteConfirmSchema(w);
    w.EndObject().EndObject().EndObject().Field("requestState",
                                                nonce + "." + Seal(nonce, args_digest));
    return {Answer(id, r.Done())};
  }
  // The state must be one we sealed for these very arguments, and presented only once.
  const std::string text = state != nullptr && state->is_string()
                               ? std::string(state->get_string())
                               : std::string();
  const size_t dot = text.find('.');
  // A missing state or one that is not a string has become empty text and ends here too, for
  // example when inputResponses comes without requestState.
  if (dot == std::string::npos) return tool_error(kMsgBadState);
  const std::string nonce = text.substr(0, dot);
  const std::string seal = Seal(nonce, args_digest);
  const std::string given = text.substr(dot + 1);
  // The order matters. An empty seal means the HMAC failed and must match nothing; the sizes are
  // compared before CRYPTO_memcmp reads seal.size() bytes of both; and the nonce is recorded last,
  // so a state that fails the seal does not enter the set. insert reports false for a nonce that
  // is already there, which refuses a second use.
  if (seal.empty() || given.size() != seal.size() ||
      CRYPTO_memcmp(given.data(), seal.data(), seal.size()) != 0 ||
      !used_states_.insert(nonce).second) {
    return tool_error(kMsgBadState);
  }
  const json::object* answers = responses != nullptr ? responses->if_object() : nullptr;
  const json::value* answer = answers != nullptr ? answers->if_contains(kConfirmKey) : nullptr;
  // The state is used up by now, whatever the answer was. After a no, the user has to be asked
  // anew before this plan can be applied.
  if (!Approved(answer)) return tool_error(kMsgDeclined);
  return {ApplyAndAnswer(id, call, plan_text, summary)};
}

std::vector<std::string> Session::OnResponse(const json::object& msg) {
  const json::value& id = msg.at("id");
  // Our ids are strings, so a numeric id cannot belong to a question of ours and goes straight to
  // the log.
  auto it = id.is_string() ? pending_.find(std::string(id.get_string())) : pending_.end();
  if (it == pending_.end()) {
    log_.push_back("mcp: an answer to no open question (id " + Encode(id) + "), ignored");
    return {};
  }
  // Taken out before anything is applied, so a repeated answer with the same id finds nothing and
  // cannot apply the plan again.
  Pending p = std::move(it->second);
  pending_.erase(it);
  auto tool_error = [&](std::string_view message) {
    return std::vector<std::string>{
        Answer(p.call_id, ToolResult(p.call.modern, p.call.version, true, message))};
  };
  // An error says that the question could not be put, not that the user said no, so it gets its
  // own message. It is looked at first, and a result beside it is ignored.
  if (const json::value* err = msg.if_contains("error")) {
    const json::object* e = err->if_object();
    std::string why = e != nullptr ? StringAt(*e, "message") : std::string();
    return tool_error("未能请用户确认（" + why + "），未做任何更改。The client could not ask the user (" +
                      why + "); nothing was changed.");
  }
  if (!Approved(msg.if_contains("result"))) return tool_error(kMsgDeclined);
  // Uses the plan text stored with the question. The client's answer contributes only the yes,
  // never the content of the change.
  return {ApplyAndAnswer(p.call_id, p.call, p.plan_text, p.summary)};
}

// The one way a plan is sent: nr's apply (digest, target, staleness, journal, replay refusal).
std::string Session::ApplyAndAnswer(const json::value& call_id, const Call& call,
                                    std::string_view plan_text, const Summary& summary) {
  // Takes the text and not the decoded plan, so the backend does its own decoding and checks. Time
  // may have passed since the user was asked, and a refusal comes back as a tool error.
  auto data = backend_.Apply(plan_text);
  if (!data) {
    return Answer(call_id, ToolResult(call.modern, call.version, true, data.error().message()));
  }
  std::string structured;
  core::JsonWriter w(structured);
  // applied is written only after the backend reported success; result carries the server's data
  // as raw JSON, and the summary tells the user what was changed.
  w.BeginObject().Field("applied", true).Key("result").Raw(*data);
  WriteSummary(w, summary);
  w.EndObject();
  return Answer(call_id, ToolResult(call.modern, call.version, false,
                                    summary.Both() + "\n" + structured, structured));
}

}  // namespace norrin::nr::mcp
