/*
 * Turns catalogue requests into service calls and their results into HTTP responses. A handler
 * first reads what it needs from the path, query or body, and a bad id or body is answered before
 * the service is called. Sync bodies are the exception, as they are optional. Failures leave by
 * one of two ways: a plain bad request carrying the error's text, or the shared mapping of service
 * errors. Edits and deletions answer with the whole catalogue state, read again after the change.
 */
#include "catalog/handler.h"

#include <string_view>

#include "http/envelope.h"

namespace norrin::catalog {

namespace {

constexpr std::string_view kMsgImportBody = "导入文件格式无效，请上传标准色库导出 JSON";
constexpr std::string_view kMsgCreateBody = "自定义色卡参数不完整";
constexpr std::string_view kMsgUpdateBody = "色卡修改参数格式错误";

// Check, sync and import answer every failure of theirs as a bad request with its text.
template <class T>
http::Response AnswerAs400(const core::Result<T>& result) {
  if (!result) return http::BadRequest(result.error().message());
  return http::OK(*result);
}

// An empty or unreadable body counts as a request without a URL.
CatalogSyncRequest SyncBody(const http::Request& req) {
  CatalogSyncRequest body;
  // The reset drops whatever a failed bind may have left in the body.
  if (!Bind(req.body, body)) body = {};
  return body;
}

}  // namespace

http::Response CatalogHandler::GetState(http::Request& req) {
  return http::Answer(req, service_.GetState(req.Ctx()));
}

http::Response CatalogHandler::CheckRemote(http::Request& req) {
  return AnswerAs400(service_.CheckRemoteUpdate(req.Ctx(), SyncBody(req).source_url));
}

http::Response CatalogHandler::ApplySync(http::Request& req) {
  return AnswerAs400(service_.ApplyRemoteSync(req.Ctx(), SyncBody(req).source_url));
}

http::Response CatalogHandler::ImportBundle(http::Request& req) {
  auto bundle = DecodeBundle(req.body);
  // The decoder's own message is replaced by a fixed text for the user.
  if (!bundle) return http::BadRequest(kMsgImportBody);
  return AnswerAs400(service_.ImportBundle(req.Ctx(), *bundle));
}

http::Response CatalogHandler::ExportBundle(http::Request& req) {
  // Only the exact value "false" leaves custom colours out; a missing parameter or "0" still
  // includes them.
  const bool include_custom = req.QueryParam("include_custom") != "false";
  return http::Answer(req, service_.ExportBundle(req.Ctx(), include_custom));
}

http::Response CatalogHandler::CreateCustomColor(http::Request& req) {
  CreateCatalogColorRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgCreateBody);
  return http::Answer(req, service_.CreateCustomColor(req.Ctx(), std::move(body)));
}

http::Response CatalogHandler::UpdateColor(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  // The error of a failed id parse is already a finished response.
  if (!id) return id.error();
  UpdateCatalogColorRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgUpdateBody);
  // The state is read only after the update succeeded, so the client never gets a fresh state for
  // a refused edit.
  if (auto st = service_.UpdateColor(req.Ctx(), *id, body); !st) {
    return http::WriteServiceError(req, st.error());
  }
  return http::Answer(req, service_.GetState(req.Ctx()));
}

http::Response CatalogHandler::DeleteOrHideColor(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return id.error();
  if (auto st = service_.DeleteOrHideColor(req.Ctx(), *id); !st) {
    return http::WriteServiceError(req, st.error());
  }
  return http::Answer(req, service_.GetState(req.Ctx()));
}

http::Response CatalogHandler::RestoreDefaults(http::Request& req) {
  return http::Answer(req, service_.RestoreOfficialDefaults(req.Ctx()));
}

}  // namespace norrin::catalog
