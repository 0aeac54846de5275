/*
 * Keeps the colour rows of catalog_colors: one ordered listing, plus writes that run in
 * transactions. The stored source steers the writes: custom rows get a key built here and are
 * really deleted, while official rows are edited in place or hidden. Editing an official row's
 * data raises user_overridden, and the upsert shared with seeding skips rows that carry it.
 * Restoring defaults therefore has to clear that flag and commit before it merges the bundle.
 */
#include "catalog/repo.h"

#include <chrono>

#include "catalog/flatten.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::catalog {

using core::Err;
using core::Result;
using core::Status;
using core::WrapWith;

namespace {

// ReadColor reads these columns by position, 0 to 15, so a column added or moved here must be
// changed there too. The trailing space lets a WHERE or ORDER BY clause be appended directly.
constexpr std::string_view kSelectColumns =
    "SELECT id, catalog_key, brand_slug, brand, material, series, finish, name, official_code, "
    "hex, appearance, source, user_overridden, hidden, deprecated, updated_at FROM catalog_colors ";
// The id breaks ties, so rows of one brand and material keep a fixed order between calls.
constexpr std::string_view kOrder =
    "ORDER BY CASE source WHEN 'custom' THEN 0 ELSE 1 END, brand ASC, material ASC, id ASC";

// Values are placed by position in the field order of CatalogColor. Most fields are strings, so
// swapping two of them in the struct would still compile and silently mix up the data.
CatalogColor ReadColor(const db::Row& r) {
  return CatalogColor{r.Int(0),       r.Text(1),      r.Text(2),       r.Text(3),
                      r.Text(4),      r.Text(5),      r.Text(6),       r.Text(7),
                      r.Text(8),      r.Text(9),      r.Text(10),      r.Text(11),
                      r.Int(12) == 1, r.Int(13) == 1, r.Int(14) == 1, r.Text(15)};
}

}  // namespace

Result<std::vector<CatalogColor>> catalogRepo::ListColors(const core::Context& ctx,
                                                          bool include_hidden) {
  std::string sql(kSelectColumns);
  if (!include_hidden) sql += "WHERE hidden = 0 AND deprecated = 0 ";
  sql += kOrder;
  std::vector<CatalogColor> out;
  // If the query fails part-way, the rows gathered so far are dropped and the caller gets only the
  // error.
  TRY_STATUS(db_.ForEach(ctx, sql, {}, [&](const db::Row& r) { out.push_back(ReadColor(r)); })
                 .map_error(WrapWith("查询色库颜色失败")));
  return out;
}

Result<CatalogColor> catalogRepo::CreateCustomColor(const core::Context& ctx,
                                                    const CreateCatalogColorRequest& req,
                                                    const std::string& appearance) {
  const std::string slug = normalizeBrandSlug(req.brand);
  // The clock value keeps keys apart for colours with the same brand and name: slug "acme" at
  // nanosecond count 1700 gives "custom:acme:1700". Seeded official keys begin with the brand slug
  // instead.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  CatalogColor c;
  c.catalog_key = "custom:" + slug + ":" + std::to_string(nanos);
  c.brand_slug = slug;
  c.brand = req.brand;
  c.material = req.material;
  c.series = req.series;
  c.finish = req.finish;
  c.name = req.name;
  c.official_code = req.official_code;
  c.hex = req.hex;
  c.appearance = appearance;
  c.source = std::string(kSourceCustom);
  c.updated_at = core::NowUTC();

  TRY_ASSIGN(db::Transaction tx, db_.Begin(ctx));
  TRY_ASSIGN(auto res,
             tx.Exec("INSERT INTO catalog_colors (catalog_key, brand_slug, brand, material, series, "
                     "finish, name, official_code, hex, appearance, source, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'custom', ?)",
                     {c.catalog_key, c.brand_slug, c.brand, c.material, c.series, c.finish,
                      c.name, c.official_code, c.hex, c.appearance, c.updated_at})
                 .map_error(WrapWith("新增自定义色卡失败")));
  // The id exists only after the insert. The statement names none of the three flag columns, so
  // they take the table's defaults, while the returned record reports them as false.
  c.id = res.last_insert_id;
  // The brand and material options are written in the colour's own transaction, so a failure here
  // returns before the commit. Series and finish add no option.
  TRY_STATUS(ensureCustomOptionInTx(tx, "brand", c.brand, "", kSourceCustom, c.updated_at));
  TRY_STATUS(ensureCustomOptionInTx(tx, "material", c.material, "", kSourceCustom, c.updated_at));
  TRY_STATUS(tx.Commit());
  return c;
}

