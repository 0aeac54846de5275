/*
 * Answers the filament routes by turning each request into one service call, and keeps the
 * snapshot route's cached answer up to date. A snapshot read goes through snapshots_, which is
 * given the current generation and a way to build a new answer. A change checks its path id and
 * body first, so a bad request never reaches the service. When the change succeeds, the snapshot
 * it returns is stored under its own generation, ready for the next read.
 */
#include "filament/handler.h"

#include <string_view>

#include "core/compress.h"
#include "http/encoding.h"
#include "http/envelope.h"

namespace norrin::filament {

namespace {

constexpr std::string_view kMsgCreateBody = "请求体参数格式错误";
constexpr std::string_view kMsgSpecBody = "规格信息参数格式错误";
constexpr std::string_view kMsgSpecIDs = "请提供至少一个有效规格 ID";
constexpr std::string_view kMsgBatchBody = "采购批次参数格式错误";
constexpr std::string_view kMsgBatchUpdateBody = "批次更新参数格式错误";
constexpr std::string_view kMsgOptionBody = "字典选项参数不完整";

}  // namespace

http::Response SpooleryHandler::GetSnapshot(http::Request& req) {
  auto build = [&]() -> core::Result<std::shared_ptr<const core::SharedAnswer>> {
    // The writer callback has no other way to report failure, so the service's result is carried
    // out through this variable. It must be checked before Store, or a partly written body would
    // be cached as a full answer.
    core::Result<uint64_t> generation = 0;
    const size_t expect = snapshots_.LastSize();
    if (!http::Accepts(req, "gzip")) {
      http::Response built = http::OKWith(snapshots_.Recycle(), [&](core::JsonWriter& w) {
        // Leaves an eighth of room for growth over the last size: 800,000 bytes last time reserves
        // 900,000 now.
        w.out().reserve(expect + expect / 8);
        generation = service_.WriteSnapshot(req.Ctx(), w);
      });
      if (!generation) return core::Err(generation.error());
      return snapshots_.Store(*generation, std::move(built.body));
    }
    // This reader takes gzip: the snapshot is compressed on a second core while it is written,
    // instead of after.
    core::GzipAlongside gzip(snapshots_.Recycle(), expect);
    http::Response built = http::OKWith(gzip.FirstBuffer(), [&](core::JsonWriter& w) {
      // Finished parts go to the compressor during writing, so built.body is handed to Finish at
      // the end, which returns the complete plain and compressed forms. Both are stored, so a
      // client without gzip can be served from the same build.
      w.HandPartsTo(&gzip, core::GzipAlongside::kPartBytes);
      generation = service_.WriteSnapshot(req.Ctx(), w);
    });
    if (!generation) return core::Err(generation.error());
    auto [body, zipped] = gzip.Finish(std::move(built.body));
    return snapshots_.Store(*generation, std::move(body), std::move(zipped));
  };
  // The generation is passed as a function, so the cache reads it when it needs it instead of
  // getting a number taken beforehand.
  auto answer = snapshots_.Get([&] { return service_.Generation(); }, build);
  if (!answer) return http::WriteServiceError(req, answer.error());
  return http::CachedAnswer(req, *answer);
}

// For a snapshot nested inside a larger answer: that answer's body can't serve the snapshot route,
// so the snapshot is written again in an envelope of its own.
void SpooleryHandler::Remember(const SpoolerySnapshot& snap) {
  snapshots_.Store(snap.generation, http::OK(snap).body);
}

// A failed change returns before Store and leaves the cached answer as it was. On success one
// serialization serves both uses; res.body is passed without a move because res is still to be
// returned.
http::Response SpooleryHandler::Changed(const http::Request& req,
                                        const core::Result<SpoolerySnapshot>& snap) {
  if (!snap) return http::WriteServiceError(req, snap.error());
  http::Response res = http::OK(*snap);
  snapshots_.Store(snap->generation, res.body);
  return res;
}

http::Response SpooleryHandler::CreateSpecWithBatch(http::Request& req) {
  CreateFilamentRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgCreateBody);
  // The result wraps the snapshot together with the new spec's id, so this route uses Remember and
  // not Changed.
  auto created = service_.CreateSpecWithBatch(req.Ctx(), std::move(body));
  if (created) Remember(created->snapshot);
  return http::Answer(req, created);
}

http::Response SpooleryHandler::UpdateSpec(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  // The error held here is already a complete response. The id is checked before the body, so a
  // request with both wrong is answered for its id.
  if (!id) return std::move(id).error();
  UpdateSpecRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgSpecBody);
  return Changed(req, service_.UpdateSpec(req.Ctx(), *id, std::move(body)));
}

http::Response SpooleryHandler::OpenOneSpool(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.OpenOneSpool(req.Ctx(), *id));
}

http::Response SpooleryHandler::DepleteOneSpool(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.DepleteOneSpool(req.Ctx(), *id));
}

http::Response SpooleryHandler::MarkSpecsDepleted(http::Request& req) {
  BatchIDsRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgSpecIDs);
  return Changed(req, service_.MarkSpecsDepleted(req.Ctx(), body.spec_ids));
}

http::Response SpooleryHandler::DeleteSpecs(http::Request& req) {
  BatchIDsRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgSpecIDs);
  return Changed(req, service_.DeleteSpecs(req.Ctx(), body.spec_ids));
}

http::Response SpooleryHandler::AddBatch(http::Request& req) {
  AddBatchRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgBatchBody);
  return Changed(req, service_.AddBatch(req.Ctx(), std::move(body)));
}

http::Response SpooleryHandler::UpdateBatch(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  UpdateBatchRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgBatchUpdateBody);
  return Changed(req, service_.UpdateBatch(req.Ctx(), *id, std::move(body)));
}

http::Response SpooleryHandler::DeleteBatch(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.DeleteBatch(req.Ctx(), *id));
}

http::Response SpooleryHandler::AddOption(http::Request& req) {
  CreateOptionRequest body;
  if (!Bind(req.body, body)) return http::BadRequest(kMsgOptionBody);
  return Changed(req,
                 service_.AddOption(req.Ctx(), body.category, body.value, body.parent_material));
}

http::Response SpooleryHandler::DeleteOption(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  if (!id) return std::move(id).error();
  return Changed(req, service_.DeleteOption(req.Ctx(), *id));
}

}  // namespace norrin::filament
