// The catalogue routes' HTTP side: optional sync bodies, the import body as a bundle, the export's
// query, custom colours and edits, each one service call with the request's context.
#pragma once

#include "catalog/service.h"
#include "http/request.h"

namespace norrin::catalog {

class CatalogHandler {
 public:
  explicit CatalogHandler(CatalogService& service) : service_(service) {}

  http::Response GetState(http::Request& req);
  http::Response CheckRemote(http::Request& req);
  http::Response ApplySync(http::Request& req);
  http::Response ImportBundle(http::Request& req);
  http::Response ExportBundle(http::Request& req);
  http::Response CreateCustomColor(http::Request& req);
  http::Response UpdateColor(http::Request& req);
  http::Response DeleteOrHideColor(http::Request& req);
  http::Response RestoreDefaults(http::Request& req);

 private:
  CatalogService& service_;
};

}  // namespace norrin::catalog
