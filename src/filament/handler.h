// The filament routes' HTTP side: path id, body binding with each route's own message, one service
// call with the request's context, and the envelope.
#pragma once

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
  SpooleryService& service_;
};

}  // namespace norrin::filament
