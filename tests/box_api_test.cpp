// Box preview and commit through the real router on a temporary migrated database: matching,
// the revision guard against tampering and stale stock, replay and exactly-once booking.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accessory/box.h"
#include "core/time.h"
#include "support/api.h"
#include "support/domain_stack.h"

namespace norrin {
namespace {

namespace json = boost::json;
using testing::ApiResult;
using testing::Call;

// Message of a 409 answer. The case of two matching items adds the size concerned after it, so
// that test spells out the full text.
constexpr const char* kConflict = "入库冲突，请重新核对";
// Message for a body that the strict reader rejects, as opposed to one that is well formed but has
// invalid values.
constexpr const char* kBadBox = "请检查整盒请求格式和字段名称";
constexpr const char* kName = "内六角杯头螺丝";

// One server: database, the domain layers and a router with only the accessory routes.
struct Env {
  // The stack comes first because repo and router refer to its parts. Members are built in this
  // order and destroyed in reverse, so the router goes before the layers it uses.
  testing::DomainStack stack;
  accessory::accessoryRepo& repo = stack.accessory_repo;
  std::unique_ptr<http::Router> router = testing::TestRouter({.accessory = &stack.accessory});

  // The path is relative to the accessories routes and starts with a slash, as in
  // "/boxes/preview".
  ApiResult Post(const std::string& path, const std::string& body) {
    return Call(*router, "POST", "/api/v1/accessories" + path, body);
  }

  // Creates an item directly; unspecified fields are those a box with kName would write.
  int64_t Item(int64_t quantity, std::string spec_size = "M3×10", std::string location = "A1",
               std::string category = "螺丝与紧固件", std::string unit = "颗",
               std::string name = kName, std::string material = "304不锈钢") {
    accessory::CreateAccessoryRequest req;
    req.category = category;
    req.name = name;
    req.spec_size = spec_size;
    req.material_finish = material;
    req.unit = unit;
    req.quantity = quantity;
    req.location = location;
    // The repository keeps the text as given (the service would trim it).
    auto id = repo.CreateItem(core::Context::Background(), req);
    EXPECT_TRUE(id) << id.error().message();
    // A failed insert marks the test as failed and gives 0, the same value a plan uses for a row
    // without an item.
    return id ? *id : 0;
  }

