// The filament routes end to end through the real main router on a migrated temporary database:
// every operation's outcomes, the stock rules (first in first out, open spool first, batch
// deplete), the dictionary rules, roll-back on failure and concurrent spool opening.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "core/strings.h"
#include "http/envelope.h"
#include "support/api.h"
#include "support/decode.h"
#include "support/domain_stack.h"

namespace norrin {
namespace {

namespace json = boost::json;

// Sends requests in process to a router built over a temporary DomainStack and checks the JSON
// answers, the stored counts and the error messages. Most requests go through FilamentApi::Do,
// which also checks the spool counts of every snapshot answered with 200; CreateSpec, AddBatch and
// the snapshot helpers are built on it. Sql goes around the routes to the same database, to set
// old timestamps, make writes fail or change data behind the snapshot route. The racing threads
// call the router directly through testing::Call and share just atomics, latches and result slots
// of their own.
constexpr std::string_view kValidation = "请求参数校验不通过";
constexpr std::string_view kBadID = "无效的 ID 参数";

// How the spools of one batch are spread over sealed, open and used up. The three add up to the
// batch's quantity, so {1, 2, 3} belongs to a quantity of 6.
struct Counts {
  int64_t unopened, opened, depleted;
  bool operator==(const Counts&) const = default;
};

// Lets a failed comparison print the counts as "(1,2,3)" and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "(" << c.unopened << "," << c.opened << "," << c.depleted << ")";
}

// Throws when a count is missing or is not a signed integer, so a changed answer format ends the
// test rather than reading as zero.
Counts CountsOf(const json::object& batch) {
  return {batch.at("unopened_count").as_int64(), batch.at("opened_count").as_int64(),
          batch.at("depleted_count").as_int64()};
}

// A valid body that tests copy and then edit. It leaves out price, status, packaging and weight so
// that their defaults show, and its date, 2025-01-05, is the key under which later lookups find
// the first batch.
json::object BaseCreate() {
  return {{"brand", "R3D"},         {"material", "PLA"},
          {"series", "PLA Basic"},  {"color_name", "红"},
          {"color_hex", "#ff0000"}, {"color_family", "红色"},
          {"quantity", 3},          {"purchase_date", "2025-01-05"}};
}

// gtest constructs a new fixture for every test, so no test sees the specs or batches of another,
// and row ids start over.
class FilamentApi : public ::testing::Test {
 protected:
  // Calls /api/v1 + path; every successful answer must hold a snapshot whose counts add up.
  testing::ApiResult Do(std::string method, const std::string& path, std::string body = "",
                        http::Headers headers = {}) {
    auto r = testing::Call(*router_, std::move(method), "/api/v1" + path, std::move(body),
                           std::move(headers));
    // Holds for every route called through here, so a test that looks at one field still fails
    // when any batch in the answer has counts that do not match.
    if (r.status == 200) {
      const json::value& data = r.Data();
      // Some answers, such as that of POST /specs, put the snapshot beside a new id; others have
      // the snapshot itself as data.
      const json::value& snap = data.as_object().contains("snapshot") ? data.at("snapshot") : data;
      for (const auto& b : snap.at("batches").as_array()) {
        const auto& o = b.as_object();
        Counts c = CountsOf(o);
        EXPECT_GE(c.unopened, 0);
        EXPECT_GE(c.opened, 0);
        EXPECT_GE(c.depleted, 0);
        // The stored quantity must equal the sum: counts of 1, 2 and 3 need a quantity of 6.
        EXPECT_EQ(c.unopened + c.opened + c.depleted, o.at("quantity").as_int64()) << b;
      }
    } else {
      // Covers 304 as well as errors: neither may carry data.
      EXPECT_FALSE(r.HasData()) << r.body;
    }
    return r;
  }
  // Chosen when the body is a json::object. Text goes to the overload above, which is how tests
  // send broken JSON.
  testing::ApiResult Do(std::string method, const std::string& path, const json::object& body) {
    return Do(std::move(method), path, json::serialize(body));
  }

  // Returns a value, so a caller that keeps references into the snapshot has to keep the result in
  // a variable of its own.
  json::value Snapshot() {
    auto r = Do("GET", "/spoolery/snapshot");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Data();
  }

  // Gives 0 when the create was refused. The routes refuse 0 as an id, so later calls with it fail
  // too and do not touch another spec.
  int64_t CreateSpec(json::object body = BaseCreate()) {
    auto r = Do("POST", "/specs", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.Data().at("created_spec_id").as_int64() : 0;
  }

  // Passes the date on unchanged, so "" creates a batch with an empty date. All spools of the
  // batch start in the one state given by status.
  void AddBatch(int64_t spec_id, std::string date, int64_t quantity,
                std::string status = "unopened") {
    json::object body{{"spec_id", spec_id},
                      {"purchase_date", date},
                      {"quantity", quantity},
                      {"initial_status", status}};
    auto r = Do("POST", "/batches", body);
    EXPECT_EQ(r.status, 200) << r.body;
  }

  // Batches of one spec keyed by purchase date (unique within each test).
  std::map<std::string, json::object> BatchesByDate(int64_t spec_id) {
    std::map<std::string, json::object> out;
    // Kept in a variable because the loop below refers into it.
    json::value snap = Snapshot();
    for (const auto& b : snap.at("batches").as_array()) {
      if (b.at("spec_id").as_int64() == spec_id) {
        // Two batches of the spec with one date would share this entry, and the later one in
        // snapshot order would replace the earlier.
        out[std::string(b.at("purchase_date").as_string())] = b.as_object();
      }
    }
    return out;
  }

  // Reduces each batch to its counts, so a test can compare the whole stock of a spec with one
  // expected map, including that no other batch appeared.
  std::map<std::string, Counts> CountsByDate(int64_t spec_id) {
    std::map<std::string, Counts> out;
    for (const auto& [date, b] : BatchesByDate(spec_id)) out[date] = CountsOf(b);
    return out;
  }

  void Sql(const std::string& sql) {
    auto r = db_->Exec(core::Context::Background(), sql);
    // A fatal failure leaves this helper only; the calling test goes on with its next statement.
    ASSERT_TRUE(r) << r.error().message();
  }

  // Must stay the first member: the initialisers of db_ and router_ read it, and as members are
  // destroyed in reverse order it also outlives the router that points into it.
  testing::DomainStack stack_;
  db::Database* db_ = stack_.db.get();
  std::unique_ptr<http::Router> router_ = testing::TestRouter({.spoolery = &stack_.spoolery});
};

TEST_F(FilamentApi, EmptyStoreGivesThreeEmptyArrays) {
  // A migrated database already holds default options, which would otherwise fill the third array.
  Sql("DELETE FROM custom_options");
  auto r = Do("GET", "/spoolery/snapshot");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  // Compares the whole text, so it also fixes the key order and that an empty list is written as
  // [] and not as null or left out.
  EXPECT_EQ(r.body, R"({"code":0,"message":"ok","data":{"specs":[],"batches":[],"options":[]}})");
}

TEST_F(FilamentApi, SnapshotOrderAndOptionalKeys) {
  // Each spec brings its own batch dated 2025-01-05, so that date occurs twice and the order by id
  // among equal dates is put to the test.
  int64_t first = CreateSpec();
  int64_t second = CreateSpec();
  AddBatch(first, "2025-03-01", 1);
  AddBatch(first, "", 1);
  AddBatch(second, "2025-03-01", 1);
  json::object priced{{"spec_id", first}, {"quantity", 1}, {"unit_price", 0}};
  ASSERT_EQ(Do("POST", "/batches", priced).status, 200);

  json::value snap = Snapshot();
  const auto& specs = snap.at("specs").as_array();
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].at("id").as_int64(), second);  // newest first
  EXPECT_EQ(specs[1].at("id").as_int64(), first);

