/*
 * Runs the SQL of the filament store: it reads specs, batches and options as one snapshot and
 * applies the changes to them. A snapshot is either collected into records that own their text or
 * streamed row by row into JSON; both ways use the same queries and row readers inside one read
 * transaction. Batch writes keep quantity equal to the sum of the unopened, opened and depleted
 * counts. Changes to a single row by id report a missing row as an error, while the bulk changes
 * succeed however many rows they match.
 */
#include "filament/repo.h"

#include "core/time.h"

namespace norrin::filament {

using core::Err;
using core::Result;
using core::Status;
using core::WrapWith;

namespace {

// Bound as the currency of each new batch; the requests carry none, and UpdateBatch leaves the
// column alone.
constexpr std::string_view kCurrency = "CNY";

// ReadSpec reads these columns by position, so a change to the list must be made there as well.
constexpr std::string_view kSelectSpecs =
    "SELECT id, brand, material, series, color_name, official_code, color_hex, color_family, "
    "color_appearance, nominal_weight_g, notes, created_at, updated_at "
    "FROM filament_specs ORDER BY id DESC";

// The newest purchase comes first, with the higher id first among equal dates. ReadBatch depends
// on the column positions.
constexpr std::string_view kSelectBatches =
    "SELECT id, spec_id, purchase_date, channel, quantity, unit_price, currency, packaging, "
    "unopened_count, opened_count, depleted_count, notes, created_at, updated_at "
    "FROM purchase_batches ORDER BY purchase_date DESC, id DESC";

// The id settles equal sort_order values, which keeps the order stable between reads. ReadOption
// depends on the column positions.
constexpr std::string_view kSelectOptions =
    "SELECT id, category, value, parent_material, source, sort_order, created_at "
    "FROM custom_options ORDER BY sort_order ASC, id ASC";

// The twelve placeholders are bound by position in CreateSpecWithBatch.
constexpr std::string_view kInsertSpec =
    "INSERT INTO filament_specs (brand, material, series, color_name, official_code, color_hex, "
    "color_family, color_appearance, nominal_weight_g, notes, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// depleted_count is the literal 0, so thirteen columns take only twelve arguments. InsertBatchArgs
// must supply them in this order.
constexpr std::string_view kInsertBatch =
    "INSERT INTO purchase_batches (spec_id, purchase_date, channel, quantity, unit_price, "
    "currency, packaging, unopened_count, opened_count, depleted_count, notes, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)";

// The fields a new batch is written from, shared by create and add.
struct NewBatch {
  int64_t spec_id;
  // Text and price are held by reference, so a NewBatch must not outlive its request. Both callers
  // pass it as a temporary straight to InsertBatchArgs.
  const std::string& purchase_date;
  const std::string& channel;
  int64_t quantity;
  const std::optional<double>& unit_price;
  const std::string& packaging;
  const std::string& initial_status;
  const std::string& notes;
};

// Arguments of kInsertBatch; an opened batch starts with every spool opened.
db::Args InsertBatchArgs(const NewBatch& b, const std::string& now) {
  // Only the exact text "opened" counts as opened; any other status leaves the batch sealed. With
  // quantity 3, "opened" gives 0 unopened and 3 opened, anything else 3 and 0.
  const bool opened = b.initial_status == kStatusOpened;
  return {b.spec_id,
          b.purchase_date,
          b.channel,
          b.quantity,
          b.unit_price,
          kCurrency,
          b.packaging,
          opened ? int64_t{0} : b.quantity,
          opened ? b.quantity : int64_t{0},
          b.notes,
          now,
          now};
}

// The snapshot rows, as records that own their text or as views of the row being read.
template <class Text>
BasicFilamentSpec<Text> ReadSpec(const db::Row& r) {
  // The indexes follow kSelectSpecs. With std::string_view as Text the record points into the row,
  // so it must be used before the query moves on.
  return {r.Int(0),
          Text(r.TextView(1)),
          Text(r.TextView(2)),
          Text(r.TextView(3)),
          Text(r.TextView(4)),
          Text(r.TextView(5)),
          Text(r.TextView(6)),
          Text(r.TextView(7)),
          Text(r.TextView(8)),
          r.Int(9),
          Text(r.TextView(10)),
          Text(r.TextView(11)),
          Text(r.TextView(12))};
}

template <class Text>
BasicPurchaseBatch<Text> ReadBatch(const db::Row& r) {
  // The price is read as nullable so that an unknown price stays distinct from a price of 0.
  return {r.Int(0),
          r.Int(1),
          Text(r.TextView(2)),
          Text(r.TextView(3)),
          r.Int(4),
          r.NullableDouble(5),
          Text(r.TextView(6)),
          Text(r.TextView(7)),
          r.Int(8),
          r.Int(9),
          r.Int(10),
          Text(r.TextView(11)),
          Text(r.TextView(12)),
          Text(r.TextView(13))};
}

template <class Text>
BasicCustomOption<Text> ReadOption(const db::Row& r) {
  return {
      r.Int(0), Text(r.TextView(1)), Text(r.TextView(2)), Text(r.TextView(3)), Text(r.TextView(4)),
      r.Int(5), Text(r.TextView(6))};
}

// Both ways of reading the snapshot share these messages, so a failed query is reported alike.
constexpr std::string_view kErrReadSpecs = "查询耗材规格失败";
constexpr std::string_view kErrReadBatches = "查询采购批次失败";
constexpr std::string_view kErrReadOptions = "查询字典选项失败";

}  // namespace

const std::array<std::string_view, 3> kSnapshotQueries = {kSelectSpecs, kSelectBatches,
                                                          kSelectOptions};

// Collects the snapshot into records that own their text and so stay valid after the transaction
// ends. The first failed query returns at once with its own message.
Result<SpoolerySnapshot> spooleryRepo::GetSnapshot(const core::Context& ctx) {
  // One read transaction: no write can fall between the three reads.
  TRY_ASSIGN(auto tx, db_.BeginRead(ctx));
  SpoolerySnapshot snap;
  TRY_STATUS(db::ReadAll(tx, kSelectSpecs, snap.specs, ReadSpec<std::string>)
                 .map_error(WrapWith(kErrReadSpecs)));
  TRY_STATUS(db::ReadAll(tx, kSelectBatches, snap.batches, ReadBatch<std::string>)
                 .map_error(WrapWith(kErrReadBatches)));
  TRY_STATUS(db::ReadAll(tx, kSelectOptions, snap.options, ReadOption<std::string>)
                 .map_error(WrapWith(kErrReadOptions)));
  // Taken while the transaction is still open, so the number belongs to the same state as the
  // rows.
  snap.generation = tx.Generation();
  TRY_STATUS(tx.Commit());
  return snap;
}

// Writes the snapshot without holding its rows in memory and returns the generation it was read
// at.
Result<uint64_t> spooleryRepo::WriteSnapshot(const core::Context& ctx, core::JsonWriter& w) {
  TRY_ASSIGN(auto tx, db_.BeginRead(ctx));
  // The first failure stops the rest; what was written by then is discarded by the caller.
  core::Status st = core::Ok();
  // Builds the callback for one list. The three parameters are captured by value because they are
  // gone by the time the callback runs; the transaction, the writer and the status outlive it and
  // are shared by reference.
  auto rows = [&](std::string_view sql, auto read, std::string_view failure) {
    return [&, sql, read, failure] {
      // The layout function takes no result from its callbacks, so a failure travels through the
      // shared status. Later lists then skip their query, although their brackets are still
      // written.
      if (!st) return;
      st = tx.ForEach(sql, {}, [&](const db::Row& r) {
               // The record only views the current row, so it is written out before the next one
               // is fetched.
               read(r).WriteJson(w);
               w.ElementEnd();
             }).map_error(WrapWith(failure));
    };
  };
  WriteSnapshotJson(w, rows(kSelectSpecs, ReadSpec<std::string_view>, kErrReadSpecs),
                    rows(kSelectBatches, ReadBatch<std::string_view>, kErrReadBatches),
                    rows(kSelectOptions, ReadOption<std::string_view>, kErrReadOptions));
  TRY_STATUS(st);
  const uint64_t generation = tx.Generation();
  TRY_STATUS(tx.Commit());
  return generation;
}

// Inserts a spec and its first batch as one unit: an error before the commit returns early and
// leaves neither row behind. The result is the id of the new spec.
Result<int64_t> spooleryRepo::CreateSpecWithBatch(const core::Context& ctx,
                                                  const CreateFilamentRequest& req) {
  TRY_ASSIGN(auto tx, db_.Begin(ctx).map_error(WrapWith("开启新增耗材事务失败")));
  // Read once, so that the creation and update times of both rows are identical.
  const std::string now = core::NowUTC();

  TRY_ASSIGN(auto spec, tx.Exec(kInsertSpec, {req.brand, req.material, req.series, req.color_name,
                                              req.official_code, req.color_hex, req.color_family,
                                              req.color_appearance, req.nominal_weight_g,
                                              req.spec_notes, now, now})
                            .map_error(WrapWith("写入耗材规格失败")));
  // The batch refers to its spec by this id, so the spec has to be inserted first.
  const int64_t spec_id = spec.last_insert_id;

  TRY_STATUS(tx.Exec(kInsertBatch, InsertBatchArgs({spec_id, req.purchase_date, req.channel,
                                                    req.quantity, req.unit_price, req.packaging,
                                                    req.initial_status, req.batch_notes},
                                                   now))
                 .map_error(WrapWith("写入初始采购批次失败")));
  TRY_STATUS(tx.Commit().map_error(WrapWith("提交新增耗材事务失败")));
  return spec_id;
}

// Overwrites the editable columns with whatever the request holds, so a field the client left out
// is not preserved from the stored row. Only the id and created_at stay.
Status spooleryRepo::UpdateSpec(const core::Context& ctx, int64_t id,
                                const UpdateSpecRequest& req) {
  TRY_ASSIGN(auto res,
             db_.Exec(ctx,
                      "UPDATE filament_specs SET brand = ?, material = ?, series = ?, "
                      "color_name = ?, official_code = ?, color_hex = ?, color_family = ?, "
                      "color_appearance = ?, nominal_weight_g = ?, notes = ?, updated_at = ? "
                      "WHERE id = ?",
                      {req.brand, req.material, req.series, req.color_name, req.official_code,
                       req.color_hex, req.color_family, req.color_appearance, req.nominal_weight_g,
                       req.notes, core::NowUTC(), id})
                 .map_error(WrapWith("更新耗材规格失败")));
  // SQLite counts a matched row even if its values do not change, so zero means that the id does
  // not exist.
  if (res.rows_affected == 0) return Err(core::kErrSpecNotFound);
  return core::Ok();
}

Status spooleryRepo::AddBatch(const core::Context& ctx, const AddBatchRequest& req) {
  // The existence check and the insert are separate statements; a spec deleted in
  // between is caught by the foreign key.
  TRY_ASSIGN(auto found, db_.QueryOne(ctx, "SELECT 1 FROM filament_specs WHERE id = ?",
                                      {req.spec_id}, [](const db::Row&) { return true; }));
  // Checking first gives a missing spec its own error instead of a general constraint failure.
  if (!found) return Err(core::kErrSpecNotFound);

  const std::string now = core::NowUTC();
  TRY_STATUS(
      db_.Exec(ctx, kInsertBatch,
               InsertBatchArgs({req.spec_id, req.purchase_date, req.channel, req.quantity,
                                req.unit_price, req.packaging, req.initial_status, req.notes},
                               now)));
  return core::Ok();
}

Status spooleryRepo::UpdateBatch(const core::Context& ctx, int64_t id,
                                 const UpdateBatchRequest& req) {
  // The quantity is derived, never taken from the client: counts of 1, 2 and 3 store 6.
  // MarkSpecsDepleted relies on this sum when it copies quantity into depleted_count.
  const int64_t quantity = req.unopened_count + req.opened_count + req.depleted_count;
  TRY_ASSIGN(auto res,
             db_.Exec(ctx,
                      "UPDATE purchase_batches SET purchase_date = ?, channel = ?, quantity = ?, "
                      "unit_price = ?, packaging = ?, unopened_count = ?, opened_count = ?, "
                      "depleted_count = ?, notes = ?, updated_at = ? WHERE id = ?",
                      {req.purchase_date, req.channel, quantity, req.unit_price, req.packaging,
                       req.unopened_count, req.opened_count, req.depleted_count, req.notes,
                       core::NowUTC(), id})
                 .map_error(WrapWith("更新采购批次失败")));
  if (res.rows_affected == 0) return Err(core::kErrBatchNotFound);
  return core::Ok();
}

Status spooleryRepo::DeleteBatch(const core::Context& ctx, int64_t id) {
  TRY_ASSIGN(auto res, db_.Exec(ctx, "DELETE FROM purchase_batches WHERE id = ?", {id})
                           .map_error(WrapWith("删除采购批次失败")));
  // Deleting the same id a second time ends here.
  if (res.rows_affected == 0) return Err(core::kErrBatchNotFound);
  return core::Ok();
}

// Moves one spool of the spec from unopened to opened, leaving quantity as it was. Choosing the
// batch and updating it share a transaction, so the choice still holds when the counts change.
Status spooleryRepo::OpenOneSpool(const core::Context& ctx, int64_t spec_id) {
  TRY_ASSIGN(auto tx, db_.Begin(ctx));
  // First in, first out; an empty date sorts before every dated batch.
  TRY_ASSIGN(auto batch_id, tx.QueryOne("SELECT id FROM purchase_batches "
                                        "WHERE spec_id = ? AND unopened_count > 0 "
                                        "ORDER BY purchase_date ASC, id ASC LIMIT 1",
                                        {spec_id}, [](const db::Row& r) { return r.Int(0); }));
  if (!batch_id) return Err(core::kErrNoSealedSpool);  // the transaction rolls back
  // Repeating the count condition means this statement cannot take unopened_count below zero on
  // its own.
  TRY_STATUS(
      tx.Exec("UPDATE purchase_batches SET unopened_count = unopened_count - 1, "
              "opened_count = opened_count + 1, updated_at = ? "
              "WHERE id = ? AND unopened_count > 0",
              {core::NowUTC(), *batch_id}));
  return tx.Commit();
}

// Uses up one spool. If a January batch has only sealed spools and a February batch has an open
// one, the February batch is picked despite its later date.
Status spooleryRepo::DepleteOneSpool(const core::Context& ctx, int64_t spec_id) {
  TRY_ASSIGN(auto tx, db_.Begin(ctx));
  // An open spool is used up before a sealed one; within each group the oldest purchase first.
  struct Pick {
    int64_t batch_id;
    int64_t opened_count;
  };
  TRY_ASSIGN(auto pick,
             tx.QueryOne("SELECT id, opened_count FROM purchase_batches "
                         "WHERE spec_id = ? AND (opened_count > 0 OR unopened_count > 0) "
                         "ORDER BY CASE WHEN opened_count > 0 THEN 0 ELSE 1 END, "
                         "purchase_date ASC, id ASC LIMIT 1",
                         {spec_id}, [](const db::Row& r) {
                           return Pick{r.Int(0), r.Int(1)};
                         }));
  if (!pick) return Err(core::kErrNoSpoolInStock);
  const auto [batch_id, opened_count] = *pick;
  const std::string now = core::NowUTC();
  // Open batches sort first, so a pick with none open means the spec has no open spool in any
  // batch. A sealed spool then goes straight to depleted without being counted as opened.
  if (opened_count > 0) {
    TRY_STATUS(
        tx.Exec("UPDATE purchase_batches SET opened_count = opened_count - 1, "
                "depleted_count = depleted_count + 1, updated_at = ? WHERE id = ?",
                {now, batch_id}));
  } else {
    TRY_STATUS(
        tx.Exec("UPDATE purchase_batches SET unopened_count = unopened_count - 1, "
                "depleted_count = depleted_count + 1, updated_at = ? WHERE id = ?",
                {now, batch_id}));
  }
  return tx.Commit();
}

// Marks the remaining spools of the given specs as used up. With quantity 5 split 2, 1 and 2, the
// counts become 0, 0 and 5, since quantity already includes the depleted ones. Batches with
// nothing left are filtered out and keep their updated_at.
Status spooleryRepo::MarkSpecsDepleted(const core::Context& ctx,
                                       const std::vector<int64_t>& spec_ids) {
  const std::string sql =
      "UPDATE purchase_batches SET depleted_count = quantity, unopened_count = 0, "
      "opened_count = 0, updated_at = ? WHERE spec_id IN (" +
      db::Placeholders(spec_ids.size()) + ") AND (unopened_count > 0 OR opened_count > 0)";
  const std::string now = core::NowUTC();
  // The time goes in first because its placeholder stands before the id list in the statement.
  db::Args args{now};
  args.insert(args.end(), spec_ids.begin(), spec_ids.end());
  TRY_STATUS(db_.Exec(ctx, sql, args));
  return core::Ok();
}

Status spooleryRepo::DeleteSpecs(const core::Context& ctx, const std::vector<int64_t>& spec_ids) {
  // The batches go with their spec through the cascading foreign key.
  const std::string sql =
      "DELETE FROM filament_specs WHERE id IN (" + db::Placeholders(spec_ids.size()) + ")";
  // Only the number of placeholders shapes the SQL text; the ids themselves are bound as
  // arguments. An id without a spec is passed over silently.
  TRY_STATUS(db_.Exec(ctx, sql, db::Args(spec_ids.begin(), spec_ids.end())));
  return core::Ok();
}

// Appends an option at the end of its category: if the highest sort_order there is 40, the new one
// gets 50. In an empty category MAX yields NULL, adding 10 keeps it NULL, and COALESCE falls back
// to 100. The category is therefore bound twice, once for the row and once for the subquery.
Status spooleryRepo::AddOption(const core::Context& ctx, std::string_view category,
                               std::string_view value, std::string_view parent_material) {
  // One statement, so the position is computed and used atomically; an existing triple stays
  // as it is, source and position included.
  TRY_STATUS(db_.Exec(ctx,
                      "INSERT OR IGNORE INTO custom_options "
                      "(category, value, parent_material, source, sort_order, created_at) "
                      "VALUES (?, ?, ?, 'custom', "
                      "(SELECT COALESCE(MAX(sort_order) + 10, 100) FROM custom_options "
                      "WHERE category = ?), ?)",
                      {category, value, parent_material, category, core::NowUTC()}));
  return core::Ok();
}

Status spooleryRepo::DeleteOption(const core::Context& ctx, int64_t id) {
  TRY_ASSIGN(auto res, db_.Exec(ctx, "DELETE FROM custom_options WHERE id = ?", {id}));
  // No row matched, so the option does not exist or was already deleted.
  if (res.rows_affected == 0) return Err(core::kErrOptionNotFound);
  return core::Ok();
}

}  // namespace norrin::filament
