/*
 * Checks when answers are compressed and what happens to their headers, first on CompressAnswer
 * directly and then through a router using the middleware. Packed bodies are unpacked again and
 * compared with the original, so that a wrong body can't pass on its headers alone.
 */
#include "http/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "support/decode.h"

namespace norrin::http {
namespace {

TEST(CompressAnswer, LargeAnswersOnlyAndOnlyWhenAllowed) {
  const std::string large(3000, 'x');
  // 1023 bytes, one short of the threshold; a case below uses exactly 1024 and must be packed.
  const std::string small(kCompressMinBytes - 1, 'y');
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string accept;
    Headers headers;
    bool vary;
    bool gzip;
  };
  // Vary and gzip are expected separately: a large answer the client won't take in gzip still
  // varies, while small, already coded and bodiless answers get neither.
  const Case cases[] = {
      {"large, allowed", 200, large, "gzip, br", {}, true, true},
      {"large, not asked", 200, large, "", {}, true, false},
      {"large, refused", 200, large, "gzip;q=0", {}, true, false},
      {"large error", 500, large, "gzip", {}, true, true},
      {"small", 200, small, "gzip", {}, false, false},
      {"exactly the threshold", 200, std::string(kCompressMinBytes, 'z'), "gzip", {}, true, true},
      {"own coding", 200, large, "gzip", {{"Content-Encoding", "br"}}, false, false},
      {"not modified", 304, large, "gzip", {}, false, false},
      {"no content", 204, large, "gzip", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request req;
    req.method = "GET";
    req.path = "/api/v1/x";
    // An empty accept text sends no header at all, which is not the same as refusing gzip with
    // q=0.
    if (!c.accept.empty()) req.headers.emplace_back("Accept-Encoding", c.accept);
    Response res{c.status, c.headers, c.body, {}};
    CompressAnswer(req, res);
    EXPECT_EQ(res.GetHeader("Vary") == "Accept-Encoding", c.vary);
    if (!c.gzip) {
      EXPECT_EQ(res.Body(), c.body);
      EXPECT_NE(res.GetHeader("Content-Encoding"), "gzip");
      continue;
    }
    EXPECT_EQ(res.GetHeader("Content-Encoding"), "gzip");
    EXPECT_LT(res.Body().size(), c.body.size());
    const auto decoded = testing::Gunzip(res.Body());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.body);
  }
}

TEST(CompressAnswer, StaticBodiesVaryAndTags) {
  const std::string large(5000, 'q');
  Request req;
  req.headers.emplace_back("Accept-Encoding", "gzip");
  // A body served without a copy, an existing Vary and a strong tag.
  Response res{200, {{"Vary", "Origin"}, {"ETag", "\"abc\""}}, "", large};
  // The body starts in static_body, so reading it back as gzip also shows that the packed copy
  // replaced it.
  CompressAnswer(req, res);
  EXPECT_EQ(res.GetHeader("Vary"), "Origin, Accept-Encoding");
  EXPECT_EQ(res.GetHeader("ETag"), "W/\"abc\"");
  EXPECT_EQ(testing::Gunzip(res.Body()).value_or(""), large);

  // A tag that is already weak must not gain a second W/, nor a lower-case Vary a second entry.
  Response weak{200, {{"ETag", "W/\"abc\""}, {"Vary", "accept-encoding"}}, large, {}};
  CompressAnswer(req, weak);
  EXPECT_EQ(weak.GetHeader("ETag"), "W/\"abc\"");
  EXPECT_EQ(weak.GetHeader("Vary"), "accept-encoding");
}

// Both routes return the same 4000 bytes to the same gzip client, so only the path can explain a
// difference.
TEST(CompressAPI, LeavesThePagesAlone) {
  Router router;
  router.Use(CompressAPI());
  const std::string large(4000, 'p');
  router.Handle("GET", "/api/v1/big", [&](Request&) { return Response{200, {}, large, {}}; });
  router.SetFallback([&](Request&) { return Response{200, {}, large, {}}; });
  for (const auto& [path, packed] :
       std::vector<std::pair<std::string, bool>>{{"/api/v1/big", true}, {"/library", false}}) {
    Request req;
    req.method = "GET";
    req.path = path;
    req.headers.emplace_back("Accept-Encoding", "gzip");
    const Response res = router.Serve(req);
    EXPECT_EQ(res.GetHeader("Content-Encoding") == "gzip", packed) << path;
  }
}

}  // namespace
}  // namespace norrin::http