  // Dates descending, equal dates by id descending, empty dates last.
  std::vector<std::pair<std::string, int64_t>> order;
  for (const auto& b : snap.at("batches").as_array()) {
    order.emplace_back(b.at("purchase_date").as_string(), b.at("id").as_int64());
  }
  // Two batches from CreateSpec, three from AddBatch and the priced one.
  ASSERT_EQ(order.size(), 6u);
  for (size_t i = 1; i < order.size(); ++i) {
    const auto& [pd, pid] = order[i - 1];
    const auto& [d, id] = order[i];
    // After an empty date only another empty date with a smaller id may follow. After a real date
    // comes an empty one, an earlier one, or the same one with a smaller id: 2025-03-01 with id 5
    // before id 3 passes, the reverse fails.
    bool ok = pd.empty() ? d.empty() && pid > id : (d.empty() || pd > d || (pd == d && pid > id));
    EXPECT_TRUE(ok) << pd << "#" << pid << " before " << d << "#" << id;
  }
  // No price is null; a price of 0 is the number 0 (the priced batch is the newest).
  int64_t priced_id = 0;
  for (const auto& [d, id] : order) priced_id = std::max(priced_id, id);
  for (const auto& b : snap.at("batches").as_array()) {
    if (b.at("id").as_int64() == priced_id) {
      // The type is checked before the value, because to_number would throw on null and hide which
      // batch was wrong.
      EXPECT_TRUE(b.at("unit_price").is_number()) << b;
      EXPECT_EQ(b.at("unit_price").to_number<double>(), 0.0);
    } else {
      EXPECT_TRUE(b.at("unit_price").is_null()) << b;
    }
  }

  // Options by sort_order then id; parent_material only where it is set.
  int64_t prev_order = INT64_MIN, prev_id = 0;
  for (const auto& o : snap.at("options").as_array()) {
    int64_t so = o.at("sort_order").as_int64(), id = o.at("id").as_int64();
    // The starting value INT64_MIN lets the first option pass with any sort_order. From then on
    // the pair of sort_order and id has to grow strictly.
    EXPECT_TRUE(so > prev_order || (so == prev_order && id > prev_id)) << o;
    prev_order = so;
    prev_id = id;
    bool is_series = o.at("category").as_string() == "series";
    // Compares for equality, so it fails both for a series without its parent and for another
    // category that carries the key.
    EXPECT_EQ(o.as_object().contains("parent_material"), is_series) << o;
  }
}

