/*
 * Drives the web client's fallback through http::Router::Serve, with no network in between, and
 * compares status, headers and body. The WebuiTest cases share one small tree of files; the other
 * tests bring their own tree or read the embedded one, whose results depend on what the build
 * packed in. File contents travel as string_views from the tree to the answer, so the strings and
 * trees here must outlive the router that serves them.
 */
#include "webui/webui.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/compress.h"
#include "embed/webui_dist.h"
#include "support/decode.h"

namespace norrin::webui {
namespace {

// kTree views this string and kScript, so both must stay defined above it: globals in one file are
// initialized from top to bottom.
const std::string kIndex = "<!doctype html><title>Norrin</title>";
// 26 bytes long, offsets 0 to 25, with the digit 0 at offset 13; the range cases count on a length
// above 13 and below 1000.
const std::string kScript = "console.log('0123456789');";
const TreeFile kTree[] = {
    {"index.html", kIndex},
    {"assets/index-abc.js", kScript},
    {"assets/index-abc.css", "body{}"},
    {"brands/sunlu.png", "\x89PNG"},
    {"fonts/inter.woff2", "wOF2"},
    {"logo.SVG", "<svg/>"},
    {"notes.bin", "?"},
};

class WebuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real route beside the fallback, so the cases can tell a matched API path from an unknown
    // one and from a known path with another method.
    router_.Handle("GET", "/api/v1/accessories/snapshot", [](http::Request&) {
      return http::Response{200, {}, "snapshot", {}};
    });
    RegisterRoutes(router_, kTree);
  }
  // The path goes in as given, without URL parsing, so a case can hold an empty path or ".."
  // segments; the query stays unset.
  http::Response Call(std::string method, std::string path, http::Headers headers = {}) {
    http::Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.headers = std::move(headers);
    return router_.Serve(req);
  }
  http::Router router_;
};

TEST_F(WebuiTest, FallbackRules) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
    const char* type;
  };
  const std::string not_found = R"({"code":40401,"message":"接口不存在"})";
  // Fallback strips one leading slash and looks up the rest as an exact key, without normalizing
  // it. "//assets/index-abc.js" becomes "/assets/index-abc.js", matches nothing and gets the page;
  // "/../index.html" likewise gets the page and no redirect. "/api" lacks the closing slash and
  // counts as a client route, while "/api/" gets the JSON 404.
  const Case cases[] = {
      {"GET", "/", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/accessories", 200, kIndex, "text/html; charset=utf-8"},
      {"POST", "/settings", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/api", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/api/", 404, not_found, "application/json; charset=utf-8"},
      {"GET", "/assets/", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/assets", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/../index.html", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/../etc/passwd", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "//assets/index-abc.js", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/assets/../assets/index-abc.js", 200, kIndex, "text/html; charset=utf-8"},
      {"GET", "/api/v1/nothing", 404, not_found, "application/json; charset=utf-8"},
      {"DELETE", "/api/v1/accessories/snapshot", 404, not_found, "application/json; charset=utf-8"},
      {"GET", "/api/v1/accessories/snapshot", 200, "snapshot", ""},
      {"GET", "/assets/index-abc.js", 200, kScript, "text/javascript; charset=utf-8"},
      {"GET", "/assets/index-abc.css", 200, "body{}", "text/css; charset=utf-8"},
      {"GET", "/brands/sunlu.png", 200, "\x89PNG", "image/png"},
      {"GET", "/fonts/inter.woff2", 200, "wOF2", "font/woff2"},
      {"GET", "/logo.SVG", 200, "<svg/>", "image/svg+xml"},
      {"GET", "/notes.bin", 200, "?", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    http::Response res = Call(c.method, c.path);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res.Body(), c.body) << c.method << " " << c.path;
    EXPECT_EQ(res.GetHeader("Content-Type"), c.type) << c.method << " " << c.path;
  }
}

// Fallback cuts the 10 characters of index.html from the 11-character path, which leaves "/".
TEST_F(WebuiTest, IndexRedirectsToRoot) {
  http::Response res = Call("GET", "/index.html");
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.GetHeader("Location"), "/");
  EXPECT_EQ(res.Body(), "");
}