// Overlays the given fields on the stored row and writes them all back, so one fixed UPDATE serves
// every combination of fields. The SELECT list, the given array and the first six UPDATE
// parameters must keep the same order, because one index runs through all of them.
Status catalogRepo::UpdateColor(const core::Context& ctx, int64_t id,
                                const UpdateCatalogColorRequest& req) {
  TRY_ASSIGN(db::Transaction tx, db_.Begin(ctx));
  // Stored name, hex, series, finish, official_code, appearance, then source and hidden.
  std::string fields[6];
  std::string source;
  bool hidden = false;
  TRY_ASSIGN(auto found,
             tx.QueryOne("SELECT name, hex, series, finish, official_code, appearance, source, "
                         "hidden FROM catalog_colors WHERE id = ?",
                         {id}, [&](const db::Row& r) {
                           for (int i = 0; i < 6; ++i) fields[i] = r.Text(i);
                           source = r.Text(6);
                           hidden = r.Int(7) == 1;
                           return true;
                         }));
  // An unknown id ends here, before anything is written.
  if (!found) return Err(core::kErrCatalogColorNotFound);

  const std::optional<std::string>* given[6] = {&req.name,   &req.hex,           &req.series,
                                                &req.finish, &req.official_code, &req.appearance};
  bool data_changed = false;
  for (int i = 0; i < 6; ++i) {
    if (!given[i]->has_value()) continue;
    std::string value = core::Trimmed(**given[i]);
    // Index 1 is the hex. Upper-casing it before the comparison means "#ff0000" sent over a stored
    // "#FF0000" is no change and does not mark the row as edited.
    if (i == 1) value = upperASCII(value);
    if (value != fields[i]) {
      fields[i] = std::move(value);
      data_changed = true;
    }
  }
  // Hiding or showing a colour leaves data_changed alone, so it does not by itself shield the row
  // from merges.
  if (req.hidden) hidden = *req.hidden;
  // Only an official colour whose data the user changed is protected from later merges.
  const bool mark_edited = source == kSourceOfficial && data_changed;
  const std::string now = core::NowUTC();
  // The CASE can raise user_overridden but never lower it: once a row is marked, an update that
  // changes nothing leaves the mark in place. updated_at moves on even when all values stay the
  // same.
  TRY_STATUS(tx.Exec(
      "UPDATE catalog_colors SET name = ?, hex = ?, series = ?, finish = ?, official_code = ?, "
      "appearance = ?, hidden = ?, updated_at = ?, "
      "user_overridden = CASE WHEN ? THEN 1 ELSE user_overridden END WHERE id = ?",
      {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], hidden, now, mark_edited,
       id}));
  return tx.Commit();
}

Status catalogRepo::DeleteOrHideColor(const core::Context& ctx, int64_t id) {
  TRY_ASSIGN(db::Transaction tx, db_.Begin(ctx));
  TRY_ASSIGN(auto source, tx.QueryOne("SELECT source FROM catalog_colors WHERE id = ?", {id},
                                      [](const db::Row& r) { return r.Text(0); }));
  if (!source) return Err(core::kErrCatalogColorNotFound);
  // The stored source decides between deleting and hiding, so callers need not know which kind of
  // colour an id belongs to.
  if (source == kSourceCustom) {
    TRY_STATUS(tx.Exec("DELETE FROM catalog_colors WHERE id = ?", {id}));
  } else {
    // Official colours are never deleted: a later merge would only bring them back.
    const std::string now = core::NowUTC();
    // The shared upsert does not touch hidden, so the colour stays hidden while later bundles
    // still refresh its data.
    TRY_STATUS(
        tx.Exec("UPDATE catalog_colors SET hidden = 1, updated_at = ? WHERE id = ?", {now, id}));
  }
  return tx.Commit();
}

Status catalogRepo::RestoreOfficialDefaults(const core::Context& ctx, const CatalogBundle& bundle) {
  {
    // This must be committed before the merge: the upsert passes over rows with user_overridden =
    // 1, so edits would otherwise survive the restore. The inner scope also ends this transaction
    // before ApplyOfficialMerge starts its own. Custom rows are left as they are.
    TRY_ASSIGN(db::Transaction tx, db_.Begin(ctx));
    TRY_STATUS(tx.Exec("UPDATE catalog_colors SET user_overridden = 0, hidden = 0 "
                       "WHERE source = 'official'"));
    TRY_STATUS(tx.Commit());
  }
  TRY_STATUS(ApplyOfficialMerge(ctx, bundle, ""));
  return core::Ok();
}

}  // namespace norrin::catalog