  json::value Snapshot() {
    ApiResult r = Call(*router, "GET", "/api/v1/accessories/snapshot");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Data();
  }
};

// Category, unit and purchase date are left out on purpose, so the preview has to fill in its
// defaults. Those are also the defaults of Env::Item, which is why such an item matches.
std::string Input(const std::string& lines, const std::string& total_price = "") {
  json::object o{{"name", kName},
                 {"material_finish", "304不锈钢"},
                 {"location", "A1"},
                 {"lines", lines},
                 {"total_price", total_price}};
  return json::serialize(o);
}

// The result is returned even when a check fails, since EXPECT does not stop the test.
ApiResult PreviewOK(Env& env, const std::string& body) {
  ApiResult r = env.Post("/boxes/preview", body);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Code(), 0);
  return r;
}

// The pointer leads into snap and is valid only as long as snap lives. Calls on a temporary
// snapshot must use the result within the same expression.
const json::object* FindItem(const json::value& snap, int64_t id) {
  for (const auto& it : snap.at("items").as_array()) {
    if (it.at("id").as_int64() == id) return &it.as_object();
  }
  return nullptr;
}

TEST(BoxApi, PreviewMatchesAndCommitBooksOnce) {
  Env env;
  int64_t id = env.Item(20);
  ApiResult preview = PreviewOK(env, Input("M3×10 50颗，M3×12 50颗"));
  const json::value& plan = preview.Data();
  const auto& rows = plan.at("rows").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("spec_size").as_string(), "M3×10");
  EXPECT_EQ(rows[0].at("item_id").as_int64(), id);
  EXPECT_EQ(rows[0].at("before").as_int64(), 20);
  // The item had 20 and the box adds 50.
  EXPECT_EQ(rows[0].at("after").as_int64(), 70);
  // An item id of 0 means that no item matched and that the commit will create one, so its stock
  // counts from 0 to 50.
  EXPECT_EQ(rows[1].at("item_id").as_int64(), 0);
  EXPECT_EQ(rows[1].at("before").as_int64(), 0);
  EXPECT_EQ(rows[1].at("after").as_int64(), 50);
  EXPECT_EQ(plan.at("total_qty").as_int64(), 100);
  // A box without a price has null here, which is different from a price of 0.
  EXPECT_TRUE(plan.at("total_cents").is_null());
  const auto& input = plan.at("input");
  EXPECT_EQ(input.at("category").as_string(), "螺丝与紧固件");
  EXPECT_EQ(input.at("unit").as_string(), "颗");
  EXPECT_EQ(input.at("purchase_date").as_string(), core::TodayLocal());
  std::string request_id(plan.at("request_id").as_string());
  // The id uses the base32 alphabet without padding. Its 26 characters are within the 16 to 80
  // that a commit accepts.
  EXPECT_EQ(request_id.size(), 26u);
  EXPECT_EQ(request_id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  std::string rev(plan.at("revision").as_string());
  // 64 lower-case hex digits, that is 256 bits.
  EXPECT_EQ(rev.size(), 64u);
  EXPECT_EQ(rev.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Keys in their documented order.
  EXPECT_EQ(preview.body.find("{\"code\":0,\"message\":\"ok\",\"data\":{\"request_id\":"), 0u);
  // Key order is checked in the raw text, because comparing parsed objects does not take the order
  // of keys into account.
  EXPECT_NE(preview.body.find("\"rows\":[{\"spec_size\":\"M3×10\",\"item_id\":"),
            std::string::npos);
  EXPECT_TRUE(env.Snapshot().at("stock_boxes").as_array().empty());  // preview writes nothing

  // The client sends the complete plan back unchanged. The server keeps nothing from the preview,
  // as the empty snapshot above shows, so the plan itself must carry everything.
  std::string body = json::serialize(plan);
  ApiResult commit = env.Post("/boxes/commit", body);
  ASSERT_EQ(commit.status, 200) << commit.body;
  const json::value& receipt = commit.Data().at("receipt");
  // Receipt rows keep the order of the plan, so the second row is M3×12 and now has the id of the
  // new item instead of 0.
  int64_t created = receipt.at("rows").as_array()[1].at("item_id").as_int64();
  EXPECT_GT(created, id);
  EXPECT_EQ(receipt.at("revision").as_string(), rev);
  const json::value& snap = commit.Data().at("snapshot");
  ASSERT_NE(FindItem(snap, id), nullptr);
  EXPECT_EQ(FindItem(snap, id)->at("quantity").as_int64(), 70);
  const json::object* fresh = FindItem(snap, created);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->at("spec_size").as_string(), "M3×12");
  EXPECT_EQ(fresh->at("quantity").as_int64(), 50);
  EXPECT_EQ(fresh->at("name").as_string(), kName);
  EXPECT_EQ(fresh->at("material_finish").as_string(), "304不锈钢");
  EXPECT_EQ(fresh->at("location").as_string(), "A1");
  EXPECT_EQ(fresh->at("category").as_string(), "螺丝与紧固件");
  ASSERT_EQ(snap.at("stock_boxes").as_array().size(), 1u);
  // The receipt in the answer and the one in the snapshot must be equal in every field.
  EXPECT_EQ(snap.at("stock_boxes").as_array()[0], receipt);
  // A box without a price is listed under stock_boxes only; boxes holds the priced ones. It adds
  // neither a batch nor a stock event.
  EXPECT_TRUE(snap.at("boxes").as_array().empty());
  EXPECT_TRUE(snap.at("batches").as_array().empty());
  EXPECT_TRUE(snap.at("stock_events").as_array().empty());

  // A replay answers the stored receipt and changes nothing.
  ApiResult again = env.Post("/boxes/commit", body);
  ASSERT_EQ(again.status, 200) << again.body;
  // The plan was made for a stock of 20, which is now 70. A replay must therefore be recognised by
  // its request before the stock is compared, or it would be refused as stale.
  EXPECT_EQ(again.Data().at("receipt"), receipt);
  // Equal snapshots mean that the stock stayed at 70 and did not rise to 120.
  EXPECT_EQ(again.Data().at("snapshot"), snap);
}

TEST(BoxApi, MatchingRules) {
  struct Case {
    const char* label;
    // These fields describe the stored item. The box is the same in all cases, so each row shows
    // how far an item may differ and still match.
    std::string spec_size;
    std::string location;
    std::string category;
    std::string unit;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"same", "M3×10", "A1", "螺丝与紧固件", "颗", kName, true},
      {"location_spaces", "M3×10", "  A1 ", "螺丝与紧固件", "颗", kName, true},
      {"name_spaces", "M3×10", "A1", "螺丝与紧固件", "颗", std::string(" ") + kName + "\u3000",
       true},
      {"size_written_loosely", "m3 x 10", "A1", "螺丝与紧固件", "颗", kName, true},
      {"size_with_count", "M3×10 50颗", "A1", "螺丝与紧固件", "颗", kName, false},
      {"category_trailing_space", "M3×10", "A1", "螺丝与紧固件 ", "颗", kName, false},
      {"unit_differs", "M3×10", "A1", "螺丝与紧固件", "包", kName, false},
      {"location_differs", "M3×10", "A2", "螺丝与紧固件", "颗", kName, false},
      {"size_not_in_box", "M3×12", "A1", "螺丝与紧固件", "颗", kName, false},
  };
  // Name and location match despite outer spaces, the ideographic space included, and the size
  // matches in loose spelling. A trailing space in the category already prevents a match.
  for (const auto& c : cases) {
    Env env;
    // Writing through the repository keeps the odd spaces, which is what these cases need.
    int64_t id = env.Item(5, c.spec_size, c.location, c.category, c.unit, c.name);
    ApiResult preview = PreviewOK(env, Input("M3×10 50颗"));
    const auto& row = preview.Data().at("rows").as_array()[0];
    EXPECT_EQ(row.at("item_id").as_int64(), c.matches ? id : 0) << c.label;
    EXPECT_EQ(row.at("before").as_int64(), c.matches ? 5 : 0) << c.label;
    ApiResult commit = env.Post("/boxes/commit", json::serialize(preview.Data()));
    ASSERT_EQ(commit.status, 200) << c.label << commit.body;
    const json::value& snap = commit.Data().at("snapshot");
    // A match books onto the item, 5 + 50 = 55. Otherwise the item keeps its 5 and the box creates
    // a second item.
    EXPECT_EQ(FindItem(snap, id)->at("quantity").as_int64(), c.matches ? 55 : 5) << c.label;
    EXPECT_EQ(snap.at("items").as_array().size(), c.matches ? 1u : 2u) << c.label;
  }
}

