// The accessory routes' handlers: parse the id, bind the body, call one service operation and
// write the envelope. No SQL and no business rule here.
#pragma once

#include "accessory/service.h"
#include "core/shared_answer.h"
#include "http/request.h"

namespace norrin::accessory {

class AccessoryHandler {
 public:
  explicit AccessoryHandler(AccessoryService& service) : service_(service) {}

  http::Response PreviewBox(http::Request& req);
  http::Response CommitBox(http::Request& req);
  http::Response GetSnapshot(http::Request& req);
  http::Response CreateItem(http::Request& req);
  http::Response UpdateItem(http::Request& req);
  http::Response AdjustStock(http::Request& req);
  http::Response UndoStock(http::Request& req);
  http::Response DeleteItems(http::Request& req);
  http::Response AddBatch(http::Request& req);
  http::Response UpdateBatch(http::Request& req);
  http::Response DeleteBatch(http::Request& req);

 private:
  // A change's answer, made from the fresh snapshot, which also becomes the snapshot route's.
  http::Response Changed(const http::Request& req, const core::Result<AccessorySnapshot>& snap);
  void Remember(const AccessorySnapshot& snap);

  AccessoryService& service_;
  core::AnswerCache snapshots_;
};

}  // namespace norrin::accessory
