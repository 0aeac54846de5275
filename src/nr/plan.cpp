/*
 * Builds, checks and journals the plans behind write commands. A command word selects a row of the
 * operation table, and that row's path, id flag and input record drive the rest of the checking.
 * Plan text goes through DecodePlan, which settles only form and types, and then Validate, which
 * checks the operation, id and body. EncodePlan fixes the byte form that Checksum digests. Reserve
 * creates the journal file and writes its start line, and Finish on the returned Journal appends
 * the outcome and closes it.
 */
#include "nr/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/json_writer.h"
#include "core/strings.h"
#include "nr/json.h"
#include "nr/query.h"

namespace norrin::nr {

namespace json = boost::json;

namespace {

// A row's requires_id must be true exactly when its path contains ":id", because Validate goes by
// the flag and OperationPath by the text. A null record makes Validate refuse any body.
const std::array<Operation, 8> kOperations{{
    {"open", "/specs/:id/open-spool", true, nullptr},
    {"deplete", "/specs/:id/deplete-spool", true, nullptr},
    {"box", "/accessories/boxes/commit", false, &kBoxPlan},
    {"accessory-add", "/accessories", false, &kCreateAccessoryRequest},
    {"restock", "/accessories/batches", false, &kAddAccessoryBatchRequest},
    {"adjust", "/accessories/:id/adjust-stock", true, &kAdjustAccessoryStockRequest},
    {"filament-add", "/specs", false, &kCreateFilamentRequest},
    {"purchase", "/batches", false, &kAddBatchRequest},
}};

core::Error Message(std::string_view text) { return core::Error(std::string(text)); }

// A member that is present and not null.
const json::value* Given(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// Absent and null both become 0, so a rule of the form "<= 0" also catches a missing member. The
// member must already be known to be a number, which Validate ensures by decoding first.
int64_t IntOf(const json::object& o, std::string_view key) {
  const json::value* v = Given(o, key);
  return v != nullptr ? v->to_number<int64_t>() : 0;
}

// The view points into the object's own string, so it must not outlive o.
std::string_view StrOf(const json::object& o, std::string_view key) {
  const json::value* v = Given(o, key);
  return v != nullptr ? std::string_view(v->get_string()) : std::string_view();
}

bool BoolOf(const json::object& o, std::string_view key) {
  const json::value* v = Given(o, key);
  return v != nullptr && v->get_bool();
}

// The field rules of each operation, on a body that already decoded into its record.
core::Status CheckRules(std::string_view op, const json::object& o) {
  // An operation without a branch, such as box, passes with no rule beyond its record.
  if (op == "purchase") {
    if (IntOf(o, "spec_id") <= 0 || IntOf(o, "quantity") <= 0) {
      return core::Err(Message(kMsgPurchaseRule));
    }
  } else if (op == "restock") {
    if (IntOf(o, "item_id") <= 0 || IntOf(o, "quantity") <= 0) {
      return core::Err(Message(kMsgRestockRule));
    }
  } else if (op == "filament-add") {
    if (StrOf(o, "brand").empty() || StrOf(o, "material").empty() ||
        StrOf(o, "color_name").empty() || StrOf(o, "color_hex").empty() ||
        IntOf(o, "quantity") <= 0) {
      return core::Err(Message(kMsgFilamentRule));
    }
  } else if (op == "accessory-add") {
    // A total_price is accepted only together with record_purchase true. A null price counts as
    // not given.
    bool price_without_purchase = Given(o, "total_price") != nullptr && !BoolOf(o, "record_purchase");
    // Quantity 0 is allowed here, unlike in the purchase, restock and filament rules, so an absent
    // quantity passes too.
    if (StrOf(o, "category").empty() || StrOf(o, "name").empty() || IntOf(o, "quantity") < 0 ||
        price_without_purchase) {
      return core::Err(Message(kMsgAccessoryRule));
    }
  } else if (op == "adjust") {
    // Absent and null members count alike; the decoded zero value cannot tell them apart.
    std::string_view mode = StrOf(o, "mode");
    const json::value* quantity = Given(o, "quantity");
    const json::value* delta = Given(o, "delta");
    // Presence is tested apart from the value because 0 is a valid target:
    // {"mode":"set","quantity":0} passes, while {"mode":"set"} is refused although IntOf gives 0
    // for both.
    bool set_ok = mode == "set" && quantity != nullptr && IntOf(o, "quantity") >= 0 &&
                  delta == nullptr;
    // A delta may be negative, so -3 passes; 0 and an absent delta both fail the non-zero test.
    bool delta_ok = mode == "delta" && IntOf(o, "delta") != 0 && quantity == nullptr;
    if (!set_ok && !delta_ok) return core::Err(Message(kMsgAdjustRule));
  }
  return core::Ok();
}

core::Error SystemError(std::string_view what, int err) {
  return core::Error(std::string(what) + ": " + std::strerror(err));
}

// write may take only part of the data, so the loop drops what was written and continues. An
// interrupted call is retried; other errors are handed back through err, which is left untouched
// on success.
bool WriteAll(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// mkdir -p with mode 0700 for every folder it creates.
core::Status MakeFolders(const std::string& path) {
  // Each prefix that ends at a slash or at the end of the path is created in turn: "/a/b" gives
  // "/a" at i=2 and "/a/b" at i=4. Starting at 1 skips the empty prefix before a leading slash.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return core::Err(SystemError("mkdir " + part, errno));
    }
  }
  // EEXIST is also what mkdir reports for an ordinary file of that name, so the final path is
  // checked to be a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return core::Err(SystemError("mkdir " + path, ENOTDIR));
  }
  return core::Ok();
}

}  // namespace

