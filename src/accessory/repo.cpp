/*
 * Reads and changes the accessory tables through SQL. Work that takes several statements runs in
 * one transaction, and a return before Commit rolls it back, so a change lands whole or not at
 * all; single-statement changes go straight through db_.Exec. AdjustStock leaves an event for a
 * changed count, which UndoStock can reverse while the item still holds that count. ApplyBox
 * stores a receipt under its request_id, and GetSnapshot reads those receipts back beside the
 * items, events and purchases.
 */
#include "accessory/repo.h"

#include <limits>
#include <utility>

#include "core/error.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::accessory {

namespace {

using core::Err;
using core::Error;
using core::Result;
using core::Status;
using core::WrapWith;
using db::Transaction;

// Largest count an item can hold; AdjustStock tests against it before adding.
constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

constexpr std::string_view kSelectItems =
    "SELECT id,category,name,spec_size,material_finish,unit,quantity,low_stock_threshold,"
    "location,purchase_url,notes,created_at,updated_at FROM accessory_items ORDER BY id DESC";

constexpr std::string_view kSelectEvents =
    "SELECT id,item_id,name,spec_size,unit,mode,before_qty,after_qty,created_at,undone_at,"
    "can_undo FROM accessory_events ORDER BY id DESC";

// The id breaks ties between purchases of the same date, which keeps the order stable from one
// read to the next.
constexpr std::string_view kSelectBatches =
    "SELECT id,item_id,purchase_date,channel,quantity,total_price,currency,notes,created_at,"
    "updated_at FROM accessory_batches ORDER BY purchase_date DESC, id DESC";

constexpr std::string_view kSelectBoxes =
    "SELECT receipt FROM accessory_boxes WHERE priced=? ORDER BY id DESC";

// Columns are read by position, so the numbers follow the column order of kSelectItems. A column
// added in the middle of that query shifts every index after it.
AccessoryItem readItem(const db::Row& r) {
  AccessoryItem it;
  it.id = r.Int(0);
  it.category = r.Text(1);
  it.name = r.Text(2);
  it.spec_size = r.Text(3);
  it.material_finish = r.Text(4);
  it.unit = r.Text(5);
  it.quantity = r.Int(6);
  it.low_stock_threshold = r.Int(7);
  it.location = r.Text(8);
  it.purchase_url = r.Text(9);
  it.notes = r.Text(10);
  it.created_at = r.Text(11);
  it.updated_at = r.Text(12);
  return it;
}

// Positions follow kSelectEvents; can_undo is stored as an integer, and any value but 0 reads as
// true.
AccessoryEvent readEvent(const db::Row& r) {
  AccessoryEvent ev;
  ev.id = r.Int(0);
  ev.item_id = r.Int(1);
  ev.name = r.Text(2);
  ev.spec_size = r.Text(3);
  ev.unit = r.Text(4);
  ev.mode = r.Text(5);
  ev.before_qty = r.Int(6);
  ev.after_qty = r.Int(7);
  ev.created_at = r.Text(8);
  ev.undone_at = r.Text(9);
  ev.can_undo = r.Int(10) != 0;
  return ev;
}

AccessoryBatch readBatch(const db::Row& r) {
  AccessoryBatch b;
  b.id = r.Int(0);
  b.item_id = r.Int(1);
  b.purchase_date = r.Text(2);
  b.channel = r.Text(3);
  b.quantity = r.Int(4);
  // Keeps a missing price apart from a price of 0.
  b.total_price = r.NullableDouble(5);
  b.currency = r.Text(6);
  b.notes = r.Text(7);
  b.created_at = r.Text(8);
  b.updated_at = r.Text(9);
  return b;
}

Result<std::vector<AccessoryItem>> readItems(Transaction& tx) {
  std::vector<AccessoryItem> items;
  // Shared by the snapshot, ReadStock and ApplyBox, so all three see the items in the same order,
  // highest id first.
  TRY_STATUS(
      db::ReadAll(tx, kSelectItems, items, readItem).map_error(WrapWith("查询配件列表失败")));
  return items;
}

Result<BoxPlan> decodeReceipt(std::string_view json) {
  BoxPlan plan;
  // Text that does not decode becomes an error; a half-filled plan is never handed on.
  if (!decodeBoxPlan(json, plan)) return Err(Error("解析整盒入库回执失败"));
  return plan;
}

// The receipts of committed boxes with (priced 1) or without (priced 0) a price, newest first.
Result<std::vector<BoxPlan>> readBoxes(Transaction& tx, int priced) {
  std::vector<BoxPlan> boxes;
  // A receipt that cannot be decoded returns an error from the callback and is not skipped, so a
  // damaged row does not quietly vanish from the list.
  TRY_STATUS(tx.ForEach(kSelectBoxes, {priced}, [&](const db::Row& r) -> Status {
    TRY_ASSIGN(BoxPlan plan, decodeReceipt(r.TextView(0)));
    boxes.push_back(std::move(plan));
    return core::Ok();
  }));
  return boxes;
}

}  // namespace

