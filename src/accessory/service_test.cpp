// The accessory service and repository against a real migrated database: validation, the undo
// window driven by the schema triggers, purchases and deletions.
#include "accessory/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "accessory/repo.h"
#include "core/time.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::accessory {
namespace {

const core::Context& Ctx() { return core::Context::Background(); }

// Each test gets its own migrated database in a temporary directory, with the real repository and
// service on top. The helpers go through the service, so they see what a client would see. Create
// and Snapshot report a failure with EXPECT and return a fallback (id 0, an empty snapshot),
// because a fatal ASSERT cannot be used in a function that returns a value.
class AccessoryServiceTest : public ::testing::Test {
 protected:
  AccessoryServiceTest() : db_(testing::OpenMigratedTestDB(dir_)), repo_(*db_), svc_(repo_) {}

  int64_t Create(int64_t quantity, std::string unit = "颗") {
    CreateAccessoryRequest req;
    req.category = "螺丝与紧固件";
    req.name = "内六角杯头螺丝";
    req.spec_size = "M3×10";
    req.unit = std::move(unit);
    req.quantity = quantity;
    auto created = svc_.CreateItem(Ctx(), req);
    EXPECT_TRUE(created) << created.error().message();
    return created ? created->created_item_id : 0;
  }

  AccessorySnapshot Snapshot() {
    auto snap = svc_.GetSnapshot(Ctx());
    EXPECT_TRUE(snap) << snap.error().message();
    return snap ? *snap : AccessorySnapshot{};
  }

  // The result points into snap, or is null when the id is not listed. It is valid only while snap
  // lives, so callers keep the snapshot in a local.
  const AccessoryItem* Item(const AccessorySnapshot& snap, int64_t id) {
    for (const auto& it : snap.items) {
      if (it.id == id) return &it;
    }
    return nullptr;
  }

  // Returns -1 for an item that is not in the snapshot, a count that validation refuses for a real
  // item.
  int64_t Quantity(int64_t id) {
    AccessorySnapshot snap = Snapshot();
    const AccessoryItem* it = Item(snap, id);
    return it ? it->quantity : -1;
  }

  core::Result<AccessorySnapshot> Adjust(int64_t id, std::string mode, int64_t delta,
                                         int64_t quantity = 0) {
    return svc_.AdjustStock(Ctx(), id,
                            AdjustAccessoryStockRequest{std::move(mode), delta, quantity});
  }

  // Starts an edit from the item's stored state, because an update carries the full set of fields;
  // the test then changes just the one it is about. The count is copied too, so an edit made after
  // an adjustment to 15 sends 15 back. The id must belong to an existing item.
  UpdateAccessoryRequest EditOf(int64_t id) {
    AccessorySnapshot snap = Snapshot();
    const AccessoryItem* it = Item(snap, id);
    UpdateAccessoryRequest req;
    req.category = it->category;
    req.name = it->name;
    req.spec_size = it->spec_size;
    req.material_finish = it->material_finish;
    req.unit = it->unit;
    req.quantity = it->quantity;
    req.low_stock_threshold = it->low_stock_threshold;
    req.location = it->location;
    req.purchase_url = it->purchase_url;
    req.notes = it->notes;
    return req;
  }