TEST(BoxApi, TwoMatchingItemsConflict) {
  Env env;
  env.Item(1);
  // The size differs only in outer spaces, so both items fit the same row. The server refuses to
  // choose between them.
  env.Item(2, " M3×10 ");
  ApiResult r = env.Post("/boxes/preview", Input("M3×10 50颗"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Code(), 40901);
  EXPECT_EQ(r.Message(), "入库冲突，请重新核对：M3×10 有多个相同档案");
  EXPECT_FALSE(r.HasData());
}

TEST(BoxApi, PreviewValidation) {
  struct Case {
    const char* label;
    std::string body;
    int status;
    std::string message;
  };
  // Starts from a body that is valid on its own and sets one key, so the error can come only from
  // that value.
  auto with = [](std::string key, std::string value) {
    json::object o{{"name", kName}, {"lines", "M3×10 5颗"}};
    o[key] = value;
    return json::serialize(o);
  };
  // 2026-02-30 has the right form but is not a day, and 2026-2-3 is a day but lacks the zeros. In
  // the case of differing prices the list says 12.5 and the field 12. M4 fails for want of a
  // length and a count, and the message gives its position, counted from 1.
  const Case cases[] = {
      {"no_name", with("name", " \u3000"), 400, "请求参数校验不通过：请填写品名并检查日期"},
      {"bad_date", with("purchase_date", "2026-02-30"), 400,
       "请求参数校验不通过：请填写品名并检查日期"},
      {"loose_date", with("purchase_date", "2026-2-3"), 400,
       "请求参数校验不通过：请填写品名并检查日期"},
      {"price_decimals", with("total_price", "12.345"), 400,
       "请求参数校验不通过：整盒实付最多两位小数"},
      {"empty_list", with("lines", ""), 400, "请求参数校验不通过：请填写有效清单"},
      {"price_line_differs", Input("M3×10 5颗，整盒12.5元", "12"), 400,
       "请求参数校验不通过：整盒金额与清单不符"},
      {"bad_item", Input("M3×10 5颗，M4"), 400,
       "请求参数校验不通过：第 2 项请使用 M3×10 50颗 格式，品名及材质须一致"},
  };
  for (const auto& c : cases) {
    Env env;
    ApiResult r = env.Post("/boxes/preview", c.body);
    EXPECT_EQ(r.status, c.status) << c.label;
    // The cases share one code, so only the message tells them apart.
    EXPECT_EQ(r.Code(), 40001) << c.label;
    EXPECT_EQ(r.Message(), c.message) << c.label;
  }
}

TEST(BoxApi, CountLimitOfMatchedItem) {
  Env env;
  // One below 9007199254740991, which is 2^53 - 1, the largest count allowed. JavaScript numbers
  // are exact up to there. Adding 2 exceeds it and adding 1 reaches it exactly.
  env.Item(9007199254740990);
  ApiResult r = env.Post("/boxes/preview", Input("M3×10 2颗"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Message(), "请求参数校验不通过：库存超限");
  ApiResult fits = env.Post("/boxes/preview", Input("M3×10 1颗"));
  EXPECT_EQ(fits.status, 200) << fits.body;
}

TEST(BoxApi, ChangedPlansAreRefused) {
  struct Case {
    const char* label;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*edit)(json::object& plan);
  };
  const Case cases[] = {
      {"row_quantity",
       [](json::object& p) {
         auto& row = p["rows"].as_array()[0].as_object();
         // The row says 51 instead of 50, while its after value and the total stay as they were.
         row["quantity"] = row["quantity"].as_int64() + 1;
       }},
      {"row_item", [](json::object& p) { p["rows"].as_array()[1].as_object()["item_id"] = 1; }},
      {"name", [](json::object& p) { p["input"].as_object()["name"] = "沉头螺丝"; }},
      {"request_id",
       [](json::object& p) {
         std::string id(p["request_id"].as_string());
         // Swapping between A and B guarantees a real change whatever the random first letter was.
         // Length and alphabet stay valid, so only the revision can expose it.
         id[0] = id[0] == 'A' ? 'B' : 'A';
         p["request_id"] = id;
       }},
      {"total", [](json::object& p) { p["total_qty"] = 1; }},
      {"cents", [](json::object& p) { p["total_cents"] = 100; }},
      {"revision", [](json::object& p) { p["revision"] = std::string(64, '0'); }},
      {"lines_changed_consistently",
       [](json::object& p) { p["input"].as_object()["lines"] = "M3×10 50颗，M3×16 50颗"; }},
  };
  for (const auto& c : cases) {
    Env env;
    int64_t id = env.Item(20);
    ApiResult preview = PreviewOK(env, Input("M3×10 50颗，M3×12 50颗"));
    // A copy, so the edit leaves the preview result alone.
    json::object plan = preview.Data().as_object();
    c.edit(plan);
    // Taken after the preview and before the commit, so the comparison below covers the commit
    // alone.
    json::value before = env.Snapshot();
    ApiResult r = env.Post("/boxes/commit", json::serialize(plan));
    // The edited plans are still well formed, hence 409 for a plan that does not hold and not 400
    // for a bad request.
    EXPECT_EQ(r.status, 409) << c.label << r.body;
    EXPECT_EQ(r.Code(), 40901) << c.label;
    EXPECT_EQ(r.Message(), kConflict) << c.label;
    EXPECT_EQ(env.Snapshot(), before) << c.label;
    EXPECT_EQ(FindItem(before, id)->at("quantity").as_int64(), 20);
  }
}

TEST(BoxApi, StaleStockNeedsAFreshPreview) {
  Env env;
  int64_t id = env.Item(20);
  ApiResult preview = PreviewOK(env, Input("M3×10 50颗"));
  // Raises the stock from 20 to 21, so the before value of 20 in the plan is no longer true.
  ApiResult adjust =
      env.Post("/" + std::to_string(id) + "/adjust-stock", R"({"mode":"delta","delta":1})");
  ASSERT_EQ(adjust.status, 200) << adjust.body;
  ApiResult stale = env.Post("/boxes/commit", json::serialize(preview.Data()));
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.Message(), kConflict);
  // 21 shows that the stale plan was not booked, neither as 70 nor as 71.
  EXPECT_EQ(FindItem(env.Snapshot(), id)->at("quantity").as_int64(), 21);

  // A new item that would now match changes the plan too.
  ApiResult fresh = PreviewOK(env, Input("M3×10 50颗，M3×12 5颗"));
  // With a quantity of 0 the counts in the plan would stay the same, 0 before and 5 after. Only
  // the item id changes from 0 to that of the new item, and that alone must cause the refusal.
  env.Item(0, "M3×12");
  EXPECT_EQ(env.Post("/boxes/commit", json::serialize(fresh.Data())).status, 409);

  ApiResult again = PreviewOK(env, Input("M3×10 50颗，M3×12 5颗"));
  ApiResult ok = env.Post("/boxes/commit", json::serialize(again.Data()));
  ASSERT_EQ(ok.status, 200) << ok.body;
  // The new plan starts from the adjusted stock: 21 + 50 = 71.
  EXPECT_EQ(FindItem(ok.Data().at("snapshot"), id)->at("quantity").as_int64(), 71);
  // The box ended the undo window of the adjustment.
  const auto& events = ok.Data().at("snapshot").at("stock_events").as_array();
  // The one event is the adjustment; the box adds none of its own.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].at("can_undo").as_bool());
}

