// The snapshot route after a change, for a client that takes gzip: the build compresses the
// answer while writing it, and what it sends decodes to the very bytes of the identity answer.
#include "filament/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "filament/repo.h"
#include "filament/service.h"
#include "support/decode.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::filament {
namespace {

// specs filament specs and batches purchase batches spread over them, in one script.
std::string SeedScript(int specs, int batches) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(specs) +
         ") INSERT INTO filament_specs (brand, material, series, color_name, official_code, "
         "color_hex, color_family, color_appearance, nominal_weight_g, notes, created_at, "
         "updated_at) SELECT 'Brand ' || (i % 5), 'PLA', 'Basic', '颜色 ' || i || ' <\"x\">', "
         "10000 + i, printf('#%06X', i * 7919 % 16777216), '蓝色', 'matte', 1000, "
         "CASE WHEN i % 3 = 0 THEN '备注 & 密封' ELSE '' END, '2026-01-01T00:00:00Z', "
         "'2026-01-02T00:00:00Z' FROM n;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(batches) +
         ") INSERT INTO purchase_batches (spec_id, purchase_date, channel, quantity, unit_price, "
         "currency, packaging, unopened_count, opened_count, depleted_count, notes, created_at, "
         "updated_at) SELECT 1 + i % " + std::to_string(specs > 0 ? specs : 1) +
         ", printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28), '京东', 3, 39.9 + i % 50, 'CNY', "
         "'带盘装', 1, 1, 1, '', '2026-01-01T00:00:00Z', '2026-01-03T00:00:00Z' FROM n;";
}

http::Request SnapshotRequest(const char* accept_encoding) {
  http::Request req;
  req.method = "GET";
  req.path = "/api/v1/spoolery/snapshot";
  if (accept_encoding != nullptr) req.headers.emplace_back("Accept-Encoding", accept_encoding);
  return req;
}

TEST(SnapshotRoute, GzipMadeWhileBuildingDecodesToTheIdentityAnswer) {
  struct Case {
    int specs;
    int batches;
    size_t min_bytes;  // the identity answer is at least this large (the build hands over parts
    size_t max_bytes;  // from 64 KiB) and below this
  };
  const Case cases[] = {
      {0, 0, 1024, 64 * 1024},         // the dictionary alone: compressed, but in one piece
      {120, 360, 64 * 1024, 256 * 1024},  // a few parts
      {1000, 3000, 1000 * 1000, 4 << 20},  // the benchmark's size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.batches) + " batches");
    testing::TempDir dir;
    auto db = testing::OpenMigratedTestDB(dir);
    if (c.specs > 0) testing::RunScript(*db, SeedScript(c.specs, c.batches));
    spooleryRepo repo(*db);
    spooleryService service(repo);
    SpooleryHandler handler(service);

    auto plain_req = SnapshotRequest(nullptr);
    const http::Response plain = handler.GetSnapshot(plain_req);
    ASSERT_EQ(plain.status, 200);
    const std::string identity(plain.Body());
    EXPECT_GE(identity.size(), c.min_bytes);
    EXPECT_LT(identity.size(), c.max_bytes);

    // A write that changes no row still raises the generation: the next read builds again.
    ASSERT_TRUE(db->Exec(core::Context::Background(),
                         "UPDATE filament_specs SET notes = notes WHERE id = -1"));
    auto gzip_req = SnapshotRequest("gzip, deflate, br");
    const http::Response packed = handler.GetSnapshot(gzip_req);
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(packed.GetHeader("Content-Encoding"), "gzip");
    EXPECT_NE(packed.GetHeader("ETag"), plain.GetHeader("ETag")) << "built again";
    for (const auto& decoded :
         {testing::Gunzip(packed.Body()), testing::GunzipStreamed(packed.Body())}) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(*decoded == identity) << decoded->size() << " bytes for " << identity.size();
    }
    EXPECT_LT(packed.Body().size() * 5, identity.size());

    // The same build's identity form, for a client that takes no gzip.
    auto again_req = SnapshotRequest(nullptr);
    const http::Response again = handler.GetSnapshot(again_req);
    EXPECT_EQ(again.GetHeader("ETag"), packed.GetHeader("ETag"));
    EXPECT_TRUE(again.GetHeader("Content-Encoding").empty());
    EXPECT_TRUE(again.Body() == identity);
  }
}

}  // namespace
}  // namespace norrin::filament