TEST_F(FilamentApi, CreateSpecWithBatch) {
  // Each case edits a copy of BaseCreate. A case without check is one that must be refused and
  // must leave no spec behind.
  struct Case {
    std::string name;
    std::function<void(json::object&)> edit;
    int status;
    std::string message;
    // For successes: checks on the stored spec and its batch.
    std::function<void(const json::object& spec, const json::object& batch)> check;
  } cases[] = {
      {"stored as normalised",
       [](json::object& b) {
         b["brand"] = "  R3D ";
         b["color_hex"] = "  #a1b2c3 ";
         b["color_family"] = " 绿色 ";
         b["official_code"] = " A01 ";
         b["spec_notes"] = " sn ";
         b["batch_notes"] = " bn ";
         b["channel"] = " 京东 ";
       },
       200, "ok",
       [](const json::object& s, const json::object& b) {
         EXPECT_EQ(s.at("brand"), "R3D");
         EXPECT_EQ(s.at("color_hex"), "#A1B2C3");
         EXPECT_EQ(s.at("color_family"), "绿色");
         EXPECT_EQ(s.at("official_code"), "A01");
         EXPECT_EQ(s.at("color_appearance"), "solid");
         EXPECT_EQ(s.at("nominal_weight_g"), 1000);
         // Notes and channel come back with their blanks, unlike brand, colour, family and code,
         // which are trimmed.
         EXPECT_EQ(s.at("notes"), " sn ");
         EXPECT_EQ(b.at("notes"), " bn ");
         EXPECT_EQ(b.at("channel"), " 京东 ");
         EXPECT_EQ(b.at("purchase_date"), "2025-01-05");
         // Nothing was sent for currency, packaging, appearance or weight, so these values are the
         // defaults of a create.
         EXPECT_EQ(b.at("currency"), "CNY");
         EXPECT_EQ(b.at("packaging"), "带盘装");
         EXPECT_TRUE(b.at("unit_price").is_null());
         EXPECT_EQ(CountsOf(b), (Counts{3, 0, 0}));
         // The length of a UTC time to the second, such as 2000-01-01T00:00:00Z.
         EXPECT_EQ(s.at("created_at").as_string().size(), 20u);
       }},
      {"opened status", [](json::object& b) { b["initial_status"] = "opened"; }, 200, "ok",
       [](const json::object&, const json::object& b) {
         EXPECT_EQ(CountsOf(b), (Counts{0, 3, 0}));
       }},
      {"status in capitals", [](json::object& b) { b["initial_status"] = "OPENED"; }, 200, "ok",
       [](const json::object&, const json::object& b) {
         // The status is matched with its case: "OPENED" is not "opened", and the spools are
         // stored as sealed instead of the request being refused.
         EXPECT_EQ(CountsOf(b), (Counts{3, 0, 0}));
       }},
      {"silk capital with clear family",
       [](json::object& b) {
         b["color_appearance"] = "Silk";
         b["color_family"] = "半透明";
       },
       200, "ok",
       [](const json::object& s, const json::object&) {
         // "Silk" with a capital is not a known appearance, so the appearance is derived from the
         // colour family, and 半透明 gives transparent.
         EXPECT_EQ(s.at("color_appearance"), "transparent");
       }},
      {"silk capital with green family",
       [](json::object& b) {
         b["color_appearance"] = "Silk";
         b["color_family"] = "绿色";
       },
       200, "ok",
       [](const json::object& s, const json::object&) {
         // The same unknown appearance with a family that is not see-through falls back to solid.
         EXPECT_EQ(s.at("color_appearance"), "solid");
       }},
      {"silk kept", [](json::object& b) { b["color_appearance"] = "silk"; }, 200, "ok",
       [](const json::object& s, const json::object&) {
         EXPECT_EQ(s.at("color_appearance"), "silk");
       }},
      {"negative weight", [](json::object& b) { b["nominal_weight_g"] = -5; }, 200, "ok",
       [](const json::object& s, const json::object&) {
         // A weight that is not positive is replaced by the default of 1000, not refused;
         // UpdateSpec below shows the same for 0.
         EXPECT_EQ(s.at("nominal_weight_g"), 1000);
       }},
      {"weight kept", [](json::object& b) { b["nominal_weight_g"] = 750; }, 200, "ok",
       [](const json::object& s, const json::object&) {
         EXPECT_EQ(s.at("nominal_weight_g"), 750);
       }},
      {"blank packaging", [](json::object& b) { b["packaging"] = "   "; }, 200, "ok",
       [](const json::object&, const json::object& b) { EXPECT_EQ(b.at("packaging"), "带盘装"); }},
      {"packaging as sent", [](json::object& b) { b["packaging"] = " 散装 "; }, 200, "ok",
       [](const json::object&, const json::object& b) { EXPECT_EQ(b.at("packaging"), " 散装 "); }},
      {"price zero", [](json::object& b) { b["unit_price"] = 0; }, 200, "ok",
       [](const json::object&, const json::object& b) {
         // A price of 0 is a price and has to stay apart from no price, which is null.
         EXPECT_TRUE(b.at("unit_price").is_number());
         EXPECT_EQ(b.at("unit_price").to_number<double>(), 0.0);
       }},
      {"price", [](json::object& b) { b["unit_price"] = 59.9; }, 200, "ok",
       [](const json::object&, const json::object& b) { EXPECT_EQ(b.at("unit_price"), 59.9); }},
      {"hex without #", [](json::object& b) { b["color_hex"] = "a1b2c3"; }, 400,
       std::string(kValidation), nullptr},
      {"short hex", [](json::object& b) { b["color_hex"] = "#abc"; }, 400, std::string(kValidation),
       nullptr},
      {"blank brand", [](json::object& b) { b["brand"] = " \t"; }, 400, std::string(kValidation),
       nullptr},
      {"no brand", [](json::object& b) { b.erase("brand"); }, 400, "请求体参数格式错误", nullptr},
      {"no family", [](json::object& b) { b.erase("color_family"); }, 400, "请求体参数格式错误",
       nullptr},
      {"quantity zero", [](json::object& b) { b["quantity"] = 0; }, 400, "请求体参数格式错误",
       nullptr},
      {"quantity fraction", [](json::object& b) { b["quantity"] = 1.5; }, 400, "请求体参数格式错误",
       nullptr},
      {"price as text", [](json::object& b) { b["unit_price"] = "9.9"; }, 400, "请求体参数格式错误",
       nullptr},
  };
  // The refused cases carry two messages. kValidation is for a body that was read but holds a bad
  // value, like a hex without # or a blank brand; the other is for a missing field, a wrong type
  // or a quantity of 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::object body = BaseCreate();
    c.edit(body);
    // Specs pile up from case to case in one database, so each case compares with the count just
    // before it.
    size_t specs_before = Snapshot().at("specs").as_array().size();
    auto r = Do("POST", "/specs", body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.Message(), c.message);
    // The envelope has a code of its own beside the HTTP status: 0 for success, 40001 for the 400
    // answers here.
    EXPECT_EQ(r.Code(), c.status == 200 ? 0 : 40001);
    json::value now = Snapshot();
    const auto& specs = now.at("specs").as_array();
    if (!c.check) {
      EXPECT_EQ(specs.size(), specs_before);  // nothing written
      continue;
    }
    ASSERT_EQ(specs.size(), specs_before + 1);
    const json::value& snap = r.Data().at("snapshot");
    int64_t id = r.Data().at("created_spec_id").as_int64();
    // Specs are listed newest first, so the one just created must be at index 0.
    EXPECT_EQ(snap.at("specs").at(0).at("id").as_int64(), id);
    const json::object* batch = nullptr;
    for (const auto& b : snap.at("batches").as_array()) {
      if (b.at("spec_id").as_int64() == id) batch = &b.as_object();
    }
    // The batch is written by the same call as its spec; without one there is nothing to hand to
    // check.
    ASSERT_NE(batch, nullptr);
    c.check(snap.at("specs").at(0).as_object(), *batch);
  }
}

// Seven routes each get five bad bodies, 35 requests in all. A real spec and batch are created
// first so that the two PUT paths name existing records and the 400 can come from the body alone.
TEST_F(FilamentApi, MalformedBodiesAreRefusedOnEveryBodyRoute) {
  int64_t spec = CreateSpec();
  int64_t batch = Snapshot().at("batches").at(0).at("id").as_int64();
  struct Route {
    std::string method, path, message;
  } routes[] = {
      {"POST", "/specs", "请求体参数格式错误"},
      {"PUT", "/specs/" + std::to_string(spec), "规格信息参数格式错误"},
      {"POST", "/specs/batch-deplete", "请提供至少一个有效规格 ID"},
      {"POST", "/specs/batch-delete", "请提供至少一个有效规格 ID"},
      {"POST", "/batches", "采购批次参数格式错误"},
      {"PUT", "/batches/" + std::to_string(batch), "批次更新参数格式错误"},
      {"POST", "/options", "字典选项参数不完整"},
  };
  // An object nested beyond the parser's depth limit, with an unknown key at the top.
  std::string too_deep;
  // A hundred opened objects, a 1 in the middle and as many closing braces: well-formed JSON, so
  // bad syntax is not the reason for refusing it.
  for (int i = 0; i < 100; ++i) too_deep += R"({"x":)";
  too_deep += "1" + std::string(100, '}');
  std::string before = json::serialize(Snapshot());
  for (const auto& rt : routes) {
    // The last body is one object that suits every route: each finds a field of its own with a
    // wrong type or a negative number, such as spec_ids as text or opened_count of -1.
    for (std::string body : {std::string(), std::string("{"), std::string("[1]"), too_deep,
                             std::string(R"({"spec_ids":"x","brand":1,"opened_count":-1,
        "category":2,"quantity":"3"})")}) {
      auto r = Do(rt.method, rt.path, body);
      EXPECT_EQ(r.status, 400) << rt.path << " " << body;
      EXPECT_EQ(r.Code(), 40001);
      EXPECT_EQ(r.Message(), rt.message) << rt.path << " " << body;
    }
  }
  // Compares the whole snapshot as text, so a change to any spec, batch or option by one of the
  // refused requests would show.
  EXPECT_EQ(json::serialize(Snapshot()), before);
}

