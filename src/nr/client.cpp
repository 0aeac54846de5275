/*
 * Carries out commands against the service over HTTP. Every request goes through Call, which adds
 * the credentials, checks the answer's envelope and returns its data member as compact JSON.
 * Connect obtains and stores the key that the other calls need, and Query shapes snapshots into
 * answers. Writing takes two steps: Preview builds a plan sealed with a checksum, and Apply checks
 * that plan again, reserves a journal entry and only then sends it. key_ and timeout_ are state
 * shared between calls, and Connect changes both.
 */
#include "nr/client.h"

#include <cstdio>

#include "aiconnect/profile.h"
#include "core/crypto.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "nr/json.h"
#include "nr/query.h"
#include "nr/record.h"

namespace norrin::nr {

namespace json = boost::json;

namespace {

core::Error Message(std::string_view text) { return core::Error(std::string(text)); }

// fmt must hold exactly one %d and fit in 64 bytes once filled in. The path and rest are joined
// outside the buffer, so they can be long or contain "%" without harm: "/health", 500 and "x" give
// "/health HTTP 500：x".
std::string Format(const char* fmt, std::string_view path, int status, std::string_view rest = {}) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, status);
  return std::string(path) + buf + std::string(rest);
}

constexpr std::string_view kConnected = R"({"connected":true})";

// The data member of a snapshot answer, parsed.
core::Result<json::value> ParseData(const std::string& data) {
  auto v = Parse(data);
  if (!v) return core::Err(core::Error("服务返回的数据不是有效 JSON"));
  return *v;
}

}  // namespace

core::Result<std::string> Client::Call(std::string_view method, std::string_view path,
                                       std::string_view body) {
  bool pairing = path == "/pair";
  // Pairing is what yields a key, so it is the one path allowed without one.
  if (key_.empty() && !pairing) return core::Err(Message(kMsgNoKeyConfigured));
  aiconnect::ClientRequest req;
  req.method = std::string(method);
  req.target = "/api/v1/ai" + std::string(path);
  req.body = std::string(body);
  req.headers.emplace_back("Content-Type", "application/json");
  if (pairing) {
    req.headers.emplace_back("X-NR-Pair", "1");
  } else {
    req.headers.emplace_back("Authorization", "Bearer " + key_);
  }
  aiconnect::RequestLimits limits;
  // Taken from the member so that Connect can allow more time for pairing.
  limits.timeout = timeout_;
  TRY_ASSIGN(aiconnect::ClientResponse resp, transport_.Do(req, limits));

  auto invalid = [&] {
    return core::Err(core::Error(Format(" HTTP %d，响应无效，请检查服务和版本", path, resp.status)));
  };
  // One parse of the answer: it checks the JSON, finds where the first value ends, and reads the
  // envelope's members; the data member is then taken as the raw text it was sent as.
  auto first = ParseFirstValue(resp.body);
  if (!first || !first->value.is_object()) return invalid();
  // Cut to the first JSON value, so RawMembers does not see anything that follows it. This view
  // and data below both point into resp.body, and resp must outlive them.
  std::string_view envelope_text = std::string_view(resp.body).substr(0, first->length);
  const json::object& env = first->value.get_object();
  const json::value* code = env.if_contains("code");
  const json::value* message = env.if_contains("message");
  // The code has to be an integer; a missing one, a string or 0.0 makes the whole answer invalid.
  if (code == nullptr || !code->is_int64()) return invalid();
  if (message != nullptr && !message->is_string() && !message->is_null()) return invalid();

  // Connect recognises this very error and pairs again. It is reached only once the envelope has
  // proved valid.
  if (resp.status == 401) return core::Err(kErrKeyExpired);
  // Success takes both HTTP 200 and code 0, so a 200 answer with code 5 is still an error carrying
  // the service's message.
  if (resp.status != 200 || code->get_int64() != 0) {
    std::string text = message != nullptr && message->is_string()
                           ? std::string(message->get_string())
                           : std::string();
    return core::Err(core::Error(Format(" HTTP %d：", path, resp.status, text)));
  }
  std::string_view data;
  for (const auto& [key, raw] : RawMembers(envelope_text)) {
    if (key == "data") data = raw;  // the last one wins, as in the parsed envelope
  }
  if (data.empty() || data == "null") return core::Err(Message(kMsgNoData));
  return Compact(data);
}

core::Result<std::string> Client::Connect() {
  // A stored key that still works is kept, and no pairing is requested.
  if (auto key = aiconnect::LoadKey(files_.profile_path)) {
    key_ = *key;
    auto health = Call("GET", "/health");
    if (health) return std::string(kConnected);
    // Only an expired key leads on to pairing. Other failures, such as an unreachable service, say
    // nothing about the key and are returned as they are.
    if (!health.error().Is(kErrKeyExpired)) return core::Err(health.error());
    key_.clear();
  }
  timeout_ = kPairTimeout;
  auto data = Call("POST", "/pair");
  // Restored before the result is examined, so the longer limit does not stay in force after a
  // failed pairing.
  timeout_ = kRequestTimeout;
  if (!data) return core::Err(data.error());
  auto v = Parse(*data);
  // An answer that is no object, or has no api_key or a null one, ends up as an empty key and
  // fails the length check below.
  const json::value* api_key = v && v->is_object() ? v->get_object().if_contains("api_key") : nullptr;
  if (api_key != nullptr && !api_key->is_string() && !api_key->is_null()) {
    return core::Err(core::Error("JSON 字段 \"api_key\" 应为字符串"));
  }
  std::string key = api_key != nullptr && api_key->is_string() ? std::string(api_key->get_string())
                                                               : std::string();
  // The length is tested first, so a key that is too short is never written to the store.
  if (key.size() < aiconnect::kMinKeyBytes || !aiconnect::StoreKey(files_.profile_path, key)) {
    return core::Err(Message(kMsgKeyNotStored));
  }
  key_ = key;
  // Confirms that the service accepts the new key, which is stored by now even if this call fails.
  TRY_STATUS(Call("GET", "/health"));
  return std::string(kConnected);
}