// The same constants that GetSnapshot runs, so the texts cannot drift apart. The boxes query
// stands here once although it runs twice, with priced 0 and 1.
const std::array<std::string_view, 4> kSnapshotQueries = {kSelectItems, kSelectEvents,
                                                          kSelectBoxes, kSelectBatches};

std::string normalizePurchaseDate(std::string_view date) {
  // An empty or blank date means today in local time. Other text is only trimmed, not checked: "
  // 2024-05-01 " becomes "2024-05-01".
  std::string_view trimmed = core::TrimSpace(date);
  if (trimmed.empty()) return core::TodayLocal();
  return std::string(trimmed);
}

Result<AccessorySnapshot> accessoryRepo::GetSnapshot(const core::Context& ctx) {
  // One read transaction covers all five reads, so the lists agree with each other: an item and
  // its events cannot come from different moments.
  TRY_ASSIGN(Transaction tx, db_.BeginRead(ctx));
  AccessorySnapshot snap;
  TRY_ASSIGN(snap.items, readItems(tx));
  TRY_STATUS(db::ReadAll(tx, kSelectEvents, snap.stock_events, readEvent));
  // stock_boxes are the receipts without a price, boxes those with one.
  TRY_ASSIGN(snap.stock_boxes, readBoxes(tx, 0));
  TRY_ASSIGN(snap.boxes, readBoxes(tx, 1));
  TRY_STATUS(db::ReadAll(tx, kSelectBatches, snap.batches, readBatch)
                 .map_error(WrapWith("查询配件采购记录失败")));
  // Taken while the transaction is still open, so the number belongs to the lists just read. The
  // handler files the cached answer under it.
  snap.generation = tx.Generation();
  TRY_STATUS(tx.Commit());
  return snap;
}

Result<std::vector<AccessoryItem>> accessoryRepo::ReadStock(const core::Context& ctx) {
  TRY_ASSIGN(Transaction tx, db_.BeginRead(ctx));
  TRY_ASSIGN(auto items, readItems(tx));
  TRY_STATUS(tx.Commit());
  return items;
}

Result<int64_t> accessoryRepo::CreateItem(const core::Context& ctx,
                                          const CreateAccessoryRequest& req) {
  // Item and first purchase share a transaction, so a failed purchase insert leaves no item
  // behind.
  TRY_ASSIGN(Transaction tx, db_.Begin(ctx).map_error(WrapWith("开启新增配件事务失败")));
  std::string now = core::NowUTC();
  TRY_ASSIGN(
      auto item,
      tx.Exec("INSERT INTO accessory_items (category,name,spec_size,material_finish,unit,"
              "quantity,low_stock_threshold,location,purchase_url,notes,created_at,"
              "updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
              {req.category, req.name, req.spec_size, req.material_finish, req.unit, req.quantity,
               req.low_stock_threshold, req.location, req.purchase_url, req.notes, now, now})
          .map_error(WrapWith("写入配件规格失败")));
  int64_t id = item.last_insert_id;
  // The purchase is a record only and is not added to the stock: quantity 10 with
  // purchase_quantity 4 stores an item of 10. A purchase_quantity of 0 or less writes no purchase
  // even when record_purchase is set.
  if (req.record_purchase && req.purchase_quantity > 0) {
    std::string date = normalizePurchaseDate(req.purchase_date);
    TRY_STATUS(tx.Exec("INSERT INTO accessory_batches (item_id,purchase_date,channel,quantity,"
                       "total_price,currency,notes,created_at,updated_at) "
                       "VALUES (?,?,?,?,?,'CNY',?,?,?)",
                       {id, date, req.channel, req.purchase_quantity, req.total_price,
                        req.batch_notes, now, now})
                   .map_error(WrapWith("写入配件初始采购记录失败")));
  }
  TRY_STATUS(tx.Commit().map_error(WrapWith("提交新增配件事务失败")));
  return id;
}