  // Members are built in this order and destroyed in reverse: the directory must exist before the
  // database opens in it and outlast it, and the repository and service hold references to the
  // member before them.
  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
  accessoryRepo repo_;
  accessoryService svc_;
};

// One action tried between an adjustment and its undo, with the undo's expected outcome and the
// count left at the end.
struct WindowCase {
  const char* label;
  // Runs between the adjustment (10 -> 15) and the undo of that adjustment.
  std::function<void(AccessoryServiceTest&, accessoryService&, int64_t id, int64_t event)> then;
  bool undo_ok;
  int64_t final_quantity;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a case instead of
// the object's raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.label; }

// The using declarations make two protected helpers public, so the case lambdas, which are not
// members, can call them. The lambdas receive the base fixture and cast it down, which is valid
// because the test below passes itself.
class UndoWindowTest : public AccessoryServiceTest,
                       public ::testing::WithParamInterface<WindowCase> {
 public:
  using AccessoryServiceTest::Adjust;
  using AccessoryServiceTest::EditOf;
};

TEST_P(UndoWindowTest, AdjustThenActThenUndo) {
  const WindowCase& c = GetParam();
  int64_t id = Create(10);
  auto adjusted = Adjust(id, "delta", 5);
  ASSERT_TRUE(adjusted) << adjusted.error().message();
  int64_t event = adjusted->adjustment_id;
  ASSERT_GT(event, 0);
  // A failed ASSERT inside the lambda returns from the lambda only, so the undo and the checks
  // below still run.
  c.then(*this, svc_, id, event);
  auto undone = svc_.UndoStock(Ctx(), event);
  if (c.undo_ok) {
    ASSERT_TRUE(undone) << undone.error().message();
  } else {
    ASSERT_FALSE(undone);
    EXPECT_TRUE(undone.error().Is(core::kErrUndoRefused));
    EXPECT_EQ(undone.error().message(), "库存已发生变化或操作已撤销，请刷新后查看");
  }
  // A refused undo must leave the count exactly where the action put it, so this is checked in
  // both outcomes.
  EXPECT_EQ(Quantity(id), c.final_quantity);
  // Whatever happened, at most one event of the item is still undoable.
  int undoable = 0;
  for (const auto& ev : Snapshot().stock_events) undoable += ev.can_undo ? 1 : 0;
  EXPECT_LE(undoable, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoWindowTest,
    ::testing::Values(
        WindowCase{"nothing", [](auto&, auto&, int64_t, int64_t) {}, true, 10},
        WindowCase{"edit_notes_only",
                   [](AccessoryServiceTest& fx, accessoryService& s, int64_t id, int64_t) {
                     // The edit sends back the same count, 15, and the same unit, so the undo
                     // stays open and restores 10.
                     auto req = static_cast<UndoWindowTest&>(fx).EditOf(id);
                     req.notes = "放在第二层";
                     ASSERT_TRUE(s.UpdateItem(Ctx(), id, req));
                   },
                   true, 10},
        WindowCase{"delta_zero",
                   [](AccessoryServiceTest& fx, auto&, int64_t id, int64_t) {
                     // A delta of 0 writes no event and leaves the earlier adjustment undoable.
                     auto r = static_cast<UndoWindowTest&>(fx).Adjust(id, "delta", 0);
                     ASSERT_TRUE(r);
                     EXPECT_EQ(r->adjustment_id, 0);
                   },
                   true, 10},
        WindowCase{"set_to_present_count",
                   [](AccessoryServiceTest& fx, auto&, int64_t id, int64_t) {
                     // Like the zero delta this changes nothing and writes no event, yet setting
                     // the count, even to the 15 it already has, closes the undo of the earlier
                     // adjustment.
                     auto r = static_cast<UndoWindowTest&>(fx).Adjust(id, "set", 0, 15);
                     ASSERT_TRUE(r);
                     EXPECT_EQ(r->adjustment_id, 0);
                   },
                   false, 15},
        WindowCase{"second_adjustment",
                   [](AccessoryServiceTest& fx, auto&, int64_t id, int64_t) {
                     // The count goes 15 -> 7; undoing the first adjustment now would wipe out the
                     // second.
                     ASSERT_TRUE(static_cast<UndoWindowTest&>(fx).Adjust(id, "set", 0, 7));
                   },
                   false, 7},
        WindowCase{
            "purchase",
            [](auto&, accessoryService& s, int64_t id, int64_t) {
              // The purchase adds 3 to the 15 in stock. Restoring 10 would lose those 3, so the
              // undo is refused at 18.
              ASSERT_TRUE(s.AddBatch(Ctx(), AddAccessoryBatchRequest{id, "", "", 3, {}, ""}));
            },
            false, 18},
        WindowCase{"unit_change",
                   [](AccessoryServiceTest& fx, accessoryService& s, int64_t id, int64_t) {
                     auto req = static_cast<UndoWindowTest&>(fx).EditOf(id);
                     // The count stays 15 but is now in another unit, so the old 10 no longer
                     // means the same amount.
                     req.unit = "包";
                     ASSERT_TRUE(s.UpdateItem(Ctx(), id, req));
                   },
                   false, 15},
        WindowCase{"count_edit",
                   [](AccessoryServiceTest& fx, accessoryService& s, int64_t id, int64_t) {
                     auto req = static_cast<UndoWindowTest&>(fx).EditOf(id);
                     // A count changed through the edit form closes the undo just as an adjustment
                     // does.
                     req.quantity = 20;
                     ASSERT_TRUE(s.UpdateItem(Ctx(), id, req));
                   },
                   false, 20},
        WindowCase{"undone_already",
                   [](auto&, accessoryService& s, int64_t, int64_t event) {
                     // The first undo already brings the count to 10; the second one is refused
                     // and must not move it again.
                     ASSERT_TRUE(s.UndoStock(Ctx(), event));
                   },
                   false, 10}),
    [](const ::testing::TestParamInfo<WindowCase>& param_info) {
      // The label becomes part of the test's name, so each must be unique and made of letters,
      // digits and underscores.
      return std::string(param_info.param.label);
    });

// Taking 5 from 3 stops at 0, and the event records 3 -> 0. The undo must restore the recorded 3;
// adding the delta back would give 5.
TEST_F(AccessoryServiceTest, DeltaBelowZeroEmptiesAndUndoRestores) {
  int64_t id = Create(3);
  auto r = Adjust(id, "delta", -5);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->stock_events.size(), 1u);
  const AccessoryEvent& ev = r->stock_events[0];
  EXPECT_EQ(ev.id, r->adjustment_id);
  EXPECT_EQ(ev.before_qty, 3);
  EXPECT_EQ(ev.after_qty, 0);
  EXPECT_EQ(ev.mode, "delta");
  EXPECT_EQ(ev.name, "内六角杯头螺丝");
  EXPECT_EQ(ev.spec_size, "M3×10");
  EXPECT_EQ(ev.unit, "颗");
  EXPECT_TRUE(ev.can_undo);
  EXPECT_EQ(ev.undone_at, "");
  EXPECT_EQ(Quantity(id), 0);
  auto undone = svc_.UndoStock(Ctx(), ev.id);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_EQ(Quantity(id), 3);
  // Undoing marks the existing event with a time instead of adding a second one to the journal.
  ASSERT_EQ(undone->stock_events.size(), 1u);
  EXPECT_FALSE(undone->stock_events[0].can_undo);
  EXPECT_NE(undone->stock_events[0].undone_at, "");
  EXPECT_EQ(undone->adjustment_id, 0);
}

// The count runs 10 -> 12 -> 4, and undoing the newest event brings back 12. That does not reopen
// the older event, so undo reaches one step back and no further.
TEST_F(AccessoryServiceTest, TwoAdjustmentsOnlyNewestUndoable) {
  int64_t id = Create(10);
  ASSERT_TRUE(Adjust(id, "delta", 2));
  // The blanks around the mode check that it is trimmed before it is compared.
  auto second = Adjust(id, " set ", 0, 4);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->stock_events.size(), 2u);
  EXPECT_TRUE(second->stock_events[0].can_undo);  // newest first
  EXPECT_FALSE(second->stock_events[1].can_undo);
  EXPECT_EQ(second->stock_events[0].mode, "set");
  auto undone = svc_.UndoStock(Ctx(), second->adjustment_id);
  ASSERT_TRUE(undone);
  EXPECT_FALSE(undone->stock_events[0].can_undo);
  EXPECT_FALSE(undone->stock_events[1].can_undo);
  EXPECT_EQ(Quantity(id), 12);
}

TEST_F(AccessoryServiceTest, AdjustRejectsBadInput) {
  int64_t id = Create(5);
  struct Case {
    int64_t id;
    const char* mode;
    int64_t delta;
    int64_t quantity;
    std::string error;
  };
  // The mode is case-sensitive, so "Delta" fails. The first four cases stop at the service's
  // validation; the unknown id and the overflow, 5 + INT64_MAX, pass it and are refused by the
  // repository.
  const Case cases[] = {
      {id, "Delta", 1, 0, "请求参数校验不通过"},
      {id, "add", 1, 0, "请求参数校验不通过"},
      {id, "set", 0, -1, "请求参数校验不通过"},
      {0, "delta", 1, 0, "请求参数校验不通过"},
      {id + 100, "delta", 1, 0, "未找到对应配件规格"},
      {id, "delta", INT64_MAX, 0, "库存数量超出范围"},
  };
  for (const auto& c : cases) {
    auto r = Adjust(c.id, c.mode, c.delta, c.quantity);
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error().message(), c.error) << c.mode;
  }
  // A refused adjustment must leave neither a changed count nor an event behind.
  EXPECT_EQ(Quantity(id), 5);
  EXPECT_TRUE(Snapshot().stock_events.empty());
  // The largest delta that still fits is accepted.
  auto r = Adjust(id, "delta", INT64_MAX - 5);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(Quantity(id), INT64_MAX);
}

