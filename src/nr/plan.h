// Plans: what a write command previews and `apply` later sends, bound to one server run and one
// key, sealed by a digest over their canonical form; and the journal that lets each plan be sent
// only once (box plans excepted: the server guards those by their request id).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/time.h"
#include "nr/record.h"

namespace norrin::nr {

inline constexpr std::string_view kMsgPlanMismatch = "预览被修改或目标不一致，请重新预览";
inline constexpr std::string_view kMsgBadOperation = "操作或 --id 无效";
inline constexpr std::string_view kMsgNoInputWanted = "该操作无需 --input";
inline constexpr std::string_view kMsgInputWanted = "请提供 --input JSON 对象";
inline constexpr std::string_view kMsgPurchaseRule = "采购需要有效的 spec_id 和 quantity";
inline constexpr std::string_view kMsgRestockRule = "补货需要有效的 item_id 和 quantity";
inline constexpr std::string_view kMsgFilamentRule = "请提供品牌、材质、颜色、色值和卷数";
inline constexpr std::string_view kMsgAccessoryRule = "核对配件名称、分类、数量及是否记账";
inline constexpr std::string_view kMsgAdjustRule =
    "调整需要 mode=set 与非负 quantity，或 mode=delta 与非零 delta";
inline constexpr std::string_view kMsgBoxPreviewArgs = "整盒预览需要 --input，不接受 --id";
inline constexpr std::string_view kMsgBoxPreviewInvalid = "整盒预览无效";
inline constexpr std::string_view kMsgStale = "库存已更新，请重新预览";
inline constexpr std::string_view kMsgApplied = "这份预览已经提交过，请核对库存";
inline constexpr std::string_view kMsgUnconfirmed = "提交未确认，请先核对库存：";

// One row of the write-command table.
struct Operation {
  std::string_view command;
  std::string_view path;      // below /api/v1/ai; ":id" stands for the target id
  bool requires_id;
  const Shape* body;          // the input record; nullptr: the command takes no input
};

// The row of a command word; nullptr when it is not a write command.
const Operation* FindOperation(std::string_view command);
// The path with the first ":id" replaced by id in decimal.
std::string OperationPath(const Operation& op, int64_t id);
// True when the operation's path reads the accessory snapshot for its version.
bool UsesAccessorySnapshot(const Operation& op);

struct Plan {
  std::string target;
  std::string operation;
  int64_t id = 0;
  std::string body;  // compact JSON; empty when there is none
  std::string snapshot;
  std::string key;
  std::string digest;
};

// The plan's JSON: target, operation, id (left out when 0), body (left out when empty),
// snapshot (left out when empty), key, digest.
std::string EncodePlan(const Plan& plan);
// The digest of the plan with its digest member set to "".
std::string Checksum(const Plan& plan);
// Reads a plan file's text strictly: an object with only the plan's members, each of its type.
core::Result<Plan> DecodePlan(std::string_view text);
// The rules that stop an obviously incomplete plan before anything is sent.
core::Status Validate(const Plan& plan);

// target of a client: address + "/api/v1/ai#" + the first 16 hex digits of the key's digest.
std::string TargetOf(std::string_view address, std::string_view api_key);

// The journal of one plan, open for appending; closed when destroyed.
class Journal {
 public:
  Journal() = default;
  explicit Journal(int fd) : fd_(fd) {}
  Journal(Journal&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Journal& operator=(Journal&& o) noexcept;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();
  // Appends "ok <time>" or "unconfirmed <time>" and closes the file.
  core::Status Finish(bool ok, core::SystemTime now);

 private:
  int fd_ = -1;
};

// <config>/norrin/operations
std::string JournalFolder(std::string_view config_dir);
// digest of "<target>|<key>" + ".log"
std::string JournalFileName(const Plan& plan);
// The "start" line of an attempt, newline included.
std::string StartLine(const Plan& plan, core::SystemTime now);
// Creates the folder (0700) and the plan's file (0600; exclusively unless a box plan) and writes
// the start line. kMsgApplied when the plan's file already exists.
core::Result<Journal> Reserve(std::string_view config_dir, const Plan& plan,
                              core::SystemTime now);

}  // namespace norrin::nr