TEST(BoxApi, PricedAndUnpricedReceipts) {
  Env env;
  // The shorthand stands for two sizes, M3×6 and M3×8, with 50 each. The price of 29.90 becomes
  // 2990 cents.
  ApiResult priced = PreviewOK(env, Input("M3×6、8 各 50 颗", "29.90"));
  EXPECT_EQ(priced.Data().at("total_cents").as_int64(), 2990);
  ASSERT_EQ(env.Post("/boxes/commit", json::serialize(priced.Data())).status, 200);
  // Here the price comes from the list itself, and 12.5 gives 1250 cents. This plan is never
  // committed, so it must not show up in the snapshot below.
  ApiResult from_line = PreviewOK(env, Input("M4×10 5颗，整盒12.5元"));
  EXPECT_EQ(from_line.Data().at("total_cents").as_int64(), 1250);
  ApiResult plain = PreviewOK(env, Input("M5×10 5颗"));
  ApiResult last = env.Post("/boxes/commit", json::serialize(plain.Data()));
  ASSERT_EQ(last.status, 200) << last.body;

  const json::value& snap = last.Data().at("snapshot");
  ASSERT_EQ(snap.at("boxes").as_array().size(), 1u);
  EXPECT_EQ(snap.at("boxes").as_array()[0].at("total_cents").as_int64(), 2990);
  ASSERT_EQ(snap.at("stock_boxes").as_array().size(), 1u);
  EXPECT_TRUE(snap.at("stock_boxes").as_array()[0].at("total_cents").is_null());
  EXPECT_TRUE(snap.at("batches").as_array().empty());
  EXPECT_TRUE(snap.at("stock_events").as_array().empty());
  // Two items from the priced box and one from the plain box. M4×10 was only previewed.
  EXPECT_EQ(snap.at("items").as_array().size(), 3u);
}

