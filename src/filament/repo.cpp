#include "filament/repo.h"

#include "core/time.h"

namespace norrin::filament {

using core::Err;
using core::Result;
using core::Status;
using core::Wrap;

namespace {

constexpr std::string_view kCurrency = "CNY";

constexpr std::string_view kSelectSpecs =
    "SELECT id, brand, material, series, color_name, official_code, color_hex, color_family, "
    "color_appearance, nominal_weight_g, notes, created_at, updated_at "
    "FROM filament_specs ORDER BY id DESC";

constexpr std::string_view kSelectBatches =
    "SELECT id, spec_id, purchase_date, channel, quantity, unit_price, currency, packaging, "
    "unopened_count, opened_count, depleted_count, notes, created_at, updated_at "
    "FROM purchase_batches ORDER BY purchase_date DESC, id DESC";

constexpr std::string_view kSelectOptions =
    "SELECT id, category, value, parent_material, source, sort_order, created_at "
    "FROM custom_options ORDER BY sort_order ASC, id ASC";

constexpr std::string_view kInsertSpec =
    "INSERT INTO filament_specs (brand, material, series, color_name, official_code, color_hex, "
    "color_family, color_appearance, nominal_weight_g, notes, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kInsertBatch =
    "INSERT INTO purchase_batches (spec_id, purchase_date, channel, quantity, unit_price, "
    "currency, packaging, unopened_count, opened_count, depleted_count, notes, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)";

// The fields a new batch is written from, shared by create and add.
struct NewBatch {
  int64_t spec_id;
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

// Appends every row of one snapshot query. A failed query is wrapped with query_failed; that
// includes a failure of the first step, where a cached statement reports what a fresh prepare
// would (a missing table, say). A failure later in the iteration is returned as it is.
template <class T, class ReadRow>
Status ReadAll(db::Connection& conn, const core::Context& ctx, std::string_view sql,
               std::string_view query_failed, std::vector<T>& out, ReadRow read_row) {
  auto rows = conn.Query(ctx, sql);
  if (!rows) return Err(Wrap(query_failed, rows.error()));
  for (bool first = true;; first = false) {
    auto more = rows->Next();
    if (!more) return Err(first ? Wrap(query_failed, more.error()) : more.error());
    if (!*more) return core::Ok();
    out.push_back(read_row(*rows));
  }
}

}  // namespace

std::string buildInPlaceholders(size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('?');
  }
  return out;
}

Result<SpoolerySnapshot> spooleryRepo::GetSnapshot(const core::Context& ctx) {
  // The three reads share one hold of the connection, each result set consumed before the next
  // query starts; no write can fall between them.
  return db_.WithConnection(ctx, [&](db::Connection& conn) -> Result<SpoolerySnapshot> {
    SpoolerySnapshot snap;
    TRY_STATUS(
        ReadAll(conn, ctx, kSelectSpecs, "查询耗材规格失败", snap.specs, [](const db::Rows& r) {
          return FilamentSpec{r.Int(0),   r.Text(1),  r.Text(2), r.Text(3), r.Text(4),
                              r.Text(5),  r.Text(6),  r.Text(7), r.Text(8), r.Int(9),
                              r.Text(10), r.Text(11), r.Text(12)};
        }));
    TRY_STATUS(
        ReadAll(conn, ctx, kSelectBatches, "查询采购批次失败", snap.batches, [](const db::Rows& r) {
          return PurchaseBatch{
              r.Int(0),   r.Int(1),  r.Text(2), r.Text(3), r.Int(4),  r.NullableDouble(5),
              r.Text(6),  r.Text(7), r.Int(8),  r.Int(9),  r.Int(10), r.Text(11),
              r.Text(12), r.Text(13)};
        }));
    TRY_STATUS(
        ReadAll(conn, ctx, kSelectOptions, "查询字典选项失败", snap.options, [](const db::Rows& r) {
          return CustomOption{r.Int(0),  r.Text(1), r.Text(2), r.Text(3),
                              r.Text(4), r.Int(5),  r.Text(6)};
        }));
    return snap;
  });
}

Result<int64_t> spooleryRepo::CreateSpecWithBatch(const core::Context& ctx,
                                                  const CreateFilamentRequest& req) {
  auto tx = db_.Begin(ctx);
  if (!tx) return Err(Wrap("开启新增耗材事务失败", tx.error()));
  const std::string now = core::NowUTC();

  auto spec =
      tx->Exec(kInsertSpec, {req.brand, req.material, req.series, req.color_name, req.official_code,
                             req.color_hex, req.color_family, req.color_appearance,
                             req.nominal_weight_g, req.spec_notes, now, now});
  if (!spec) return Err(Wrap("写入耗材规格失败", spec.error()));
  const int64_t spec_id = spec->last_insert_id;

  auto batch = tx->Exec(kInsertBatch, InsertBatchArgs({spec_id, req.purchase_date, req.channel,
                                                       req.quantity, req.unit_price, req.packaging,
                                                       req.initial_status, req.batch_notes},
                                                      now));
  if (!batch) return Err(Wrap("写入初始采购批次失败", batch.error()));

  if (auto st = tx->Commit(); !st) return Err(Wrap("提交新增耗材事务失败", st.error()));
  return spec_id;
}

Status spooleryRepo::UpdateSpec(const core::Context& ctx, int64_t id,
                                const UpdateSpecRequest& req) {
  auto res = db_.Exec(ctx,
                      "UPDATE filament_specs SET brand = ?, material = ?, series = ?, "
                      "color_name = ?, official_code = ?, color_hex = ?, color_family = ?, "
                      "color_appearance = ?, nominal_weight_g = ?, notes = ?, updated_at = ? "
                      "WHERE id = ?",
                      {req.brand, req.material, req.series, req.color_name, req.official_code,
                       req.color_hex, req.color_family, req.color_appearance, req.nominal_weight_g,
                       req.notes, core::NowUTC(), id});
  if (!res) return Err(Wrap("更新耗材规格失败", res.error()));
  if (res->rows_affected == 0) return Err(core::kErrSpecNotFound);
  return core::Ok();
}

Status spooleryRepo::AddBatch(const core::Context& ctx, const AddBatchRequest& req) {
  // The existence check and the insert are separate statements; a spec deleted in
  // between is caught by the foreign key.
  auto count = db_.WithConnection(ctx, [&](db::Connection& conn) -> Result<int64_t> {
    TRY_ASSIGN(auto rows,
               conn.Query(ctx, "SELECT COUNT(*) FROM filament_specs WHERE id = ?", {req.spec_id}));
    TRY_ASSIGN(bool has_row, rows.Next());
    return has_row ? rows.Int(0) : 0;
  });
  if (!count) return Err(count.error());
  if (*count == 0) return Err(core::kErrSpecNotFound);

  const std::string now = core::NowUTC();
  auto res =
      db_.Exec(ctx, kInsertBatch,
               InsertBatchArgs({req.spec_id, req.purchase_date, req.channel, req.quantity,
                                req.unit_price, req.packaging, req.initial_status, req.notes},
                               now));
  if (!res) return Err(res.error());
  return core::Ok();
}

Status spooleryRepo::UpdateBatch(const core::Context& ctx, int64_t id,
                                 const UpdateBatchRequest& req) {
  const int64_t quantity = req.unopened_count + req.opened_count + req.depleted_count;
  auto res = db_.Exec(
      ctx,
      "UPDATE purchase_batches SET purchase_date = ?, channel = ?, quantity = ?, "
      "unit_price = ?, packaging = ?, unopened_count = ?, opened_count = ?, "
      "depleted_count = ?, notes = ?, updated_at = ? WHERE id = ?",
      {req.purchase_date, req.channel, quantity, req.unit_price, req.packaging, req.unopened_count,
       req.opened_count, req.depleted_count, req.notes, core::NowUTC(), id});
  if (!res) return Err(Wrap("更新采购批次失败", res.error()));
  if (res->rows_affected == 0) return Err(core::kErrBatchNotFound);
  return core::Ok();
}

Status spooleryRepo::DeleteBatch(const core::Context& ctx, int64_t id) {
  auto res = db_.Exec(ctx, "DELETE FROM purchase_batches WHERE id = ?", {id});
  if (!res) return Err(Wrap("删除采购批次失败", res.error()));
  if (res->rows_affected == 0) return Err(core::kErrBatchNotFound);
  return core::Ok();
}

Status spooleryRepo::OpenOneSpool(const core::Context& ctx, int64_t spec_id) {
  TRY_ASSIGN(auto tx, db_.Begin(ctx));
  // First in, first out; an empty date sorts before every dated batch.
  int64_t batch_id = 0;
  {
    TRY_ASSIGN(auto rows, tx.Query("SELECT id FROM purchase_batches "
                                   "WHERE spec_id = ? AND unopened_count > 0 "
                                   "ORDER BY purchase_date ASC, id ASC LIMIT 1",
                                   {spec_id}));
    TRY_ASSIGN(bool found, rows.Next());
    if (!found) return Err(core::kErrNoSealedSpool);  // the transaction rolls back
    batch_id = rows.Int(0);
  }
  TRY_STATUS(
      tx.Exec("UPDATE purchase_batches SET unopened_count = unopened_count - 1, "
              "opened_count = opened_count + 1, updated_at = ? "
              "WHERE id = ? AND unopened_count > 0",
              {core::NowUTC(), batch_id}));
  return tx.Commit();
}

Status spooleryRepo::DepleteOneSpool(const core::Context& ctx, int64_t spec_id) {
  TRY_ASSIGN(auto tx, db_.Begin(ctx));
  // An open spool is used up before a sealed one; within each group the oldest purchase first.
  int64_t batch_id = 0;
  int64_t opened_count = 0;
  {
    TRY_ASSIGN(auto rows, tx.Query("SELECT id, opened_count, unopened_count FROM purchase_batches "
                                   "WHERE spec_id = ? AND (opened_count > 0 OR unopened_count > 0) "
                                   "ORDER BY CASE WHEN opened_count > 0 THEN 0 ELSE 1 END, "
                                   "purchase_date ASC, id ASC LIMIT 1",
                                   {spec_id}));
    TRY_ASSIGN(bool found, rows.Next());
    if (!found) return Err(core::kErrNoSpoolInStock);
    batch_id = rows.Int(0);
    opened_count = rows.Int(1);
  }
  const std::string now = core::NowUTC();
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

Status spooleryRepo::MarkSpecsDepleted(const core::Context& ctx,
                                       const std::vector<int64_t>& spec_ids) {
  const std::string sql =
      "UPDATE purchase_batches SET depleted_count = quantity, unopened_count = 0, "
      "opened_count = 0, updated_at = ? WHERE spec_id IN (" +
      buildInPlaceholders(spec_ids.size()) + ") AND (unopened_count > 0 OR opened_count > 0)";
  const std::string now = core::NowUTC();
  db::Args args{now};
  args.insert(args.end(), spec_ids.begin(), spec_ids.end());
  TRY_STATUS(db_.Exec(ctx, sql, args));
  return core::Ok();
}

Status spooleryRepo::DeleteSpecs(const core::Context& ctx, const std::vector<int64_t>& spec_ids) {
  // The batches go with their spec through the cascading foreign key.
  const std::string sql =
      "DELETE FROM filament_specs WHERE id IN (" + buildInPlaceholders(spec_ids.size()) + ")";
  TRY_STATUS(db_.Exec(ctx, sql, db::Args(spec_ids.begin(), spec_ids.end())));
  return core::Ok();
}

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
  if (res.rows_affected == 0) return Err(core::kErrOptionNotFound);
  return core::Ok();
}

}  // namespace norrin::filament