// Blank or missing values take their defaults on creation: the unit, today's date, and the
// purchase count from the opening stock.
TEST_F(AccessoryServiceTest, CreateWithPurchase) {
  CreateAccessoryRequest req;
  req.category = "  螺丝与紧固件 ";
  req.name = " 热熔螺母 ";
  req.unit = "  ";
  req.quantity = 50;
  req.record_purchase = true;
  req.purchase_quantity = 0;
  req.purchase_date = "   ";
  req.channel = " 淘宝 ";
  req.total_price = std::nullopt;
  auto created = svc_.CreateItem(Ctx(), req);
  ASSERT_TRUE(created) << created.error().message();
  const AccessorySnapshot& snap = created->snapshot;
  ASSERT_EQ(snap.items.size(), 1u);
  EXPECT_EQ(snap.items[0].id, created->created_item_id);
  EXPECT_EQ(snap.items[0].name, "热熔螺母");
  EXPECT_EQ(snap.items[0].category, "螺丝与紧固件");
  EXPECT_EQ(snap.items[0].unit, "颗");
  // The recorded purchase is the opening stock itself, so the count is 50 and not 100, and no
  // stock event is written for it.
  EXPECT_EQ(snap.items[0].quantity, 50);
  ASSERT_EQ(snap.batches.size(), 1u);
  EXPECT_EQ(snap.batches[0].quantity, 50);
  EXPECT_EQ(snap.batches[0].purchase_date, core::TodayLocal());
  EXPECT_EQ(snap.batches[0].channel, "淘宝");
  EXPECT_EQ(snap.batches[0].currency, "CNY");
  EXPECT_FALSE(snap.batches[0].total_price.has_value());
  EXPECT_TRUE(snap.stock_events.empty());
  // An unknown price must appear in the JSON as an explicit null rather than be left out or
  // written as 0.
  EXPECT_NE(core::ToJson(snap).find("\"total_price\":null"), std::string::npos);
}

