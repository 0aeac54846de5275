// The accessory item, purchase and stock-event routes through the real router: binding messages,
// path ids, static segments beside :id, the snapshot's shape and the error mapping.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>

#include "core/time.h"
#include "http/envelope.h"
#include "support/api.h"
#include "support/decode.h"
#include "support/domain_stack.h"

namespace norrin {
namespace {

namespace json = boost::json;
using testing::ApiResult;
using testing::Call;

// Sends requests to the accessory routes through a router built on a fresh domain stack, so
// status, envelope and database effects are checked together. GoogleTest builds a new fixture for
// each test, hence ids and rows do not carry over between tests. A test usually seeds an item with
// Create, sends calls through Do, and reads the snapshot back either from the change's own answer
// or from GET /snapshot.
class AccessoryApiTest : public ::testing::Test {
 protected:
  // The path is appended to the accessories prefix as it stands: "" addresses the collection
  // itself, as Create does, and anything else has to bring its own leading slash.
  ApiResult Do(const std::string& method, const std::string& path, const std::string& body = "",
               http::Headers headers = {}) {
    return Call(*router_, method, "/api/v1/accessories" + path, body, std::move(headers));
  }

  // Seeds one item with quantity 10, the number later assertions count from. The extra text is
  // spliced in just before the closing brace, so it must be empty or start with a comma, such as
  // ,"notes":"n". The check is an EXPECT because ASSERT macros can return only from void
  // functions.
  int64_t Create(const std::string& extra = "") {
    ApiResult r = Do("POST", "",
                     R"({"category":"螺丝与紧固件","name":"热熔螺母","quantity":10)" + extra + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Data().at("created_item_id").as_int64();
  }

  testing::DomainStack stack_;
  // The router receives a pointer into stack_, so stack_ has to be declared first: members are
  // built in declaration order and destroyed in reverse, which takes the router away before the
  // handlers it points to.
  std::unique_ptr<http::Router> router_ = testing::TestRouter({.accessory = &stack_.accessory});
};

TEST_F(AccessoryApiTest, EmptySnapshotShape) {
  ApiResult r = Do("GET", "/snapshot");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  // Comparing the whole text pins more than the values: the order of the keys is fixed, and an
  // empty list must be written as [] rather than null or left out.
  EXPECT_EQ(r.body,
            R"({"code":0,"message":"ok","data":{"stock_events":[],"stock_boxes":[],"boxes":[],)"
            R"("items":[],"batches":[]}})");
}

// One request combines the inputs that creation tolerates: a padded name, an empty unit, a
// purchase quantity of 0, a blank date, a null price and an unknown key. The assertions show what
// each turns into.
TEST_F(AccessoryApiTest, CreateAnswersIdAndSnapshot) {
  ApiResult r = Do("POST", "",
                   R"({"category":"螺丝与紧固件","name":" 热熔螺母 ","quantity":50,"unit":"",)"
                   R"("record_purchase":true,"purchase_quantity":0,"purchase_date":" ",)"
                   R"("total_price":null,"unknown":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  int64_t id = r.Data().at("created_item_id").as_int64();
  // Position 0 means the body starts with this text, so created_item_id has to be the first key
  // inside data.
  EXPECT_EQ(r.body.find(R"({"code":0,"message":"ok","data":{"created_item_id":)"), 0u);
  const json::value& snap = r.Data().at("snapshot");
  const auto& item = snap.at("items").as_array()[0];
  EXPECT_EQ(item.at("id").as_int64(), id);
  EXPECT_EQ(item.at("name").as_string(), "热熔螺母");
  // The request sent "" as unit, so this value was filled in by the server.
  EXPECT_EQ(item.at("unit").as_string(), "颗");
  EXPECT_EQ(item.at("quantity").as_int64(), 50);
  const auto& batch = snap.at("batches").as_array()[0];
  // The purchase quantity was sent as 0, and the batch takes the item's own 50 instead. In the
  // table of refused bodies the same fallback has nothing to take, because the item quantity is 0
  // too, and the request fails validation.
  EXPECT_EQ(batch.at("quantity").as_int64(), 50);
  EXPECT_TRUE(batch.at("total_price").is_null());
  // The date was sent as a single space, which counts as absent and becomes the current local day.
  EXPECT_EQ(batch.at("purchase_date").as_string(), core::TodayLocal());
  EXPECT_EQ(batch.at("currency").as_string(), "CNY");
}

// Runs refusals from different depths against one fixture: path ids, body binding, validation,
// missing rows and stock conflicts. As every case must leave the data alone, the cases share one
// seeded item and the state is checked once at the end.
TEST_F(AccessoryApiTest, BodiesThatDoNotBindOrValidate) {
  // The cases that address this real item fail because of their body or their amount and not
  // because the id is unknown.
  int64_t id = Create();
  std::string item = "/" + std::to_string(id);
  struct Case {
    const char* label;
    const char* method;
    std::string path;
    std::string body;
    int status;
    const char* message;
  };
  // A 400 has two sources with different texts. A body that does not bind gets the route's own
  // message, while one that binds but breaks a rule gets the general validation message. A
  // quantity of -1 fails at binding but a total_price of -1 at validation, and 1e400 is too large
  // for a double, so it fails at binding. In adjust_overflow, 10 plus 9223372036854775807 exceeds
  // the 64-bit range and is answered with 500.
  const Case cases[] = {
      {"create_no_category", "POST", "", R"({"name":"x"})", 400, "配件参数格式错误"},
      {"create_quantity_text", "POST", "", R"({"category":"c","name":"x","quantity":"5"})", 400,
       "配件参数格式错误"},
      {"create_quantity_negative", "POST", "", R"({"category":"c","name":"x","quantity":-1})", 400,
       "配件参数格式错误"},
      {"create_malformed", "POST", "", "{", 400, "配件参数格式错误"},
      {"create_category_spaces", "POST", "", R"({"category":"   ","name":"x"})", 400,
       "请求参数校验不通过"},
      {"create_price_negative", "POST", "", R"({"category":"c","name":"x","total_price":-1})", 400,
       "请求参数校验不通过"},
      {"create_price_infinite", "POST", "",
       R"({"category":"c","name":"x","quantity":1,"record_purchase":true,"purchase_quantity":1,)"
       R"("total_price":1e400})",
       400, "配件参数格式错误"},
      {"create_purchase_of_nothing", "POST", "",
       R"({"category":"c","name":"x","quantity":0,"record_purchase":true})", 400,
       "请求参数校验不通过"},
      {"update_empty", "PUT", item, "", 400, "配件更新参数格式错误"},
      {"update_bad_id", "PUT", "/abc", R"({"category":"c","name":"x"})", 400, "无效的 ID 参数"},
      {"update_unknown", "PUT", "/999", R"({"category":"c","name":"x"})", 404,
       "未找到对应配件规格"},
      {"adjust_set_negative", "POST", item + "/adjust-stock", R"({"mode":"set","quantity":-1})",
       400, "库存调整参数格式错误"},
      {"adjust_no_mode", "POST", item + "/adjust-stock", R"({"delta":1})", 400,
       "库存调整参数格式错误"},
      {"adjust_capital_mode", "POST", item + "/adjust-stock", R"({"mode":"Delta","delta":1})", 400,
       "请求参数校验不通过"},
      {"adjust_zero_id", "POST", "/0/adjust-stock", R"({"mode":"delta","delta":1})", 400,
       "无效的 ID 参数"},
      {"adjust_unknown", "POST", "/999/adjust-stock", R"({"mode":"delta","delta":1})", 404,
       "未找到对应配件规格"},
      {"adjust_overflow", "POST", item + "/adjust-stock",
       R"({"mode":"delta","delta":9223372036854775807})", 500, "库存数量超出范围"},
      {"undo_bad_id", "POST", "/events/-3/undo", "", 400, "无效的 ID 参数"},
      {"undo_unknown", "POST", "/events/999/undo", "", 409,
       "库存已发生变化或操作已撤销，请刷新后查看"},
      {"delete_none", "POST", "/batch-delete", R"({"item_ids":[]})", 400,
       "请提供至少一个有效配件 ID"},
      {"delete_not_ids", "POST", "/batch-delete", R"({"item_ids":["4"]})", 400,
       "请提供至少一个有效配件 ID"},
      {"delete_only_invalid", "POST", "/batch-delete", R"({"item_ids":[0,-3]})", 400,
       "请求参数校验不通过"},
      {"purchase_no_item", "POST", "/batches", R"({"quantity":1})", 400, "补货记录参数格式错误"},
      {"purchase_zero_quantity", "POST", "/batches",
       "{\"item_id\":" + std::to_string(id) + ",\"quantity\":0}", 400, "补货记录参数格式错误"},
      {"purchase_unknown_item", "POST", "/batches", R"({"item_id":999,"quantity":1})", 404,
       "未找到对应配件规格"},
      {"purchase_edit_zero", "PUT", "/batches/1", R"({"quantity":0})", 400, "配件批次参数格式错误"},
      {"purchase_edit_unknown", "PUT", "/batches/999", R"({"quantity":1})", 404,
       "未找到对应配件采购记录"},
      {"purchase_delete_unknown", "DELETE", "/batches/999", "", 404, "未找到对应配件采购记录"},
      {"purchase_delete_bad_id", "DELETE", "/batches/x", "", 400, "无效的 ID 参数"},
  };
  for (const auto& c : cases) {
    ApiResult r = Do(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.label << " " << r.body;
    // The envelope code is derived from the HTTP status: 400 gives 40001, 404 gives 40401, 409
    // gives 40901 and 500 gives 50001.
    EXPECT_EQ(r.Code(), c.status * 100 + 1) << c.label;
    EXPECT_EQ(r.Message(), c.message) << c.label;
    EXPECT_FALSE(r.HasData()) << c.label;
  }
  // After all refusals the seeded item still holds 10, with no event and no batch recorded. A case
  // that wrote something before failing would show up here even though its own answer looked
  // right.
  ApiResult snap = Do("GET", "/snapshot");
  EXPECT_EQ(snap.Data().at("items").as_array().size(), 1u);
  EXPECT_EQ(snap.Data().at("items").as_array()[0].at("quantity").as_int64(), 10);
  EXPECT_TRUE(snap.Data().at("stock_events").as_array().empty());
  EXPECT_TRUE(snap.Data().at("batches").as_array().empty());
}

// Follows one adjustment from its event id to its undo. The arithmetic is 10 - 4 = 6, and the undo
// brings it back to 10.
TEST_F(AccessoryApiTest, AdjustAndUndoThroughRoutes) {
  int64_t id = Create();
  std::string path = "/" + std::to_string(id) + "/adjust-stock";
  // A delta of 0 is accepted but records no event, so there is no id to report and the key is left
  // out altogether.
  ApiResult same = Do("POST", path, R"({"mode":"delta","delta":0})");
  ASSERT_EQ(same.status, 200);
  EXPECT_FALSE(same.Data().as_object().contains("adjustment_id"));

  // Blanks around the mode are trimmed before it is compared, while letter case is not forgiven:
  // "Delta" is refused in the table of bad bodies.
  ApiResult r = Do("POST", path, R"({"mode":" delta ","delta":-4})");
  ASSERT_EQ(r.status, 200) << r.body;
  int64_t event = r.Data().at("adjustment_id").as_int64();
  // The newest event comes first in the list, so index 0 must be the adjustment just made.
  EXPECT_EQ(r.Data().at("stock_events").as_array()[0].at("id").as_int64(), event);
  // adjustment_id sits between stock_events and stock_boxes.
  EXPECT_NE(r.body.find("],\"adjustment_id\":" + std::to_string(event) + ",\"stock_boxes\":"),
            std::string::npos);

  ApiResult undo = Do("POST", "/events/" + std::to_string(event) + "/undo");
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(undo.Data().at("items").as_array()[0].at("quantity").as_int64(), 10);
  EXPECT_FALSE(undo.Data().as_object().contains("adjustment_id"));
  // An event can be undone once. Repeating the call has to conflict, since applying it again would
  // raise the stock to 14.
  ApiResult twice = Do("POST", "/events/" + std::to_string(event) + "/undo");
  EXPECT_EQ(twice.status, 409);
}

// The words "batches" and "batch-delete" stand at the place where other routes have an item id. If
// the router took them for ids, these calls would end in the bad-id answer instead of reaching
// their handlers.
TEST_F(AccessoryApiTest, StaticSegmentsBesideId) {
  int64_t a = Create();
  int64_t b = Create();
  ApiResult added =
      Do("POST", "/batches", "{\"item_id\":" + std::to_string(a) + ",\"quantity\":5}");
  ASSERT_EQ(added.status, 200) << added.body;
  int64_t batch = added.Data().at("batches").as_array()[0].at("id").as_int64();

  ApiResult edited = Do("PUT", "/batches/" + std::to_string(batch),
                        R"({"quantity":7,"purchase_date":"2026-01-02","total_price":3.5})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.Data().at("batches").as_array()[0].at("quantity").as_int64(), 7);
  // 3.5 has an exact binary representation, so comparing doubles with == is reliable here; a price
  // like 3.1 would need more care.
  EXPECT_EQ(edited.Data().at("batches").as_array()[0].at("total_price").as_double(), 3.5);
  ApiResult deleted = Do("DELETE", "/batches/" + std::to_string(batch));
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_TRUE(deleted.Data().at("batches").as_array().empty());

  std::string ids = std::to_string(a);
  // The list names item a twice and adds an id that does not exist. Neither makes the request
  // fail: a is removed once, the unknown id is passed over, and b stays with its quantity of 10.
  ApiResult gone = Do("POST", "/batch-delete", "{\"item_ids\":[" + ids + "," + ids + ",424242]}");
  ASSERT_EQ(gone.status, 200) << gone.body;
  ASSERT_EQ(gone.Data().at("items").as_array().size(), 1u);
  EXPECT_EQ(gone.Data().at("items").as_array()[0].at("id").as_int64(), b);
  EXPECT_EQ(gone.Data().at("items").as_array()[0].at("quantity").as_int64(), 10);
}

// The snapshot answer is kept per data generation: 304 for its tag until anything changes; every
// change (an adjustment too, whose own answer carries adjustment_id) leaves the route's answer
// equal to a fresh read.
TEST_F(AccessoryApiTest, SnapshotTagAndChangesKeepTheRouteCurrent) {
  // Notes long enough that every answer is kept compressed too.
  const int64_t id = Create(R"(,"notes":")" + std::string(1100, 'n') + "\"");
  ApiResult first = Do("GET", "/snapshot");
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.Header("ETag");
  ASSERT_FALSE(tag.empty());
  // Nothing has changed since the tag was issued, so sending it back must be answered without a
  // body.
  EXPECT_EQ(Do("GET", "/snapshot", "", {{"If-None-Match", tag}}).status, 304);

  const std::string item = "/" + std::to_string(id);
  struct Change {
    const char* name;
    std::function<std::string()> run;  // the change's answer
  };
  // The changes run in this order on the same item, and each closure sends its request when the
  // loop calls it, not when the list is built. The last one writes through the database handle and
  // bypasses the service, so a cached answer that was dropped only by the service's own methods
  // would be caught as stale.
  const std::vector<Change> changes = {
      {"adjust",
       [&] { return Do("POST", item + "/adjust-stock", R"({"mode":"delta","delta":2})").body; }},
      {"batch",
       [&] {
         return Do("POST", "/batches", R"({"item_id":)" + std::to_string(id) + R"(,"quantity":3})")
             .body;
       }},
      {"update",
       [&] {
         return Do("PUT", item,
                   R"({"category":"螺丝与紧固件","name":"热熔螺母 M3","quantity":15,"notes":")" +
                       std::string(1100, 'm') + "\"}")
             .body;
       }},
      {"database write",
       [&] {
         auto r = stack_.db->Exec(core::Context::Background(),
                                  "UPDATE accessory_items SET location = 'x'");
         EXPECT_TRUE(r);
         return std::string();
       }},
  };
  // Holds the tag of the latest answer. Each round sends the tag from before its change, so a 200
  // proves that this particular change made it outdated.
  std::string current = tag;
  for (const auto& c : changes) {
    const std::string answer = c.run();
    ApiResult after = Do("GET", "/snapshot", "", {{"If-None-Match", current}});
    ASSERT_EQ(after.status, 200) << c.name;
    EXPECT_NE(after.Header("ETag"), current) << c.name;
    current = after.Header("ETag");
    // The expected body is built from a snapshot read directly from the service and wrapped in the
    // same envelope, then compared byte for byte with what the route sent.
    auto fresh = stack_.accessory_service.GetSnapshot(core::Context::Background());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(after.body, http::OK(*fresh).body) << c.name;
    // The compressed form is checked separately because it is kept beside the plain one:
    // refreshing just one of them would serve old data to clients that accept gzip.
    ApiResult gz = Do("GET", "/snapshot", "", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(gz.Header("Content-Encoding"), "gzip") << c.name;
    EXPECT_EQ(testing::Gunzip(gz.body), after.body) << c.name;
    // The adjustment's answer is a snapshot plus adjustment_id. If that body were kept as the
    // route's answer, the extra key would leak into the following GET.
    if (std::string_view(c.name) == "adjust") {
      EXPECT_NE(answer.find("\"adjustment_id\":"), std::string::npos) << answer;
      EXPECT_EQ(after.body.find("\"adjustment_id\""), std::string::npos) << after.body;
    }
  }
}

}  // namespace
}  // namespace norrin