TEST_F(WebuiTest, RangeRequests) {
  const std::string size = std::to_string(kScript.size());
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string content_range;
  };
  // For the 26-byte script, -3 gives offsets 23 to 25 and 5-100000 is cut to 5-25; a suffix longer
  // than the file starts at 0. A start past the end or a suffix of zero is a 416. Reversed bounds,
  // another unit or a non-number make ParseRange ignore the header, and the answer is a plain 200.
  const Case cases[] = {
      {"bytes=0-6", 206, kScript.substr(0, 7), "bytes 0-6/" + size},
      {"bytes=13-", 206, kScript.substr(13),
       "bytes 13-" + std::to_string(kScript.size() - 1) + "/" + size},
      {"bytes=-3", 206, kScript.substr(kScript.size() - 3),
       "bytes " + std::to_string(kScript.size() - 3) + "-" + std::to_string(kScript.size() - 1) +
           "/" + size},
      {"bytes=5-100000", 206, kScript.substr(5),
       "bytes 5-" + std::to_string(kScript.size() - 1) + "/" + size},
      {"bytes=-100000", 206, kScript, "bytes 0-" + std::to_string(kScript.size() - 1) + "/" + size},
      {"bytes=1000-", 416, "", "bytes */" + size},
      {"bytes=-0", 416, "", "bytes */" + size},
      {"bytes=0-1,4-5", 200, kScript, ""},  // several ranges: the whole file
      {"bytes=5-2", 200, kScript, ""},
      {"items=0-1", 200, kScript, ""},
      {"bytes=x-1", 200, kScript, ""},
  };
  for (const Case& c : cases) {
    http::Response res = Call("GET", "/assets/index-abc.js", {{"Range", c.range}});
    EXPECT_EQ(res.status, c.status) << c.range;
    EXPECT_EQ(res.Body(), c.body) << c.range;
    EXPECT_EQ(res.GetHeader("Content-Range"), c.content_range) << c.range;
  }
}