TEST_F(FilamentApi, BadPathIDsComeBeforeTheBody) {
  // 9223372036854775808 is one more than the largest int64, so it has to fail on range and not
  // wrap to a negative id.
  const char* bad_ids[] = {"0", "-3", "abc", "9223372036854775808", "1.5"};
  struct Route {
    std::string method, prefix, suffix;
  } routes[] = {
      {"PUT", "/specs/", ""},
      {"POST", "/specs/", "/open-spool"},
      {"POST", "/specs/", "/deplete-spool"},
      {"PUT", "/batches/", ""},
      {"DELETE", "/batches/", ""},
      {"DELETE", "/options/", ""},
  };
  for (const auto& rt : routes) {
    for (const char* id : bad_ids) {
      // The body "{" is broken on purpose: getting the ID message and not the body's message shows
      // that the path is checked first.
      auto r = Do(rt.method, rt.prefix + id + rt.suffix, "{");
      EXPECT_EQ(r.status, 400) << rt.prefix << id;
      EXPECT_EQ(r.Message(), kBadID) << rt.prefix << id;
    }
  }
  // A leading sign and zeros still read as the number.
  int64_t spec = CreateSpec();
  // The path below names the spec as +001, so the test depends on the first id in a new database
  // being 1.
  ASSERT_EQ(spec, 1);
  EXPECT_EQ(Do("POST", "/specs/+001/open-spool").status, 200);
}

TEST_F(FilamentApi, UpdateSpec) {
  int64_t id = CreateSpec();
  // Moves both times far into the past. Without this, a create and an update within one second
  // would have equal stamps and the check on updated_at could not tell them apart.
  Sql("UPDATE filament_specs SET created_at = '2000-01-01T00:00:00Z', "
      "updated_at = '2000-01-01T00:00:00Z'");
  json::object body{{"brand", " Polymaker "}, {"material", "PETG"},     {"color_name", "蓝"},
                    {"color_hex", "#0000ff"}, {"color_family", "透明"}, {"notes", " n "},
                    {"nominal_weight_g", 0}};
  auto r = Do("PUT", "/specs/" + std::to_string(id), body);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& spec = r.Data().at("specs").at(0).as_object();
  EXPECT_EQ(spec.at("brand"), "Polymaker");
  EXPECT_EQ(spec.at("series"), "");  // an absent optional field clears it
  EXPECT_EQ(spec.at("color_hex"), "#0000FF");
  // The body has no color_appearance, so the update derives it from the family 透明, as a create
  // does.
  EXPECT_EQ(spec.at("color_appearance"), "transparent");
  EXPECT_EQ(spec.at("nominal_weight_g"), 1000);
  EXPECT_EQ(spec.at("notes"), " n ");
  EXPECT_EQ(spec.at("created_at"), "2000-01-01T00:00:00Z");
  EXPECT_NE(spec.at("updated_at"), "2000-01-01T00:00:00Z");
  EXPECT_EQ(r.Data().at("batches").as_array().size(), 1u);

  struct Case {
    std::string name, id;
    std::function<void(json::object&)> edit;
    int status;
    std::string message;
  } cases[] = {
      {"unknown id", "999", [](json::object&) {}, 404, "未找到对应耗材规格"},
      {"bad hex", std::to_string(id), [](json::object& b) { b["color_hex"] = "#12345"; }, 400,
       std::string(kValidation)},
      {"blank name", std::to_string(id), [](json::object& b) { b["color_name"] = "　"; }, 400,
       std::string(kValidation)},
      {"no material", std::to_string(id), [](json::object& b) { b.erase("material"); }, 400,
       "规格信息参数格式错误"},
  };
  std::string before = json::serialize(Snapshot());
  // The blank name is a full-width space, so trimming has to know more than the ASCII blanks.
  for (const auto& c : cases) {
    json::object b = body;
    c.edit(b);
    auto res = Do("PUT", "/specs/" + c.id, b);
    // The unknown id is sent with a valid body and gets 404; the other cases name the existing
    // spec and fail on the body.
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.Message(), c.message) << c.name;
  }
  EXPECT_EQ(json::serialize(Snapshot()), before);
}

