/*
 * Turns each accessory request into a service call and its answer; an id or body that does not
 * parse is refused before the service is reached. After a successful change, the JSON of the fresh
 * snapshot is put in snapshots_ under its generation, by Changed or Remember. GetSnapshot answers
 * from that same cache and goes to the service when a new body is needed. Every body stored there
 * must therefore be what the snapshot route itself would send, without fields that belong to
 * another route's answer.
 */
#include "accessory/handler.h"

#include <string_view>

#include "http/encoding.h"
#include "http/envelope.h"

namespace norrin::accessory {

namespace {

// Bind and readBox return only true or false, so these texts name the kind of request that failed
// and not the field.
constexpr std::string_view kMsgCreate = "配件参数格式错误";
constexpr std::string_view kMsgUpdate = "配件更新参数格式错误";
constexpr std::string_view kMsgAdjust = "库存调整参数格式错误";
constexpr std::string_view kMsgDeleteItems = "请提供至少一个有效配件 ID";
constexpr std::string_view kMsgAddBatch = "补货记录参数格式错误";
constexpr std::string_view kMsgUpdateBatch = "配件批次参数格式错误";
constexpr std::string_view kMsgBox = "请检查整盒请求格式和字段名称";

}  // namespace

void AccessoryHandler::Remember(const AccessorySnapshot& snap) {
  snapshots_.Store(snap.generation, http::OK(snap).body);
}

http::Response AccessoryHandler::Changed(const http::Request& req,
                                         const core::Result<AccessorySnapshot>& snap) {
  // A failed change returns here and leaves the cached snapshot as it was.
  if (!snap) return http::WriteServiceError(req, snap.error());
  http::Response res = http::OK(*snap);
  snapshots_.Store(snap->generation, res.body);
  return res;
}

http::Response AccessoryHandler::PreviewBox(http::Request& req) {
  BoxInput input;
  if (!readBox(req.body, input)) return http::BadRequest(kMsgBox);
  return http::Answer(req, service_.PreviewBox(req.Ctx(), std::move(input)));
}

http::Response AccessoryHandler::CommitBox(http::Request& req) {
  BoxPlan plan;
  if (!readBox(req.body, plan)) return http::BadRequest(kMsgBox);
  auto receipt = service_.CommitBox(req.Ctx(), plan);
  if (!receipt) return http::WriteServiceError(req, receipt.error());
  // The box is stored even when this read fails; a retry then gets the stored receipt.
  auto snapshot = service_.GetSnapshot(req.Ctx());
  if (!snapshot) return http::WriteServiceError(req, snapshot.error());
  // Has to run before the next line, which moves the snapshot into the answer.
  Remember(*snapshot);
  return http::OK(BoxCommit{std::move(*receipt), std::move(*snapshot)});
}

http::Response AccessoryHandler::GetSnapshot(http::Request& req) {
  // The first callback supplies the current generation, the second builds the body when the cache
  // needs one.
  auto answer = snapshots_.Get([&] { return service_.Generation(); },
                               [&]() -> core::Result<std::shared_ptr<const core::SharedAnswer>> {
                                 TRY_ASSIGN(auto snap, service_.GetSnapshot(req.Ctx()));
                                 // Filed under the generation this snapshot was read at, not the
                                 // one asked for first: if a write moves it from 7 to 8 in
                                 // between, the body is kept as 8.
                                 return snapshots_.Store(snap.generation, http::OK(snap).body);
                               });
  if (!answer) return http::WriteServiceError(req, answer.error());
  return http::CachedAnswer(req, *answer);
}

http::Response AccessoryHandler::CreateItem(http::Request& req) {
  CreateAccessoryRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgCreate);
  auto created = service_.CreateItem(req.Ctx(), std::move(body));
  // Only the inner snapshot is cached; created_item_id belongs to this answer alone.
  if (created) Remember(created->snapshot);
  return http::Answer(req, created);
}

http::Response AccessoryHandler::UpdateItem(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  // The error side already holds a finished response. When id and body are both bad, the id's
  // error is the one sent.
  if (!id) return std::move(id).error();
  UpdateAccessoryRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgUpdate);
  return Changed(req, service_.UpdateItem(req.Ctx(), *id, std::move(body)));
}

http::Response AccessoryHandler::AdjustStock(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  AdjustAccessoryStockRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgAdjust);
  auto adjusted = service_.AdjustStock(req.Ctx(), *id, std::move(body));
  if (!adjusted) return http::WriteServiceError(req, adjusted.error());
  // Built before adjustment_id is cleared below: this answer keeps an id such as 42, while the
  // cached body has none.
  http::Response res = http::OK(*adjusted);
  // The snapshot route's answer has no adjustment_id.
  adjusted->adjustment_id = 0;
  Remember(*adjusted);
  return res;
}

http::Response AccessoryHandler::UndoStock(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.UndoStock(req.Ctx(), *id));
}

http::Response AccessoryHandler::DeleteItems(http::Request& req) {
  AccessoryBatchIDsRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgDeleteItems);
  return Changed(req, service_.DeleteItems(req.Ctx(), body.item_ids));
}

http::Response AccessoryHandler::AddBatch(http::Request& req) {
  AddAccessoryBatchRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgAddBatch);
  return Changed(req, service_.AddBatch(req.Ctx(), std::move(body)));
}

http::Response AccessoryHandler::UpdateBatch(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  UpdateAccessoryBatchRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgUpdateBatch);
  return Changed(req, service_.UpdateBatch(req.Ctx(), *id, std::move(body)));
}

http::Response AccessoryHandler::DeleteBatch(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.DeleteBatch(req.Ctx(), *id));
}

}  // namespace norrin::accessory