Status accessoryRepo::UpdateItem(const core::Context& ctx, int64_t id,
                                 const UpdateAccessoryRequest& req) {
  // Sets the count directly and writes no event. An earlier event can then be undone only if the
  // item still has that event's after_qty and unit.
  TRY_ASSIGN(auto res,
             db_.Exec(ctx,
                      "UPDATE accessory_items SET category=?,name=?,spec_size=?,material_finish=?,"
                      "unit=?,quantity=?,low_stock_threshold=?,location=?,purchase_url=?,notes=?,"
                      "updated_at=? WHERE id=?",
                      {req.category, req.name, req.spec_size, req.material_finish, req.unit,
                       req.quantity, req.low_stock_threshold, req.location, req.purchase_url,
                       req.notes, core::NowUTC(), id})
                 .map_error(WrapWith("更新配件规格失败")));
  // SQLite counts matched rows even when the new values equal the old ones, so 0 means that the id
  // does not exist.
  if (res.rows_affected == 0) return Err(core::kErrAccessoryNotFound);
  return core::Ok();
}

Status accessoryRepo::DeleteItems(const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Without this, the statement would be built with an empty id list.
  if (ids.empty()) return core::Ok();
  db::Args args(ids.begin(), ids.end());
  std::string sql =
      "DELETE FROM accessory_items WHERE id IN (" + db::Placeholders(ids.size()) + ")";
  // The number of deleted rows is not looked at: unknown ids are passed over, and a repeated id
  // does no harm inside IN.
  TRY_STATUS(db_.Exec(ctx, sql, args));
  return core::Ok();
}

Result<int64_t> accessoryRepo::AdjustStock(const core::Context& ctx, int64_t id,
                                           std::string_view mode, int64_t delta, int64_t quantity) {
  TRY_ASSIGN(Transaction tx, db_.Begin(ctx));
  TRY_ASSIGN(auto found, tx.QueryOne("SELECT quantity FROM accessory_items WHERE id=?", {id},
                                     [](const db::Row& r) { return r.Int(0); }));
  if (!found) return Err(core::kErrAccessoryNotFound);
  const int64_t current = *found;
  // Any mode other than "delta" takes quantity as the new count.
  int64_t next = quantity;
  if (mode == "delta") {
    // Written as a subtraction because current + delta could itself overflow. With current at 10,
    // the largest delta accepted is the int64 maximum minus 10.
    if (delta > kMaxCount - current) return Err(Error("库存数量超出范围"));
    next = current + delta;  // current >= 0, so a negative delta cannot overflow
    // Taking out more than there is empties the stock: 5 with delta -8 gives -3, stored as 0. The
    // event then records 5 to 0, so an undo brings back 5.
    if (next < 0) next = 0;
  }
  // Only an absolute count can still be negative here, since a delta result was raised to 0 above.
  if (next < 0) return Err(core::kErrNegativeAccessoryStock);
  // An unchanged count writes no event. This includes a delta of -3 on an item already at 0, which
  // leaves earlier events undoable.
  if (next == current) {
    if (mode == "set") {
      // Confirming the present count is a deliberate check: nothing before it may be undone.
      TRY_STATUS(
          tx.Exec("UPDATE accessory_events SET can_undo=0 WHERE item_id=? AND can_undo=1", {id}));
    }
    TRY_STATUS(tx.Commit());
    // 0 stands for "no event was written".
    return int64_t{0};
  }
  std::string now = core::NowUTC();
  TRY_STATUS(
      tx.Exec("UPDATE accessory_items SET quantity=?,updated_at=? WHERE id=?", {next, now, id}));
  // Name, size and unit are copied from the item, so the event keeps them as they were even after
  // the item is edited. can_undo and undone_at are not listed and take the table's defaults.
  TRY_ASSIGN(auto event,
             tx.Exec("INSERT INTO accessory_events (item_id,name,spec_size,unit,mode,before_qty,"
                     "after_qty,created_at) SELECT id,name,spec_size,unit,?,?,?,? "
                     "FROM accessory_items WHERE id=?",
                     {mode, current, next, now, id}));
  TRY_STATUS(tx.Commit());
  return event.last_insert_id;
}