// Batches are used by date, oldest first, and a batch without sealed spools is passed over.
TEST_F(FilamentApi, OpenSpoolIsFirstInFirstOut) {
  int64_t spec = CreateSpec();  // 2025-01-05, three sealed
  AddBatch(spec, "2025-03-01", 2);
  AddBatch(spec, "", 1);  // an empty date sorts before every date
  AddBatch(spec, "2025-02-01", 1, "opened");

  // Entry i holds the stock after open number i + 1. The empty date gives one spool, January three
  // and March two, six in all; February starts out open and has none to give.
  std::vector<std::map<std::string, Counts>> want = {
      {{"", {0, 1, 0}},
       {"2025-01-05", {3, 0, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {2, 0, 0}}},
      {{"", {0, 1, 0}},
       {"2025-01-05", {2, 1, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {2, 0, 0}}},
      {{"", {0, 1, 0}},
       {"2025-01-05", {1, 2, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {2, 0, 0}}},
      {{"", {0, 1, 0}},
       {"2025-01-05", {0, 3, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {2, 0, 0}}},
      {{"", {0, 1, 0}},
       {"2025-01-05", {0, 3, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {1, 1, 0}}},
      {{"", {0, 1, 0}},
       {"2025-01-05", {0, 3, 0}},
       {"2025-02-01", {0, 1, 0}},
       {"2025-03-01", {0, 2, 0}}},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    auto r = Do("POST", "/specs/" + std::to_string(spec) + "/open-spool");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(CountsByDate(spec), want[i]) << "open #" << i + 1;
  }
  // All sealed spools are gone, so the seventh open is a conflict, although seven open spools are
  // still in stock.
  auto r = Do("POST", "/specs/" + std::to_string(spec) + "/open-spool");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Code(), 40901);
  EXPECT_EQ(r.Message(), "当前规格没有可拆封的未拆封库存");
  EXPECT_EQ(CountsByDate(spec), want.back());
}

TEST_F(FilamentApi, DepleteSpoolTakesAnOpenSpoolFirst) {
  json::object body = BaseCreate();
  body["quantity"] = 2;
  int64_t spec = CreateSpec(body);            // A: 2025-01-05, two sealed
  AddBatch(spec, "2025-03-01", 1, "opened");  // B: one open
  std::string path = "/specs/" + std::to_string(spec) + "/deplete-spool";

  // The stock is two sealed spools and one open. The first call uses up the open one although its
  // batch is newer; the next two take sealed spools, which never count as open in between.
  std::vector<std::map<std::string, Counts>> want = {
      {{"2025-01-05", {2, 0, 0}}, {"2025-03-01", {0, 0, 1}}},  // B's open spool, A untouched
      {{"2025-01-05", {1, 0, 1}}, {"2025-03-01", {0, 0, 1}}},  // then sealed straight to used up
      {{"2025-01-05", {0, 0, 2}}, {"2025-03-01", {0, 0, 1}}},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    auto r = Do("POST", path);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(CountsByDate(spec), want[i]) << "deplete #" << i + 1;
  }
  // Three spools are used up, so the fourth call finds neither an open nor a sealed one.
  auto r = Do("POST", path);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Message(), "当前规格已无在库耗材可消耗");

  // An open spool goes before an older sealed one.
  int64_t other = CreateSpec();  // 2025-01-05, three sealed
  AddBatch(other, "2024-12-01", 1, "opened");
  AddBatch(other, "2024-11-01", 1);
  ASSERT_EQ(Do("POST", "/specs/" + std::to_string(other) + "/deplete-spool").status, 200);
  EXPECT_EQ(CountsByDate(other),
            (std::map<std::string, Counts>{
                {"2024-11-01", {1, 0, 0}}, {"2024-12-01", {0, 0, 1}}, {"2025-01-05", {3, 0, 0}}}));
}

TEST_F(FilamentApi, SpoolOperationsOnUnknownSpecsConflict) {
  for (const char* op : {"open-spool", "deplete-spool"}) {
    auto r = Do("POST", std::string("/specs/424242/") + op);
    // An unknown spec is answered like one without stock, with 409, and not with 404 as PUT /specs
    // does.
    EXPECT_EQ(r.status, 409) << op;
    EXPECT_EQ(r.Code(), 40901) << op;
  }
}

// Three specs show the three outcomes: one partly used is finished off, one already used up is not
// written again, and one not named in the request stays as it was.
TEST_F(FilamentApi, MarkSpecsDepleted) {
  json::object body = BaseCreate();
  body["quantity"] = 5;
  int64_t spec = CreateSpec(body);
  int64_t finished = CreateSpec();
  int64_t untouched = CreateSpec();
  auto batches = Snapshot().at("batches").as_array();
  // Searches the copy of the batches taken above. It gives 0 for a spec without a batch, an id
  // that the routes refuse.
  auto batch_of = [&](int64_t s) {
    for (const auto& b : batches) {
      if (b.at("spec_id").as_int64() == s) return b.at("id").as_int64();
    }
    return int64_t{0};
  };
  // 2 + 1 + 2 keeps the quantity at 5. The date is sent again because BatchesByDate looks the
  // batch up by it below.
  json::object counts{{"unopened_count", 2},
                      {"opened_count", 1},
                      {"depleted_count", 2},
                      {"purchase_date", "2025-01-05"}};
  ASSERT_EQ(Do("PUT", "/batches/" + std::to_string(batch_of(spec)), counts).status, 200);
  // Counts left out read as 0, so this turns all three spools into used up ones.
  json::object done{{"depleted_count", 3}, {"purchase_date", "2025-01-05"}};
  ASSERT_EQ(Do("PUT", "/batches/" + std::to_string(batch_of(finished)), done).status, 200);
  // With every stamp set to the same old time, a changed stamp later tells which batches were
  // written.
  Sql("UPDATE purchase_batches SET updated_at = '2000-01-01T00:00:00Z'");

  // 987654 belongs to no spec. An unknown id in the list must not fail the call or keep the others
  // from being changed.
  json::object ids{{"spec_ids", json::array{spec, finished, 987654}}};
  auto r = Do("POST", "/specs/batch-deplete", ids);
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = BatchesByDate(spec).at("2025-01-05");
  EXPECT_EQ(CountsOf(a), (Counts{0, 0, 5}));
  EXPECT_NE(a.at("updated_at"), "2000-01-01T00:00:00Z");
  auto f = BatchesByDate(finished).at("2025-01-05");
  EXPECT_EQ(CountsOf(f), (Counts{0, 0, 3}));
  EXPECT_EQ(f.at("updated_at"), "2000-01-01T00:00:00Z");  // already used up: left alone
  auto u = BatchesByDate(untouched).at("2025-01-05");
  EXPECT_EQ(CountsOf(u), (Counts{3, 0, 0}));
  EXPECT_EQ(u.at("updated_at"), "2000-01-01T00:00:00Z");

  // An empty list, a missing one and a fraction as id all get the same message.
  for (const char* bad : {R"({"spec_ids":[]})", "{}", R"({"spec_ids":[1.5]})"}) {
    auto res = Do("POST", "/specs/batch-deplete", bad);
    EXPECT_EQ(res.status, 400) << bad;
    EXPECT_EQ(res.Message(), "请提供至少一个有效规格 ID") << bad;
  }
}

TEST_F(FilamentApi, DeleteSpecsCascadesToBatches) {
  int64_t gone = CreateSpec();
  AddBatch(gone, "2025-02-02", 1);
  int64_t kept = CreateSpec();
  std::string before = json::serialize(Snapshot());
  // Inside a list, 0 and -1 are merely ids without a spec and the call succeeds, whereas the
  // routes with an id in the path answer them with 400.
  auto r = Do("POST", "/specs/batch-delete", json::object{{"spec_ids", json::array{777, -1, 0}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::serialize(r.Data()), before);  // unknown ids change nothing

  r = Do("POST", "/specs/batch-delete", json::object{{"spec_ids", json::array{gone}}});
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& specs = r.Data().at("specs").as_array();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].at("id").as_int64(), kept);
  for (const auto& b : r.Data().at("batches").as_array()) {
    EXPECT_EQ(b.at("spec_id").as_int64(), kept);
  }
  // The kept spec still has its one batch, so the delete took the batches of the named spec and no
  // more.
  EXPECT_EQ(r.Data().at("batches").as_array().size(), 1u);
}

TEST_F(FilamentApi, AddBatch) {
  int64_t spec = CreateSpec();
  struct Case {
    std::string name, body;
    int status;
    std::string message;
    Counts counts;  // of the new batch on success
  } cases[] = {
      {"sealed",
       R"({"spec_id":)" + std::to_string(spec) + R"(,"quantity":2,"purchase_date":"d1"})",
       200,
       "ok",
       {2, 0, 0}},
      {"opened",
       R"({"spec_id":)" + std::to_string(spec) +
           R"(,"quantity":2,"purchase_date":"d2","initial_status":"opened"})",
       200,
       "ok",
       {0, 2, 0}},
      {"unknown spec", R"({"spec_id":5555,"quantity":1})", 404, "未找到对应耗材规格", {}},
      {"spec zero", R"({"spec_id":0,"quantity":1})", 400, "采购批次参数格式错误", {}},
      {"no quantity", R"({"spec_id":1})", 400, "采购批次参数格式错误", {}},
      {"spec beyond int64",
       R"({"spec_id":9223372036854775808,"quantity":1})",
       400,
       "采购批次参数格式错误",
       {}},
  };
  // The dates "d1" and "d2" are stored as sent, since the date is not checked for its form; here
  // they serve as keys to find the new batches.
  for (const auto& c : cases) {
    size_t before = Snapshot().at("batches").as_array().size();
    auto r = Do("POST", "/batches", c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.Message(), c.message) << c.name;
    size_t after = Snapshot().at("batches").as_array().size();
    // A refused request must not leave a batch behind, so the count grows by one for a 200 and
    // otherwise stays.
    EXPECT_EQ(after, before + (c.status == 200 ? 1 : 0)) << c.name;
  }
  auto by_date = BatchesByDate(spec);
  EXPECT_EQ(CountsOf(by_date.at("d1")), (Counts{2, 0, 0}));
  EXPECT_EQ(CountsOf(by_date.at("d2")), (Counts{0, 2, 0}));
  EXPECT_EQ(by_date.at("d1").at("packaging"), "带盘装");
}

TEST_F(FilamentApi, UpdateBatch) {
  json::object create = BaseCreate();
  // Gives the batch a price, so that the null sent below has something to clear.
  create["unit_price"] = 30;
  int64_t spec = CreateSpec(create);
  int64_t batch = Snapshot().at("batches").at(0).at("id").as_int64();
  std::string path = "/batches/" + std::to_string(batch);

  // The first line replaces all three counts. The last holds fields the route has to ignore:
  // spec_id, currency and quantity.
  auto r = Do("PUT", path,
              R"({"unopened_count":1,"opened_count":2,"depleted_count":3,"unit_price":null,
                  "packaging":"  ","purchase_date":"2025-06-01","channel":"淘宝","notes":"x",
                  "spec_id":999,"currency":"USD","quantity":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& b = r.Data().at("batches").at(0).as_object();
  // The quantity comes from the counts, 1 + 2 + 3, and not from the quantity of 1 in the body.
  EXPECT_EQ(b.at("quantity"), 6);
  EXPECT_EQ(CountsOf(b), (Counts{1, 2, 3}));
  EXPECT_TRUE(b.at("unit_price").is_null());  // null clears the price
  EXPECT_EQ(b.at("packaging"), "带盘装");
  EXPECT_EQ(b.at("spec_id"), spec);  // spec and currency cannot change
  EXPECT_EQ(b.at("currency"), "CNY");
  EXPECT_EQ(b.at("channel"), "淘宝");

  // The second case adds up to 2 to the power of 64, beyond int64, so the sum has to be checked
  // for overflow before it can be stored. A negative count is refused earlier, with the message
  // for a malformed body.
  struct Case {
    std::string name, path, body;
    int status;
    std::string message;
  } cases[] = {
      {"all zero", path, R"({"unopened_count":0,"opened_count":0,"depleted_count":0})", 400,
       std::string(kValidation)},
      {"sum beyond int64", path,
       R"({"unopened_count":9223372036854775807,"opened_count":9223372036854775807,
           "depleted_count":2})",
       400, std::string(kValidation)},
      {"negative", path, R"({"opened_count":-1,"depleted_count":2})", 400, "批次更新参数格式错误"},
      {"unknown batch", "/batches/8888", R"({"opened_count":1})", 404, "未找到对应采购批次"},
  };
  std::string before = json::serialize(Snapshot());
  for (const auto& c : cases) {
    auto res = Do("PUT", c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
    EXPECT_EQ(res.Message(), c.message) << c.name;
  }
  EXPECT_EQ(json::serialize(Snapshot()), before);
}

TEST_F(FilamentApi, DeleteBatchKeepsTheSpec) {
  int64_t spec = CreateSpec();
  int64_t batch = Snapshot().at("batches").at(0).at("id").as_int64();
  auto r = Do("DELETE", "/batches/" + std::to_string(batch));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Data().at("batches").as_array().empty());
  EXPECT_EQ(r.Data().at("specs").at(0).at("id").as_int64(), spec);
  // The batch is gone, so repeating the delete gives 404 and not a second success.
  r = Do("DELETE", "/batches/" + std::to_string(batch));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Message(), "未找到对应采购批次");
}

TEST_F(FilamentApi, AddOption) {
  // Returns copies in snapshot order, because the snapshot they come from ends with the call.
  auto options = [&](std::string_view category) {
    std::vector<json::object> out;
    json::value snap = Snapshot();
    for (const auto& o : snap.at("options").as_array()) {
      if (o.at("category").as_string() == category) out.push_back(o.as_object());
    }
    return out;
  };
  // A category without options starts at 100, then steps by 10.
  for (const auto& o : options("channel")) {
    ASSERT_EQ(Do("DELETE", "/options/" + std::to_string(o.at("id").as_int64())).status, 200);
  }
  ASSERT_TRUE(options("channel").empty());
  ASSERT_EQ(Do("POST", "/options", R"({"category":"channel","value":" 闲鱼 "})").status, 200);
  ASSERT_EQ(Do("POST", "/options", R"({"category":"channel","value":"线下"})").status, 200);
  auto channels = options("channel");
  ASSERT_EQ(channels.size(), 2u);
  // The value was sent with blanks around it and is stored trimmed.
  EXPECT_EQ(channels[0].at("value"), "闲鱼");
  EXPECT_EQ(channels[0].at("sort_order"), 100);
  EXPECT_EQ(channels[0].at("source"), "custom");
  EXPECT_EQ(channels[1].at("sort_order"), 110);

  // An existing triple stays as it is; the call still succeeds.
  size_t materials = options("material").size();
  for (int i = 0; i < 2; ++i) {
    auto r = Do("POST", "/options", R"({"category":"material","value":"PLA"})");
    EXPECT_EQ(r.status, 200) << r.body;
  }
  auto mats = options("material");
  EXPECT_EQ(mats.size(), materials);
  for (const auto& m : mats) {
    if (m.at("value") == "PLA") {
      // The value was there as a default. A source still official shows that adding it again did
      // not overwrite the row as custom.
      EXPECT_EQ(m.at("source"), "official");
    }
  }

  // The same series name may exist once per material; the parent is trimmed.
  ASSERT_EQ(
      Do("POST", "/options", R"({"category":"series","value":"Matte X","parent_material":" PLA "})")
          .status,
      200);
  ASSERT_EQ(
      Do("POST", "/options", R"({"category":"series","value":"Matte X","parent_material":"PETG"})")
          .status,
      200);
  std::vector<std::string> parents;
  for (const auto& s : options("series")) {
    if (s.at("value") == "Matte X") parents.emplace_back(s.at("parent_material").as_string());
  }
  EXPECT_EQ(parents, (std::vector<std::string>{"PLA", "PETG"}));

  // The category must match exactly, so " brand" and "Brand" are refused, not repaired. A series
  // needs a parent that is not blank. Leaving a required field out gives a message of its own.
  struct Case {
    std::string body, message;
  } cases[] = {
      {R"({"category":"series","value":"S"})", std::string(kValidation)},
      {R"({"category":"series","value":"S","parent_material":"  "})", std::string(kValidation)},
      {R"({"category":" brand","value":"X"})", std::string(kValidation)},
      {R"({"category":"Brand","value":"X"})", std::string(kValidation)},
      {R"({"category":"color","value":"X"})", std::string(kValidation)},
      {R"({"category":"brand","value":"  "})", std::string(kValidation)},
      {R"({"category":"brand"})", "字典选项参数不完整"},
      {R"({"value":"X"})", "字典选项参数不完整"},
  };
  std::string before = json::serialize(Snapshot());
  for (const auto& c : cases) {
    auto r = Do("POST", "/options", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.Message(), c.message) << c.body;
  }
  EXPECT_EQ(json::serialize(Snapshot()), before);
}

TEST_F(FilamentApi, DeleteOption) {
  json::value snap = Snapshot();
  const auto& first = snap.at("options").at(0);
  int64_t id = first.at("id").as_int64();
  EXPECT_EQ(first.at("source"), "official");  // defaults can be deleted too
  auto r = Do("DELETE", "/options/" + std::to_string(id));
  ASSERT_EQ(r.status, 200) << r.body;
  for (const auto& o : r.Data().at("options").as_array()) EXPECT_NE(o.at("id").as_int64(), id);
  r = Do("DELETE", "/options/" + std::to_string(id));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Code(), 40401);
  EXPECT_EQ(r.Message(), "未找到对应字典选项");
}