TEST(BoxApi, ReceiptOutlivesItsItems) {
  Env env;
  ApiResult preview = PreviewOK(env, Input("M3×10 50颗"));
  ApiResult commit = env.Post("/boxes/commit", json::serialize(preview.Data()));
  ASSERT_EQ(commit.status, 200);
  // A copy to compare with after the deletion.
  json::value boxes = commit.Data().at("snapshot").at("stock_boxes");
  int64_t created = boxes.as_array()[0].at("rows").as_array()[0].at("item_id").as_int64();
  ApiResult del = env.Post("/batch-delete", "{\"item_ids\":[" + std::to_string(created) + "]}");
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_TRUE(del.Data().at("items").as_array().empty());
  // The receipt still names the id of the deleted item, so a reader of receipts must not expect to
  // find that item in the snapshot.
  EXPECT_EQ(del.Data().at("stock_boxes"), boxes);
}

// Plans built by hand with a correct revision: the request id length alone decides.
TEST(BoxApi, RequestIDLength) {
  struct Case {
    size_t length;
    int status;
  };
  // The limits are 16 and 80, both included, and each is tested together with its neighbour
  // outside.
  for (const auto& c : {Case{15, 409}, Case{16, 200}, Case{80, 200}, Case{81, 409}}) {
    Env env;
    ApiResult preview = PreviewOK(env, Input("M3×10 50颗"));
    accessory::BoxPlan plan;
    ASSERT_TRUE(accessory::readBox(json::serialize(preview.Data()), plan));
    plan.request_id = std::string(c.length, 'Q');
    // The revision covers the request id, so it has to be computed after the id is set. Otherwise
    // every case would be refused for its revision and the length would not be tested.
    plan.revision = accessory::revision(plan);
    ApiResult r = env.Post("/boxes/commit", core::ToJson(plan));
    EXPECT_EQ(r.status, c.status) << c.length << " " << r.body;
    if (c.status == 409) {
      EXPECT_EQ(r.Message(), kConflict);
    }
    // A refused plan leaves no receipt behind.
    EXPECT_EQ(env.Snapshot().at("stock_boxes").as_array().size(), c.status == 200 ? 1u : 0u);
  }
}