TEST_F(AccessoryServiceTest, CreateRejectsInvalid) {
  auto base = [] {
    CreateAccessoryRequest req;
    req.category = "螺丝与紧固件";
    req.name = "热熔螺母";
    return req;
  };
  std::vector<std::pair<const char*, CreateAccessoryRequest>> cases;
  // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks for this
  // category to count as empty.
  cases.emplace_back("category_spaces", base()).second.category = " \u3000 ";
  cases.emplace_back("name_spaces", base()).second.name = "  ";
  cases.emplace_back("negative_price", base()).second.total_price = -1;
  cases.emplace_back("negative_threshold", base()).second.low_stock_threshold = -1;
  // The reference stays good only until the vector grows again, so this case is filled in before
  // anything else is added.
  auto& nothing = cases.emplace_back("purchase_of_nothing", base()).second;
  nothing.record_purchase = true;
  for (auto& [label, req] : cases) {
    auto r = svc_.CreateItem(Ctx(), req);
    ASSERT_FALSE(r) << label;
    EXPECT_TRUE(r.error().Is(core::kErrValidation)) << label;
  }
  EXPECT_TRUE(Snapshot().items.empty());
}

TEST_F(AccessoryServiceTest, DeleteItemsDeduplicatesAndKeepsEvents) {
  int64_t a = Create(4);
  int64_t b = Create(7);
  int64_t keep = Create(1);
  // The purchase gives item a a batch, and the adjustment below an event, so the deletion can show
  // what happens to each.
  ASSERT_TRUE(svc_.AddBatch(Ctx(), AddAccessoryBatchRequest{a, "2026-01-02", "", 2, 3.5, ""}));
  auto adjusted = Adjust(a, "delta", 1);
  ASSERT_TRUE(adjusted);

  // No usable id is left after filtering, which is an error rather than a deletion of nothing.
  auto bad = svc_.DeleteItems(Ctx(), {0, -3});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(core::kErrValidation));

  // The repeated id is deleted once, and the unknown 999 does not make the call fail.
  auto snap = svc_.DeleteItems(Ctx(), {a, a, b, 999});
  ASSERT_TRUE(snap) << snap.error().message();
  ASSERT_EQ(snap->items.size(), 1u);
  EXPECT_EQ(snap->items[0].id, keep);
  EXPECT_TRUE(snap->batches.empty());
  // Batches go with their item, but the journal entry outlives it. It can no longer be undone, as
  // there is no count left to restore.
  ASSERT_EQ(snap->stock_events.size(), 1u);
  EXPECT_EQ(snap->stock_events[0].item_id, a);
  EXPECT_FALSE(snap->stock_events[0].can_undo);
  auto undo = svc_.UndoStock(Ctx(), adjusted->adjustment_id);
  ASSERT_FALSE(undo);
  EXPECT_TRUE(undo.error().Is(core::kErrUndoRefused));
}