TEST_F(FilamentApi, FailedChangesRollBackAndAnswer500) {
  int64_t spec = CreateSpec();
  std::string before = json::serialize(Snapshot());

  // The trigger lets the spec be inserted and then makes the insert of its first batch fail, which
  // is the point where a missing transaction would leave a spec without a batch.
  Sql("CREATE TRIGGER refuse_batch BEFORE INSERT ON purchase_batches "
      "BEGIN SELECT RAISE(ABORT, 'batch refused'); END");
  auto r = Do("POST", "/specs", BaseCreate());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Code(), 50001);
  EXPECT_TRUE(core::StartsWith(r.Message(), "写入初始采购批次失败: ")) << r.Message();
  // SQLite's own text is passed on after the prefix that names the failed step.
  EXPECT_TRUE(core::Contains(r.Message(), "batch refused")) << r.Message();
  // Has to go before the next steps, which would otherwise fail for this reason and not for their
  // own.
  Sql("DROP TRIGGER refuse_batch");
  EXPECT_EQ(json::serialize(Snapshot()), before);  // no spec without its batch

  Sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON purchase_batches "
      "BEGIN SELECT RAISE(ABORT, 'update refused'); END");
  for (const char* op : {"open-spool", "deplete-spool"}) {
    r = Do("POST", "/specs/" + std::to_string(spec) + "/" + op);
    EXPECT_EQ(r.status, 500) << op;
    EXPECT_TRUE(core::Contains(r.Message(), "update refused")) << r.Message();
  }
  // Batch 1 is the one CreateSpec made at the start of the test, so the update finds its row and
  // fails in the trigger, not with 404.
  r = Do("PUT", "/batches/1", R"({"opened_count":1})");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(core::StartsWith(r.Message(), "更新采购批次失败: ")) << r.Message();
  Sql("DROP TRIGGER refuse_update");
  EXPECT_EQ(json::serialize(Snapshot()), before);

  // Breaks the reading of the snapshot but not the opening of a spool, which works on
  // purchase_batches.
  Sql("DROP TABLE custom_options");
  r = Do("GET", "/spoolery/snapshot");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(core::StartsWith(r.Message(), "查询字典选项失败: ")) << r.Message();
  // The change is committed even when the snapshot after it cannot be read.
  r = Do("POST", "/specs/" + std::to_string(spec) + "/open-spool");
  EXPECT_EQ(r.status, 500);
  // The snapshot route cannot be asked now, so the stock is read through an update that sets notes
  // to itself. SQLite counts matched rows as affected, and one row with opened_count of 1 proves
  // the open was stored.
  auto changed = db_->Exec(core::Context::Background(),
                           "UPDATE purchase_batches SET notes = notes WHERE opened_count = 1");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->rows_affected, 1);
}