const Operation* FindOperation(std::string_view command) {
  for (const auto& op : kOperations) {
    if (op.command == command) return &op;
  }
  return nullptr;
}

// For id 42, "/accessories/:id/adjust-stock" becomes "/accessories/42/adjust-stock"; a path
// without ":id" is returned unchanged.
std::string OperationPath(const Operation& op, int64_t id) {
  std::string path(op.path);
  if (auto at = path.find(":id"); at != std::string::npos) {
    path.replace(at, 3, std::to_string(id));
  }
  return path;
}

bool UsesAccessorySnapshot(const Operation& op) {
  return core::StartsWith(op.path, "/accessories");
}

// Member order and the omission rules are part of the digest's input, so changing either changes
// the checksum of existing plans.
std::string EncodePlan(const Plan& plan) {
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject().Field("target", plan.target).Field("operation", plan.operation);
  if (plan.id != 0) w.Field("id", plan.id);
  // The body is inserted as it stands, so it must already be valid JSON.
  if (!plan.body.empty()) w.Key("body").Raw(plan.body);
  if (!plan.snapshot.empty()) w.Field("snapshot", plan.snapshot);
  w.Field("key", plan.key).Field("digest", plan.digest).EndObject();
  return out;
}

// Works on a copy with the digest cleared, so the result does not depend on the digest the plan
// carries and can be compared with it.
std::string Checksum(const Plan& plan) {
  Plan unsealed = plan;
  unsealed.digest.clear();
  return DigestJson(EncodePlan(unsealed));
}

core::Result<Plan> DecodePlan(std::string_view text) {
  std::string_view trimmed = core::TrimSpace(text);
  if (trimmed.empty()) return core::Err(core::Error("JSON 输入为空"));
  auto parsed = Parse(trimmed);
  if (!parsed) return core::Err(core::Error("JSON 格式无效"));
  if (!parsed->is_object()) {
    return core::Err(core::Error("JSON 值不能解析为预览：应为对象"));
  }
  Plan plan;
  for (const auto& [key, raw] : RawMembers(trimmed)) {
    const json::value& v = parsed->get_object().at(key);
    auto string_member = [&](std::string& out) -> core::Status {
      if (v.is_null()) return core::Ok();
      if (!v.is_string()) {
        return core::Err(core::Error("JSON 字段 \"" + key + "\" 应为字符串"));
      }
      out = std::string(v.get_string());
      return core::Ok();
    };
    if (key == "target") {
      TRY_STATUS(string_member(plan.target));
    } else if (key == "operation") {
      TRY_STATUS(string_member(plan.operation));
    } else if (key == "snapshot") {
      TRY_STATUS(string_member(plan.snapshot));
    } else if (key == "key") {
      TRY_STATUS(string_member(plan.key));
    } else if (key == "digest") {
      TRY_STATUS(string_member(plan.digest));
    } else if (key == "id") {
      if (v.is_null()) continue;
      // A fractional number or one above INT64_MAX is refused; a negative id gets through here and
      // is stopped by Validate.
      if (!v.is_int64() && !(v.is_uint64() && v.get_uint64() <= INT64_MAX)) {
        return core::Err(core::Error("JSON 字段 \"id\" 应为整数"));
      }
      plan.id = v.to_number<int64_t>();
    } else if (key == "body") {
      // Taken from the raw text of the member, not written out again from the parsed value.
      plan.body = Compact(raw);
    } else {
      return core::Err(core::Error("JSON 含未知字段 \"" + key + "\""));
    }
  }
  return plan;
}