TEST_F(WebuiTest, ConditionalRequests) {
  http::Response first = Call("GET", "/assets/index-abc.js");
  const std::string etag(first.GetHeader("ETag"));
  ASSERT_GE(etag.size(), 3u);
  EXPECT_EQ(etag.front(), '"');
  EXPECT_NE(etag, std::string(Call("GET", "/assets/index-abc.css").GetHeader("ETag")));

  // The tag alone, its weak form, a list with it in second place and the star all match. The star
  // is wrapped in std::string because the elements of the braced list must share one type.
  for (const std::string& header : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
    http::Response res = Call("GET", "/assets/index-abc.js", {{"If-None-Match", header}});
    EXPECT_EQ(res.status, 304) << header;
    EXPECT_EQ(res.Body(), "") << header;
    EXPECT_EQ(res.GetHeader("ETag"), etag);
  }
  EXPECT_EQ(Call("GET", "/assets/index-abc.js", {{"If-None-Match", "\"other\""}}).status, 200);
  // A Range with a stale If-Range gets the whole, current file.
  http::Response stale =
      Call("GET", "/assets/index-abc.js", {{"Range", "bytes=0-1"}, {"If-Range", "\"old\""}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.Body(), kScript);
  EXPECT_EQ(
      Call("GET", "/assets/index-abc.js", {{"Range", "bytes=0-1"}, {"If-Range", etag}}).status,
      206);
}

TEST_F(WebuiTest, HashedAssetsAreKeptForGoodThePageIsRevalidated) {
  const struct {
    const char* path;
    const char* cache_control;
  } cases[] = {
      {"/assets/index-abc.js", "public, max-age=31536000, immutable"},
      {"/assets/index-abc.css", "public, max-age=31536000, immutable"},
      {"/", "no-cache"},
      {"/accessories", "no-cache"},
      {"/brands/sunlu.png", "no-cache"},
      {"/logo.SVG", "no-cache"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("GET", c.path).GetHeader("Cache-Control"), c.cache_control) << c.path;
  }
}

// RegisterRoutes returns before SetFallback when the tree has no index.html, so even a file that
// is in the tree is not served.
TEST(Webui, WithoutIndexInstallsNothing) {
  const TreeFile tree[] = {{"assets/app.js", "x"}};
  http::Router router;
  RegisterRoutes(router, tree);
  http::Request req;
  req.method = "GET";
  req.path = "/assets/app.js";
  http::Response res = router.Serve(req);
  EXPECT_EQ(res.status, 404);
  EXPECT_NE(res.Body(), "x");
}

TEST(Webui, EmbeddedPage) {
  http::Router router;
  RegisterRoutes(router);
  http::Request req;
  req.method = "GET";
  req.path = "/";
  // No Accept-Encoding is sent, so the page comes uncompressed and can be searched as text.
  http::Response res = router.Serve(req);
  ASSERT_EQ(res.status, 200);
  const std::string_view page = res.Body();
  for (const char* part :
       {"<html lang=\"zh-CN\">",
        "content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\"",
        "<meta name=\"color-scheme\" content=\"light dark\" />", "<title>Norrin</title>",
        "localStorage.getItem(\"norrin-theme\")", "data-theme", "<div id=\"root\">"}) {
    EXPECT_NE(page.find(part), std::string_view::npos) << part;
  }
  // The theme script comes before the root element.
  EXPECT_LT(page.find("norrin-theme"), page.find("id=\"root\""));
  // A missing icon would be answered with the page and status 200, so the type and the PNG
  // signature are checked instead of the status.
  req.path = "/favicon.png";
  http::Response icon = router.Serve(req);
  EXPECT_EQ(icon.GetHeader("Content-Type"), "image/png");
  EXPECT_TRUE(icon.Body().starts_with("\x89PNG"));
}

// A file stored with its compressed forms: the client's Accept-Encoding picks one; ranges and
// clients that take neither get the bytes as built; each form has its own tag.
TEST(WebuiCodings, PickedByAcceptEncoding) {
  const std::string script(2000, 's');
  const std::string gz = core::Gzip(script);
  const std::string br = "brotli form";  // served as stored; only its choice matters here
  const std::string index_gz = core::Gzip(kIndex);
  const TreeFile tree[] = {
      {"index.html", kIndex},         {"index.html.gz", index_gz},
      {"assets/app-1.js", script},    {"assets/app-1.js.gz", gz},
      {"assets/app-1.js.br", br},     {"assets/plain.css", "body{}"},
      {"assets/orphan.js.gz", "orphan"},
  };
  http::Router router;
  RegisterRoutes(router, tree);
  const auto call = [&](std::string path, http::Headers headers) {
    http::Request req;
    req.method = "GET";
    req.path = std::move(path);
    req.headers = std::move(headers);
    return router.Serve(req);
  };
  struct Case {
    std::string accept;
    std::string coding;
    std::string body;
  };
  // Pick takes brotli on equal weights, so the order in the header does not matter and "*" gives
  // br too. With br at 0.5, gzip wins at its default weight of 1. A weight of 0 rules a coding
  // out, and with both ruled out the bytes as built are served.
  const Case cases[] = {
      {"", "", script},
      {"identity", "", script},
      {"gzip", "gzip", gz},
      {"br", "br", br},
      {"gzip, deflate, br", "br", br},
      {"br;q=0.5, gzip", "gzip", gz},
      {"br;q=0, gzip;q=0", "", script},
      {"*", "br", br},
  };
  std::set<std::string> tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    const http::Response res = call("/assets/app-1.js", {{"Accept-Encoding", c.accept}});
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.GetHeader("Content-Encoding"), c.coding);
    EXPECT_EQ(res.Body(), c.body);
    // Vary is expected on the uncompressed answers too, since a cache must not reuse them for a
    // client with another Accept-Encoding.
    EXPECT_EQ(res.GetHeader("Vary"), "Accept-Encoding");
    EXPECT_EQ(res.GetHeader("Content-Type"), "text/javascript; charset=utf-8");
    tags.insert(std::string(res.GetHeader("ETag")));
    // Its own tag revalidates the form, another form's does not.
    const http::Response same = call(
        "/assets/app-1.js",
        {{"Accept-Encoding", c.accept}, {"If-None-Match", std::string(res.GetHeader("ETag"))}});
    EXPECT_EQ(same.status, 304);
    // ServeFile returns the 304 before it reaches SetCoding and sets Vary separately there, so
    // this needs its own check.
    EXPECT_EQ(same.GetHeader("Vary"), "Accept-Encoding");
  }
  // Eight cases, but only three stored forms: as built, gzip and brotli.
  EXPECT_EQ(tags.size(), 3u);
  // Without Accept-Encoding the bytes as built are picked, so this tag is theirs and does not
  // match the gzip form.
  const std::string plain_tag(call("/assets/app-1.js", {}).GetHeader("ETag"));
  EXPECT_EQ(call("/assets/app-1.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", plain_tag}})
                .status,
            200);

  // A range is cut from the bytes as built.
  const http::Response part =
      call("/assets/app-1.js", {{"Accept-Encoding", "gzip, br"}, {"Range", "bytes=10-19"}});
  EXPECT_EQ(part.status, 206);
  // The client takes both codings, yet a range request skips Pick, so no coding is named. Both
  // ends of 10-19 are included, which makes 10 bytes.
  EXPECT_EQ(part.GetHeader("Content-Encoding"), "");
  EXPECT_EQ(part.Body(), script.substr(10, 10));
  EXPECT_EQ(part.GetHeader("Content-Range"), "bytes 10-19/2000");

  // A file without compressed forms does not vary; the page has its gzip form.
  const http::Response css = call("/assets/plain.css", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(css.Body(), "body{}");
  EXPECT_EQ(css.GetHeader("Vary"), "");
  // The tree has no such key, so this goes through Page, which picks among the stored forms of
  // index.html.
  const http::Response page = call("/library", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(page.GetHeader("Content-Encoding"), "gzip");
  EXPECT_EQ(testing::Gunzip(page.Body()).value_or(""), kIndex);

  // A compressed form is not a file of its own; one without its file stays a plain file.
  EXPECT_EQ(call("/assets/app-1.js.gz", {}).Body(), kIndex);
  // RegisterRoutes drops a .gz or .br entry only when its name without the suffix is in the tree,
  // and assets/orphan.js is not.
  EXPECT_EQ(call("/assets/orphan.js.gz", {}).Body(), "orphan");
}

// What the build stored compressed decodes to the file as built.
TEST(WebuiCodings, EmbeddedFormsDecodeToTheirFiles) {
  std::map<std::string_view, std::string_view> files;
  for (const embed::File& f : embed::webui_dist()) files.emplace(f.path, f.data);
  // Counted so that the loop cannot pass merely because it found no compressed form.
  int forms = 0;
  for (const auto& [path, data] : files) {
    const bool gz = path.ends_with(".gz");
    if (!gz && !path.ends_with(".br")) continue;
    const auto original = files.find(path.substr(0, path.size() - 3));
    ASSERT_NE(original, files.end()) << path;
    const auto decoded = gz ? testing::Gunzip(data) : testing::Unbrotli(data);
    ASSERT_TRUE(decoded.has_value()) << path;
    EXPECT_EQ(*decoded, original->second) << path;
    // A stored form has to be smaller than its file, or sending it would gain nothing.
    EXPECT_LT(data.size(), original->second.size()) << path;
    ++forms;
  }
  // At least the script and the style sheet in both codings.
  EXPECT_GE(forms, 4);
}

}  // namespace
}  // namespace norrin::webui