// Two clients open the last sealed spool at the same moment: one wins, the other is told there
// is nothing left, and no count goes below zero.
TEST_F(FilamentApi, ConcurrentOpensTakeDifferentSpools) {
  // One round may happen to run the two requests one after the other; many rounds make a real
  // overlap likelier.
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    json::object body = BaseCreate();
    body["quantity"] = 1;
    int64_t spec = CreateSpec(body);
    std::string path = "/api/v1/specs/" + std::to_string(spec) + "/open-spool";
    std::latch start(2);
    // Each thread writes its own slot and the test reads them after the join, so they need no
    // lock.
    int status[2] = {0, 0};
    std::string message[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        // Holds the first thread until the second is there, so that both requests start together.
        start.arrive_and_wait();
        auto r = testing::Call(*router_, "POST", path);
        status[t] = r.status;
        message[t] = r.Message();
      });
    }
    for (auto& th : threads) th.join();
    // A multiset, since either thread may be the one that wins.
    std::multiset<int> got{status[0], status[1]};
    ASSERT_EQ(got, (std::multiset<int>{200, 409})) << "round " << round;
    for (int t = 0; t < 2; ++t) {
      if (status[t] == 409) {
        EXPECT_EQ(message[t], "当前规格没有可拆封的未拆封库存");
      }
    }
    // One spool opened once: a double open would show as a negative sealed count or as two open
    // spools.
    EXPECT_EQ(CountsByDate(spec).at("2025-01-05"), (Counts{0, 1, 0})) << "round " << round;
  }

  // More clients than spools, opening and using up at once: the counts still add up.
  json::object body = BaseCreate();
  body["quantity"] = 3;
  int64_t spec = CreateSpec(body);
  // Four clients open and four use up, with three spools to share, so some of them have to be
  // turned away.
  constexpr int kClients = 8;
  std::latch start(kClients);
  std::atomic<int> opened{0}, depleted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      const char* op = t % 2 == 0 ? "/open-spool" : "/deplete-spool";
      start.arrive_and_wait();
      auto r = testing::Call(*router_, "POST", "/api/v1/specs/" + std::to_string(spec) + op);
      if (r.status == 200) {
        // The conditional picks one of the two atomics, and the increment acts on that one.
        ++(t % 2 == 0 ? opened : depleted);
      } else {
        EXPECT_EQ(r.status, 409);
      }
    });
  }
  for (auto& th : threads) th.join();
  Counts c = CountsByDate(spec).at("2025-01-05");
  EXPECT_EQ(c.unopened + c.opened + c.depleted, 3);
  // Every successful use takes exactly one spool, whether it was open or sealed, so the stored
  // count must match the answers.
  EXPECT_EQ(c.depleted, depleted.load());
  EXPECT_LE(opened.load(), 3);
  // More opens may have succeeded than are open now: if three opens come first and three uses
  // follow, opened is 3 while c.opened is 0.
  EXPECT_GE(opened.load(), c.opened);  // an open spool only comes from a successful open
  EXPECT_GE(c.unopened, 0);
  EXPECT_GE(c.opened, 0);
}