core::Status Validate(const Plan& plan) {
  const Operation* op = FindOperation(plan.operation);
  // The id must be positive exactly when the row wants one: "open" with id 0 and "restock" with id
  // 5 are both refused.
  if (op == nullptr || plan.id < 0 || (plan.id > 0) != op->requires_id) {
    return core::Err(Message(kMsgBadOperation));
  }
  if (op->body == nullptr) {
    if (!plan.body.empty()) return core::Err(Message(kMsgNoInputWanted));
    return core::Ok();
  }
  if (!core::StartsWith(plan.body, "{")) return core::Err(Message(kMsgInputWanted));
  auto body = Parse(plan.body);
  if (!body) return core::Err(core::Error("JSON 格式无效"));
  // Decoding comes before CheckRules, whose helpers read members without checking their types.
  TRY_STATUS(Decode(*body, *op->body, /*strict=*/true));
  return CheckRules(op->command, body->get_object());
}

std::string TargetOf(std::string_view address, std::string_view api_key) {
  return std::string(address) + "/api/v1/ai#" + DigestString(api_key).substr(0, 16);
}

Journal& Journal::operator=(Journal&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

core::Status Journal::Finish(bool ok, core::SystemTime now) {
  if (fd_ < 0) return core::Err(core::Error("journal is closed"));
  std::string line = std::string(ok ? "ok " : "unconfirmed ") + FormatJournalTime(now) + "\n";
  int err = 0;
  bool written = WriteAll(fd_, line, err);
  // Closes even after a failed write, and errno is saved before another call can change it.
  // Clearing fd_ then keeps the destructor from closing the descriptor again and makes a second
  // Finish fail.
  int closed = ::close(fd_);
  int close_err = errno;
  fd_ = -1;
  if (!written) return core::Err(SystemError("write", err));
  if (closed != 0) return core::Err(SystemError("close", close_err));
  return core::Ok();
}

std::string JournalFolder(std::string_view config_dir) {
  return std::string(config_dir) + "/norrin/operations";
}

// Only target and key form the name, so two plans that share both share a file even if their
// operation or body differs.
std::string JournalFileName(const Plan& plan) {
  return DigestString(plan.target + "|" + plan.key) + ".log";
}

std::string StartLine(const Plan& plan, core::SystemTime now) {
  return "start " + FormatJournalTime(now) + " " + plan.operation + " " + std::to_string(plan.id) +
         " " + plan.digest + "\n";
}

core::Result<Journal> Reserve(std::string_view config_dir, const Plan& plan,
                              core::SystemTime now) {
  std::string folder = JournalFolder(config_dir);
  TRY_STATUS(MakeFolders(folder));
  std::string file = folder + "/" + JournalFileName(plan);
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  // O_EXCL makes the existence check and the creation one step, so of two processes reserving the
  // same plan only one succeeds. A box plan reopens its file and appends another start line.
  if (plan.operation != "box") flags |= O_EXCL;
  int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return core::Err(Message(kMsgApplied));
    return core::Err(SystemError("open " + file, errno));
  }
  // Takes ownership of the descriptor before the write, so the error return closes it.
  Journal journal(fd);
  int err = 0;
  if (!WriteAll(fd, StartLine(plan, now), err)) return core::Err(SystemError("write " + file, err));
  return journal;
}

}  // namespace norrin::nr