TEST(BoxApi, StrictReader) {
  Env env;
  ApiResult preview = PreviewOK(env, Input("M3×10 50颗"));
  const json::object plan = preview.Data().as_object();
  // Each call edits its own copy of the plan, so the changes do not add up from case to case.
  auto commit_with = [&](void (*edit)(json::object&)) {
    json::object p = plan;
    edit(p);
    return json::serialize(p);
  };
  // Pads with spaces after the JSON, which leaves the content valid. The size must not be below
  // that of the body, because the unsigned subtraction would wrap around.
  auto padded = [](size_t size) {
    std::string b = Input("M3×10 50颗");
    return b + std::string(size - b.size(), ' ');
  };
  struct Case {
    const char* label;
    const char* path;
    std::string body;
  };
  // The commit cases alter one thing in a valid plan, at the top level, in the input or in a row.
  // The value 50.0 equals the right total but is written as a floating-point number, which the
  // reader does not take for a count. The size 262145 is one byte over 256 KiB.
  const Case cases[] = {
      {"commit_extra_key", "/boxes/commit", commit_with([](json::object& p) { p["note"] = "x"; })},
      {"commit_input_extra_key", "/boxes/commit",
       commit_with([](json::object& p) { p["input"].as_object()["note"] = "x"; })},
      {"commit_row_extra_key", "/boxes/commit",
       commit_with([](json::object& p) { p["rows"].as_array()[0].as_object()["note"] = 1; })},
      {"commit_numeric_price", "/boxes/commit",
       commit_with([](json::object& p) { p["input"].as_object()["total_price"] = 29.9; })},
      {"commit_fractional_count", "/boxes/commit",
       commit_with([](json::object& p) { p["total_qty"] = 50.0; })},
      {"preview_numeric_price", "/boxes/preview",
       R"({"name":"螺丝","lines":"M3×10 1颗","total_price":29.9})"},
      {"preview_extra_key", "/boxes/preview", R"({"name":"螺丝","lines":"M3×10 1颗","note":""})"},
      {"trailing_data", "/boxes/preview", R"({"name":"螺丝","lines":"M3×10 1颗"} {})"},
      {"not_json", "/boxes/preview", "name=螺丝"},
      {"empty", "/boxes/preview", ""},
      {"array", "/boxes/preview", "[]"},
      {"too_large", "/boxes/preview", padded(262145)},
  };
  // One server serves all cases, since a rejected body writes nothing. The check after the loop
  // confirms this for the items.
  for (const auto& c : cases) {
    ApiResult r = env.Post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.label << r.body;
    EXPECT_EQ(r.Code(), 40001) << c.label;
    EXPECT_EQ(r.Message(), kBadBox) << c.label;
  }
  EXPECT_TRUE(env.Snapshot().at("items").as_array().empty());
  // The limit itself is accepted, and trailing white space is fine.
  EXPECT_EQ(env.Post("/boxes/preview", padded(262144)).status, 200);
}

TEST(BoxApi, ConcurrentCommitsBookOnce) {
  Env env;
  int64_t id = env.Item(20);
  ApiResult preview = PreviewOK(env, Input("M3×10 50颗，M3×12 50颗"));
  const std::string body = json::serialize(preview.Data());
  constexpr int kClients = 6;
  // Sized in advance, so each thread writes only its own element and the vector never moves.
  std::vector<ApiResult> results(kClients);
  // A starting gate: each thread counts itself in and spins until all six have arrived, so that
  // the commits overlap as much as possible.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value, because the loop variable changes while the threads run.
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kClients) std::this_thread::yield();
      results[i] = env.Post("/boxes/commit", body);
    });
  }
  // The results may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    // The clients that come second get the stored receipt with 200, not a conflict, though the
    // stock no longer fits the plan.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Data().at("receipt"), results[0].Data().at("receipt"));
  }
  json::value snap = env.Snapshot();
  EXPECT_EQ(snap.at("stock_boxes").as_array().size(), 1u);
  // Booked once, 20 + 50 = 70. Six bookings would give 320.
  EXPECT_EQ(FindItem(snap, id)->at("quantity").as_int64(), 70);
  // The existing item and one new M3×12, not one for each client.
  EXPECT_EQ(snap.at("items").as_array().size(), 2u);
}

}  // namespace
}  // namespace norrin