// The snapshot route's entity tag: a repeat with If-None-Match is told 304 until the data changes,
// by the API or by any other write through the database.
TEST_F(FilamentApi, SnapshotTagHoldsUntilTheDataChanges) {
  const int64_t spec = CreateSpec();
  auto first = Do("GET", "/spoolery/snapshot");
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.Header("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(first.Header("Vary"), "Accept-Encoding");

  // Repeats the request with the tag just received. The 304 must have no body but must give the
  // tag again.
  auto again = Do("GET", "/spoolery/snapshot", "", {{"If-None-Match", tag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(again.Header("ETag"), tag);
  // A tag the server did not give out matches nothing, so the full answer comes back, equal to the
  // first.
  auto other = Do("GET", "/spoolery/snapshot", "", {{"If-None-Match", "W/\"someone-else\""}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, first.body);

  struct Change {
    const char* name;
    std::function<void()> run;
  };
  // The changes build on one another in this order: one through a route that writes batches, one
  // by plain SQL past the routes, one to the options.
  const std::vector<Change> changes = {
      {"an API change", [&] { AddBatch(spec, "2025-04-01", 1); }},
      {"a write through the database", [&] { Sql("UPDATE filament_specs SET notes = 'n'"); }},
      {"an option added",
       [&] {
         ASSERT_EQ(Do("POST", "/options", R"({"category":"brand","value":"新品牌"})").status, 200);
       }},
  };
  std::string current = tag;
  for (const auto& c : changes) {
    c.run();
    // Asks with the tag from before the change. A 304 here would leave the client with old data.
    auto after = Do("GET", "/spoolery/snapshot", "", {{"If-None-Match", current}});
    EXPECT_EQ(after.status, 200) << c.name;
    EXPECT_NE(after.Header("ETag"), current) << c.name;
    // Moves on to the new tag, so each change is measured against the state just before it.
    current = after.Header("ETag");
  }
}

// A change answers with the fresh snapshot and leaves it as the snapshot route's answer; the
// route's answer written straight from the rows equals the one written from records.
TEST_F(FilamentApi, SnapshotAnswersAgreeByteForByte) {
  json::object odd = BaseCreate();
  // Holds characters that JSON writers may escape in different ways: angle brackets, an ampersand,
  // quotes, a backslash, a line break, U+2028 and Chinese text. Two writers that differ on one of
  // them give different bytes.
  odd["spec_notes"] = "<tag> & \"quote\" \\ line\nbreak \u2028 中文";
  odd["color_name"] = "深<蓝>";
  const int64_t spec = CreateSpec(odd);
  AddBatch(spec, "2025-02-02", 2, "opened");
  json::object priced{{"spec_id", spec}, {"quantity", 1}, {"unit_price", 12.5}};
  ASSERT_EQ(Do("POST", "/batches", priced).status, 200);
  ASSERT_EQ(
      Do("POST", "/options", R"({"category":"series","value":"Silk+","parent_material":"PLA"})")
          .status,
      200);

  auto opened = Do("POST", "/specs/" + std::to_string(spec) + "/open-spool");
  ASSERT_EQ(opened.status, 200);
  auto read = Do("GET", "/spoolery/snapshot");
  EXPECT_EQ(read.body, opened.body) << "the change's answer is the route's answer";

  // Sets the column to itself, so the data stays equal and the rebuilt answer can still be
  // compared with the earlier one byte for byte.
  Sql("UPDATE filament_specs SET updated_at = updated_at");  // the next read builds anew
  auto streamed = Do("GET", "/spoolery/snapshot");
  auto records = stack_.spoolery_service.GetSnapshot(core::Context::Background());
  ASSERT_TRUE(records);
  // Takes the same data through the service as records and has http::OK write it, which gives a
  // second text to hold the route's answer against.
  EXPECT_EQ(streamed.body, http::OK(*records).body);
  EXPECT_EQ(streamed.body, opened.body);

  // A client that takes gzip gets the same bytes compressed, under the same tag.
  auto gz = testing::Call(*router_, "GET", "/api/v1/spoolery/snapshot", "",
                          {{"Accept-Encoding", "gzip, br"}});
  ASSERT_EQ(gz.status, 200);
  EXPECT_EQ(gz.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(gz.Header("ETag"), streamed.Header("ETag"));
  // A failed decode gives an empty optional, which is unequal to any string, so it fails here as
  // well.
  EXPECT_EQ(testing::Gunzip(gz.body), streamed.body);
  EXPECT_EQ(streamed.Header("Content-Encoding"), "");
}

// Readers racing a writer: none is ever answered (200 or 304) with a snapshot older than a write
// that was acknowledged before its request began.
TEST_F(FilamentApi, NoReaderSeesASnapshotOlderThanAnAcknowledgedWrite) {
  const int64_t spec = CreateSpec();  // one batch
  constexpr int kWrites = 150;
  constexpr int kReaders = 4;
  // Starts at 1 for the batch that came with the spec. The main thread alone changes it, and
  // always after the write has finished.
  std::atomic<int> acknowledged{1};  // batches known to be stored
  std::atomic<bool> done{false};
  auto batches_in = [](const std::string& body) {
    return static_cast<int>(json::parse(body).at("data").at("batches").as_array().size());
  };
  std::vector<std::thread> readers;
  std::atomic<int> reads{0}, not_modified{0};
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      std::string tag, body;
      while (!done.load()) {
        // Must be read before the request is sent. Read afterwards, it could count writes made
        // during the request, which the answer need not hold.
        const int known = acknowledged.load();
        http::Headers headers;
        if (!tag.empty()) headers.emplace_back("If-None-Match", tag);
        auto r = testing::Call(*router_, "GET", "/api/v1/spoolery/snapshot", "", headers);
        // A 304 leaves body as the last full answer. The check below then counts that body, so a
        // 304 given for outdated data fails like an outdated 200.
        if (r.status == 304) {
          ++not_modified;
        } else {
          // Inside the lambda a fatal failure ends just this reader; the others and the writer go
          // on.
          ASSERT_EQ(r.status, 200) << r.body;
          tag = r.Header("ETag");
          body = r.body;
        }
        ASSERT_GE(batches_in(body), known) << "answered with a snapshot older than a write";
        ++reads;
      }
    });
  }
  // Writes through the API (whose answers fill the cache) alternate with writes straight
  // through the database (which leave the cache behind).
  for (int i = 0; i < kWrites; ++i) {
    if (i % 2 == 0) {
      json::object b{{"spec_id", spec}, {"quantity", 1}};
      auto r = testing::Call(*router_, "POST", "/api/v1/batches", json::serialize(b));
      ASSERT_EQ(r.status, 200) << r.body;
      // Takes the count from the answer itself. In the first round the spec's batch and the new
      // one make 2, and the direct insert in the next round raises it to 3.
      acknowledged.store(batches_in(r.body));
    } else {
      // Sets one sealed spool for a quantity of 1, so the sum that Do checks in the last read
      // still holds.
      Sql("INSERT INTO purchase_batches (spec_id, quantity, unopened_count) VALUES (" +
          std::to_string(spec) + ", 1, 1)");
      acknowledged.fetch_add(1);
    }
  }
  // The readers loop until they see this, so it has to come before the joins.
  done.store(true);
  for (auto& t : readers) t.join();
  // Without a single finished read the race would have shown nothing.
  EXPECT_GT(reads.load(), 0);
  // The 150 writes and the first batch make 151, so no write of either kind was lost.
  EXPECT_EQ(batches_in(Do("GET", "/spoolery/snapshot").body), kWrites + 1);
}

}  // namespace
}  // namespace norrin