Status accessoryRepo::UndoStock(const core::Context& ctx, int64_t event_id) {
  TRY_ASSIGN(Transaction tx, db_.Begin(ctx));
  std::string now = core::NowUTC();
  struct Undone {
    int64_t item_id;
    int64_t before;
    int64_t after;
    std::string unit;
  };
  // Claims the event and reads it in one statement, so a second undo of the same event finds no
  // row. An unknown id and an event whose can_undo was cleared end the same way.
  TRY_ASSIGN(auto undone, tx.QueryOne("UPDATE accessory_events SET can_undo=0,undone_at=? "
                                      "WHERE id=? AND can_undo=1 AND undone_at='' "
                                      "RETURNING item_id,before_qty,after_qty,unit",
                                      {now, event_id}, [](const db::Row& r) {
                                        return Undone{r.Int(0), r.Int(1), r.Int(2), r.Text(3)};
                                      }));
  if (!undone) return Err(core::kErrUndoRefused);
  // For an event that went from 5 to 8, the update below sets 5 only if the item still holds 8 in
  // the same unit.
  const auto& [item_id, before, after, unit] = *undone;
  // Only while the item still holds what the event left; otherwise the rollback restores the event.
  TRY_ASSIGN(auto res, tx.Exec("UPDATE accessory_items SET quantity=?,updated_at=? "
                               "WHERE id=? AND quantity=? AND unit=?",
                               {before, now, item_id, after, unit}));
  if (res.rows_affected != 1) return Err(core::kErrUndoRefused);
  TRY_STATUS(tx.Commit());
  return core::Ok();
}

Status accessoryRepo::AddBatch(const core::Context& ctx, const AddAccessoryBatchRequest& req) {
  TRY_ASSIGN(Transaction tx, db_.Begin(ctx).map_error(WrapWith("开启补货入库事务失败")));
  // Tells a missing item apart from an overflow, which would both show up as 0 updated rows
  // further down.
  TRY_ASSIGN(auto found, tx.QueryOne("SELECT 1 FROM accessory_items WHERE id=?", {req.item_id},
                                     [](const db::Row&) { return true; }));
  if (!found) return Err(core::kErrAccessoryNotFound);
  std::string now = core::NowUTC();
  std::string date = normalizePurchaseDate(req.purchase_date);
  TRY_STATUS(
      tx.Exec("INSERT INTO accessory_batches (item_id,purchase_date,channel,quantity,total_price,"
              "currency,notes,created_at,updated_at) VALUES (?,?,?,?,?,'CNY',?,?,?)",
              {req.item_id, date, req.channel, req.quantity, req.total_price, req.notes, now, now})
          .map_error(WrapWith("写入补货记录失败")));
  // The guard keeps SQLite from turning an overflowing sum into a floating-point count.
  TRY_ASSIGN(auto upd, tx.Exec("UPDATE accessory_items SET quantity = quantity + ?, updated_at = ? "
                               "WHERE id = ? AND quantity <= 9223372036854775807 - ?",
                               {req.quantity, now, req.item_id, req.quantity})
                           .map_error(WrapWith("累加配件库存失败")));
  // The item was found in this same transaction, so no updated row means that the guard failed.
  // Returning here also takes back the purchase inserted above.
  if (upd.rows_affected != 1) return Err(Error("库存数量超出范围"));
  TRY_STATUS(tx.Commit());
  return core::Ok();
}

