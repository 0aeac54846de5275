// The filament routes' HTTP side: path id, body binding with each route's own message, one service
// call with the request's context, and the envelope.
#pragma once

#include "core/shared_answer.h"
#include "filament/service.h"
#include "http/request.h"

namespace norrin::filament {

class SpooleryHandler {
 public:
  explicit SpooleryHandler(SpooleryService& service) : service_(service) {}

  http::Response GetSnapshot(http::Request& req);
  http::Response CreateSpecWithBatch(http::Request& req);
  http::Response UpdateSpec(http::Request& req);
  http::Response OpenOneSpool(http::Request& req);
  http::Response DepleteOneSpool(http::Request& req);
  http::Response MarkSpecsDepleted(http::Request& req);
  http::Response DeleteSpecs(http::Request& req);
  http::Response AddBatch(http::Request& req);
  http::Response UpdateBatch(http::Request& req);
  http::Response DeleteBatch(http::Request& req);
  http::Response AddOption(http::Request& req);
  http::Response DeleteOption(http::Request& req);

 private:
  // A change's answer, made from the fresh snapshot, which also becomes the snapshot route's.
  http::Response Changed(const http::Request& req, const core::Result<SpoolerySnapshot>& snap);
  void Remember(const SpoolerySnapshot& snap);

  SpooleryService& service_;
  core::AnswerCache snapshots_;
};

}  // namespace norrin::filament