core::Result<std::string> Client::Query(std::string_view command, std::string_view search) {
  if (command == "status") return Call("GET", "/health");
  if (command == "catalog") {
    TRY_ASSIGN(std::string data, Call("GET", "/catalog"));
    TRY_ASSIGN(json::value state, ParseData(data));
    return CatalogQuery(state, search);
  }
  bool filaments = command == "filaments";
  bool accessories = command == "accessories";
  // Unknown commands are refused before any request is sent.
  if (!filaments && !accessories && command != "purchases" && command != "stats" &&
      command != "backup") {
    return core::Err(Message(kMsgUnknownCommand));
  }
  if (!search.empty() && !filaments && !accessories) return core::Err(Message(kMsgNoSearch));
  json::value spoolery, stock;
  // Filaments needs only the spoolery snapshot and accessories only the stock one; purchases,
  // stats and backup fetch both.
  if (!accessories) {
    TRY_ASSIGN(std::string data, Call("GET", "/spoolery/snapshot"));
    TRY_ASSIGN(spoolery, ParseData(data));
  }
  if (!filaments) {
    TRY_ASSIGN(std::string data, Call("GET", "/accessories/snapshot"));
    TRY_ASSIGN(stock, ParseData(data));
  }
  if (filaments) return FilamentsQuery(spoolery, search);
  if (accessories) return AccessoriesQuery(stock, search);
  if (command == "purchases") return PurchasesQuery(spoolery, stock);
  if (command == "stats") return StatsQuery(spoolery, stock);
  return BackupQuery(spoolery, stock, std::chrono::system_clock::now());
}

// Stands for the state a plan was made against: Preview records this digest and Apply compares it
// with a fresh one.
core::Result<std::string> Client::Version(const Operation& op) {
  TRY_ASSIGN(std::string data, Call("GET", UsesAccessorySnapshot(op) ? "/accessories/snapshot"
                                                                       : "/spoolery/snapshot"));
  return DigestJson(data);
}

core::Result<Plan> Client::Preview(std::string_view command, int64_t id, std::string_view input) {
  Plan plan;
  plan.target = Target();
  plan.operation = std::string(command);
  plan.id = id;
  plan.body = input.empty() ? std::string() : Compact(input);
  // For a box this key is replaced below by the service's request_id.
  plan.key = core::RandomBase32ID();
  const Operation* op = FindOperation(command);
  if (op != nullptr && op->command == "box") {
    // A box is described by its input alone, so an id is refused and the input is required.
    if (id != 0 || input.empty()) return core::Err(Message(kMsgBoxPreviewArgs));
    TRY_ASSIGN(std::string data, Call("POST", "/accessories/boxes/preview", input));
    TRY_ASSIGN(json::value box, ParseData(data));
    TRY_STATUS(Decode(box, kBoxPlan, /*strict=*/false));
    const json::object* o = box.if_object();
    const json::value* request_id = o != nullptr ? o->if_contains("request_id") : nullptr;
    const json::value* rows = o != nullptr ? o->if_contains("rows") : nullptr;
    if (request_id == nullptr || !request_id->is_string() || request_id->get_string().empty() ||
        rows == nullptr || !rows->is_array() || rows->get_array().empty()) {
      return core::Err(Message(kMsgBoxPreviewInvalid));
    }
    // The user's input gives way to the box plan the service returned, so Apply submits what was
    // previewed.
    plan.body.clear();
    core::JsonWriter w(plan.body);
    EncodeRecord(w, box, kBoxPlan);
    plan.key = std::string(request_id->get_string());
  } else {
    // Must come before Version, which dereferences op: an unknown command leaves op null.
    TRY_STATUS(Validate(plan));
    TRY_ASSIGN(plan.snapshot, Version(*op));
  }
  // Computed last, once body, key and snapshot are final. Checksum must not depend on digest
  // itself, since Apply recomputes it with that field filled in.
  plan.digest = Checksum(plan);
  return plan;
}

core::Result<std::string> Client::Apply(const Plan& plan) {
  // Refuses a plan made for another target, one without a key, and one whose contents no longer
  // match its digest.
  if (plan.target != Target() || plan.key.empty() || plan.digest != Checksum(plan)) {
    return core::Err(Message(kMsgPlanMismatch));
  }
  TRY_STATUS(Validate(plan));
  const Operation& op = *FindOperation(plan.operation);
  bool box = op.command == "box";
  // Preview records no snapshot for a box, so there is nothing to compare.
  if (!box) {
    TRY_ASSIGN(std::string version, Version(op));
    if (version != plan.snapshot) return core::Err(Message(kMsgStale));
  }
  TRY_ASSIGN(std::string config_dir, files_.config_dir());
  // Reserved before the request goes out: if this fails, nothing has been sent.
  TRY_ASSIGN(Journal journal, Reserve(config_dir, plan, std::chrono::system_clock::now()));
  auto data = Call("POST", OperationPath(op, plan.id), op.body != nullptr ? plan.body : "");
  // The result line is best effort: the file's existence is what refuses a second attempt.
  (void)journal.Finish(static_cast<bool>(data), std::chrono::system_clock::now());
  // Any failure from here on gets the unconfirmed prefix, because a request that was sent may have
  // taken effect even though its answer was lost.
  if (!data) return core::Err(core::Error(std::string(kMsgUnconfirmed) + data.error().message()));
  return data;
}

}  // namespace norrin::nr
