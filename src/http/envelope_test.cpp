/*
 * Pins down the exact bytes and statuses that API clients see: ids from the path, errors from the
 * services, and the envelope with and without data. Request and response helpers are tested here
 * too, since the envelope's own checks rely on their header lookup. Bodies are compared as whole
 * strings, so a change in field order or escaping fails a test.
 */
#include "http/envelope.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace norrin::http {
namespace {

Request WithID(std::string value) {
  Request req;
  req.params.emplace_back("id", std::move(value));
  return req;
}

// A plus sign and leading zeros are accepted, and the largest int64 still fits.
TEST(ParseIDParam, AcceptsPositiveDecimals) {
  struct Case {
    std::string text;
    int64_t want;
  };
  for (const Case& c :
       std::vector<Case>{{"7", 7},
                         {"+7", 7},
                         {"007", 7},
                         {"9223372036854775807", std::numeric_limits<int64_t>::max()}}) {
    auto got = ParseIDParam(WithID(c.text), "id");
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// The long numbers start one above the int64 maximum, so overflow must be refused and not wrapped
// or clamped. Blanks, trailing letters and a decimal point show that the whole text has to be a
// number.
TEST(ParseIDParam, RefusesWithBadRequest) {
  for (const std::string text : {"0", "-3", "abc", "", "9223372036854775808",
                                 "99999999999999999999", "7x", " 7", "+", "1.0", "-0", "++7"}) {
    auto got = ParseIDParam(WithID(text), "id");
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().status, 400) << text;
    EXPECT_EQ(got.error().body, R"({"code":40001,"message":"无效的 ID 参数"})") << text;
    // The name is in lower case on purpose: header lookup ignores case.
    EXPECT_EQ(got.error().GetHeader("content-type"), kJSONContentType);
  }
  // A missing parameter counts as empty.
  EXPECT_FALSE(ParseIDParam(Request{}, "id").has_value());
}

TEST(WriteServiceError, MapsSharedValuesThroughWrapping) {
  struct Case {
    core::Error err;
    int status;
    int code;
  };
  // Covers each value in the not-found and conflict lists, some of them wrapped once or twice.
  // kErrInvalidCatalogSource is a shared value in neither list, so it falls through to 500.
  const std::vector<Case> cases = {
      {core::kErrValidation, 400, 40001},
      {core::WithDetail(core::kErrValidation, "：第 2 行无法识别"), 400, 40001},
      {core::kErrSpecNotFound, 404, 40401},
      {core::Wrap("更新耗材规格失败", core::kErrSpecNotFound), 404, 40401},
      {core::Wrap("外层失败", core::Wrap("内层失败", core::kErrAccessoryBatchNotFound)), 404,
       40401},
      {core::kErrBatchNotFound, 404, 40401},
      {core::kErrOptionNotFound, 404, 40401},
      {core::kErrCatalogColorNotFound, 404, 40401},
      {core::kErrAccessoryNotFound, 404, 40401},
      {core::kErrBoxConflict, 409, 40901},
      {core::kErrNoSealedSpool, 409, 40901},
      {core::Wrap("拆封失败", core::kErrNoSpoolInStock), 409, 40901},
      {core::kErrUndoRefused, 409, 40901},
      {core::kErrNegativeAccessoryStock, 409, 40901},
      {core::kErrDockerLanSwitch, 409, 40901},
      {core::kErrInvalidCatalogSource, 500, 50001},
      {core::Error("磁盘已满"), 500, 50001},
      // Same text as a shared value but not that value: identity decides, not the words.
      {core::Error("未找到对应耗材规格"), 500, 50001},
  };
  for (const Case& c : cases) {
    Response res = WriteServiceError(Request{}, c.err);
    EXPECT_EQ(res.status, c.status) << c.err.message();
    std::string want;
    core::JsonWriter w(want);
    // Built from the error's own message, so a wrapped error must be sent with its outer text as
    // well.
    w.BeginObject().Field("code", c.code).Field("message", c.err.message()).EndObject();
    EXPECT_EQ(res.body, want);
    EXPECT_EQ(res.GetHeader("Content-Type"), kJSONContentType);
  }
}

TEST(Envelope, Shapes) {
  struct Item {
    // OK needs only a way to write its data as JSON; for this local type that is the member
    // function.
    int64_t id;
    void WriteJson(core::JsonWriter& w) const { w.BeginObject().Field("id", id).EndObject(); }
  };
  Response ok = OK(std::vector<Item>{{1}, {2}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"code":0,"message":"ok","data":[{"id":1},{"id":2}]})");
  // An empty list is written as [], not null, so clients can loop over it without a check.
  EXPECT_EQ(OK(std::vector<Item>{}).body, R"({"code":0,"message":"ok","data":[]})");

  Response unhealthy =
      EnvelopeWithData(503, 50001, "数据库不可用", [](core::JsonWriter& w) { w.Bool(false); });
  EXPECT_EQ(unhealthy.status, 503);
  EXPECT_EQ(unhealthy.body, R"({"code":50001,"message":"数据库不可用","data":false})");

  Response bad = BadRequest("请求体参数格式错误<>");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"code":40001,"message":"请求体参数格式错误\u003c\u003e"})");
  for (const Response* r : {&ok, &unhealthy, &bad}) {
    EXPECT_EQ(r->GetHeader("CONTENT-TYPE"), kJSONContentType);
  }
}

TEST(Envelope, WrittenIntoAGivenBufferKeepsItsStorage) {
  std::string buffer = "an earlier answer, longer than the next one";
  // Makes the storage large enough to live on the heap. A short string may be held inside the
  // object, where a move copies the characters and the address changes.
  buffer.reserve(4096);
  // Taken after reserve, which may move the storage, and before the buffer is given away.
  const char* storage = buffer.data();
  Response ok = OKWith(std::move(buffer), [](core::JsonWriter& w) { w.Int(7); });
  EXPECT_EQ(ok.body, R"({"code":0,"message":"ok","data":7})");
  EXPECT_EQ(ok.body.data(), storage);
  EXPECT_EQ(ok.GetHeader("Content-Type"), kJSONContentType);
}

TEST(Request, HeadersAndQuery) {
  Request req;
  req.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
  // Mixes the awkward forms: a plus for a blank, an escaped slash, a three-byte UTF-8 character, a
  // name without a value, a broken escape that stays as text, an empty name and a repeated one.
  req.query = "include_custom=true&q=a+b%2Fc%E8%80%97&flag&bad=%zz&=x&q=second";
  EXPECT_EQ(req.Header("content-type"), "application/json");
  EXPECT_TRUE(req.HasHeader("x-empty"));
  EXPECT_FALSE(req.HasHeader("Origin"));
  EXPECT_EQ(req.Header("Origin"), "");
  EXPECT_EQ(req.QueryParam("include_custom"), "true");
  EXPECT_EQ(req.QueryParam("q"), "a b/c耗");  // first value wins
  EXPECT_EQ(req.QueryParam("flag"), "");
  EXPECT_EQ(req.QueryParam("bad"), "%zz");
  EXPECT_EQ(req.QueryParam("missing"), "");

  Response res;
  res.SetHeader("ETag", "\"a\"");
  // Differs from the first only in case, so it must replace that header and not add a second.
  res.SetHeader("etag", "\"b\"");
  EXPECT_EQ(res.headers.size(), 1u);
  EXPECT_EQ(res.GetHeader("ETAG"), "\"b\"");
}

}  // namespace
}  // namespace norrin::http