// Adding a purchase raises the count from 10 to 16. Editing that purchase to 100 or deleting it
// corrects the record alone, so the count stays 16 from then on.
TEST_F(AccessoryServiceTest, PurchasesMoveStockOnlyWhenRecorded) {
  int64_t id = Create(10);
  auto added = svc_.AddBatch(Ctx(), AddAccessoryBatchRequest{id, " ", " 店 ", 6, 12.5, " n "});
  ASSERT_TRUE(added) << added.error().message();
  ASSERT_EQ(added->batches.size(), 1u);
  const AccessoryBatch batch = added->batches[0];
  EXPECT_EQ(batch.purchase_date, core::TodayLocal());
  EXPECT_EQ(batch.channel, "店");
  EXPECT_EQ(batch.notes, "n");
  EXPECT_EQ(batch.total_price, 12.5);
  EXPECT_EQ(Quantity(id), 16);

  auto edited =
      svc_.UpdateBatch(Ctx(), batch.id, UpdateAccessoryBatchRequest{"2026-03-01", "", 100, {}, ""});
  ASSERT_TRUE(edited) << edited.error().message();
  EXPECT_EQ(edited->batches[0].quantity, 100);
  EXPECT_FALSE(edited->batches[0].total_price.has_value());
  EXPECT_EQ(Quantity(id), 16);
  ASSERT_TRUE(svc_.DeleteBatch(Ctx(), batch.id));
  EXPECT_EQ(Quantity(id), 16);

  struct Case {
    const char* label;
    core::Result<AccessorySnapshot> got;
    const char* error;
  };
  // The calls run in order while this array is built, before the loop checks any result. They rely
  // on the batch having been deleted above.
  Case cases[] = {
      {"add_unknown_item", svc_.AddBatch(Ctx(), {id + 50, "", "", 1, {}, ""}),
       "未找到对应配件规格"},
      {"add_negative_price", svc_.AddBatch(Ctx(), {id, "", "", 1, -0.5, ""}), "请求参数校验不通过"},
      {"edit_deleted", svc_.UpdateBatch(Ctx(), batch.id, {"", "", 1, {}, ""}),
       "未找到对应配件采购记录"},
      {"delete_deleted", svc_.DeleteBatch(Ctx(), batch.id), "未找到对应配件采购记录"},
      {"delete_zero", svc_.DeleteBatch(Ctx(), 0), "请求参数校验不通过"},
      {"edit_item_unknown", svc_.UpdateItem(Ctx(), id + 50, EditOf(id)), "未找到对应配件规格"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.label;
    EXPECT_EQ(c.got.error().message(), c.error) << c.label;
  }
  EXPECT_EQ(Quantity(id), 16);
}

// INT64_MAX - 1 plus 2 is one past the range. The purchase must fail as a whole: the count keeps
// its value and no batch is stored.
TEST_F(AccessoryServiceTest, PurchaseCannotOverflowTheCount) {
  int64_t id = Create(0);
  ASSERT_TRUE(Adjust(id, "set", 0, INT64_MAX - 1));
  auto r = svc_.AddBatch(Ctx(), AddAccessoryBatchRequest{id, "", "", 2, {}, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "库存数量超出范围");
  EXPECT_EQ(Quantity(id), INT64_MAX - 1);
  EXPECT_TRUE(Snapshot().batches.empty());
}

// An undo racing a further adjustment: either the undo ran first (10, then +1) or the adjustment
// did (16, and the undo is refused). Never a restored count after the adjustment.
TEST_F(AccessoryServiceTest, UndoRacingAdjustmentNeverRestoresStaleCount) {
  // One round may always fall into the same order, so the race is repeated, each time on a new
  // item.
  for (int round = 0; round < 40; ++round) {
    int64_t id = Create(10);
    auto adjusted = Adjust(id, "delta", 5);
    ASSERT_TRUE(adjusted);
    std::atomic<int> ready{0};
    core::Status undo_result;
    core::Result<AccessorySnapshot> adjust_result;
    // Both threads spin here until the other has arrived, so that the two calls start as close
    // together as possible.
    auto wait = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread undoer([&] {
      wait();
      auto r = svc_.UndoStock(Ctx(), adjusted->adjustment_id);
      // Each thread writes only its own result variable, and both are read after the joins, so
      // they need no lock.
      undo_result = r ? core::Ok() : core::Status(core::Err(r.error()));
    });
    std::thread adjuster([&] {
      wait();
      adjust_result = Adjust(id, "delta", 1);
    });
    undoer.join();
    adjuster.join();
    // The adjustment has to succeed in either order; only the undo may be refused.
    ASSERT_TRUE(adjust_result);
    // The undo's own result tells which order took place, and so which count is right: 15 -> 10 ->
    // 11, or 15 -> 16.
    if (undo_result) {
      EXPECT_EQ(Quantity(id), 11) << "round " << round;
    } else {
      EXPECT_TRUE(undo_result.error().Is(core::kErrUndoRefused));
      EXPECT_EQ(Quantity(id), 16) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace norrin::accessory