Status accessoryRepo::UpdateBatch(const core::Context& ctx, int64_t id,
                                  const UpdateAccessoryBatchRequest& req) {
  // Changes the purchase row alone: correcting a quantity from 10 to 12 does not add 2 to the
  // item's stock. A blank date is replaced by today's, not left at the old one.
  TRY_ASSIGN(auto res, db_.Exec(ctx,
                                "UPDATE accessory_batches SET purchase_date=?,channel=?,quantity=?,"
                                "total_price=?,notes=?,updated_at=? WHERE id=?",
                                {normalizePurchaseDate(req.purchase_date), req.channel,
                                 req.quantity, req.total_price, req.notes, core::NowUTC(), id})
                           .map_error(WrapWith("更新配件采购记录失败")));
  if (res.rows_affected == 0) return Err(core::kErrAccessoryBatchNotFound);
  return core::Ok();
}

Status accessoryRepo::DeleteBatch(const core::Context& ctx, int64_t id) {
  // As with an edit, the item's count stays: the pieces bought are not taken out of stock.
  TRY_ASSIGN(auto res, db_.Exec(ctx, "DELETE FROM accessory_batches WHERE id=?", {id})
                           .map_error(WrapWith("删除配件采购记录失败")));
  if (res.rows_affected == 0) return Err(core::kErrAccessoryBatchNotFound);
  return core::Ok();
}

Result<BoxPlan> accessoryRepo::ApplyBox(const core::Context& ctx, std::string_view request_id,
                                        const BoxDecision& decide) {
  // The replay check, the stock read and the writes share this transaction, so a box is either
  // fully applied with its receipt or leaves nothing.
  TRY_ASSIGN(Transaction tx, db_.Begin(ctx));
  TRY_ASSIGN(auto stored, tx.QueryOne("SELECT receipt FROM accessory_boxes WHERE request_id=?",
                                      {request_id}, [](const db::Row& r) { return r.Text(0); }));
  if (stored) {
    // A replay: answer from the receipt; the transaction rolls back untouched.
    TRY_ASSIGN(BoxPlan receipt, decodeReceipt(*stored));
    // decide gets no items and a non-null receipt, which tells it that the box is already stored.
    // Its result is returned as it is, so it can still refuse the replay.
    return decide({}, &receipt);
  }
  TRY_ASSIGN(auto items, readItems(tx));
  // A null receipt marks a new box. An error from decide ends the call before anything is written.
  TRY_ASSIGN(BoxPlan plan, decide(items, nullptr));

  std::string now = core::NowUTC();
  for (BoxLine& row : plan.rows) {
    if (row.item_id != 0) {
      // row.before is the count the plan was made from: before 10 and quantity 5 gives 15 only
      // while the item holds 10. If two rows name the same item, the second must carry the count
      // left by the first, here 15.
      TRY_ASSIGN(auto res, tx.Exec("UPDATE accessory_items SET quantity=quantity+?,updated_at=? "
                                   "WHERE id=? AND quantity=?",
                                   {row.quantity, now, row.item_id, row.before}));
      // One mismatch undoes the rows already applied as well, so a box is never partly in stock.
      if (res.rows_affected != 1) return Err(Error("配件数量已变更，已回滚"));
      continue;
    }
    TRY_ASSIGN(
        auto res,
        tx.Exec("INSERT INTO accessory_items (category,name,spec_size,material_finish,"
                "unit,location,quantity,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?)",
                {plan.input.category, plan.input.name, row.spec_size, plan.input.material_finish,
                 plan.input.unit, plan.input.location, row.quantity, now, now}));
    // Written back into the plan so that both the stored receipt and the returned plan name the
    // new item instead of 0.
    row.item_id = res.last_insert_id;
  }
  // Has to follow the loop, which fills in the new item ids.
  std::string receipt = core::ToJson(plan);
  // priced records whether a total is present, not its size: a total of 0 cents counts as priced.
  // No row goes to accessory_batches or accessory_events, so the receipt is the only record this
  // method leaves of the box.
  TRY_STATUS(
      tx.Exec("INSERT INTO accessory_boxes (request_id,revision,receipt,priced) VALUES (?,?,?,?)",
              {request_id, plan.revision, receipt, plan.total_cents.has_value()}));
  TRY_STATUS(tx.Commit());
  return plan;
}

}  // namespace norrin::accessory
