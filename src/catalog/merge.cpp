// The lossless merge of an official bundle: new colours added, changed ones updated, vanished ones
// deprecated (never deleted), user-edited and custom rows untouched, hidden flags kept.
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "catalog/flatten.h"
#include "catalog/repo.h"
#include "catalog/seed.h"
#include "core/strings.h"
#include "core/time.h"

namespace norrin::catalog {

using core::Err;
using core::Result;
using core::Status;
using core::WrapWith;

namespace {

// One stored official colour as the merge sees it: the eight data fields that are compared with
// the bundle, and the two flags that decide how a difference counts. The catalogue key is not
// repeated here, since it is the key of the map that holds the row.
struct existingOfficialRow {
  std::string brand;
  std::string material;
  std::string series;
  std::string finish;
  std::string name;
  std::string official_code;
  std::string hex;
  std::string appearance;
  bool user_overridden = false;
  bool deprecated = false;
};

// What the database held before the merge. Classification reads only this snapshot, so the preview
// and the apply count by the same rules.
struct mergeState {
  std::unordered_map<std::string, existingOfficialRow> official;
  std::unordered_set<std::string> brand_options;     // lower case
  std::unordered_set<std::string> material_options;  // lower case
};

// Both queries run on one connection, and a failure in either returns without a state. Custom
// colours are left out by the source filter, which is why the merge never counts them.
Result<mergeState> loadMergeState(db::Database& database, const core::Context& ctx) {
  return database.WithConnection(ctx, [&](db::Connection& conn) -> Result<mergeState> {
    mergeState state;
    TRY_STATUS(conn.ForEach(ctx,
                            "SELECT catalog_key, brand, material, series, finish, name, "
                            "official_code, hex, appearance, user_overridden, deprecated "
                            "FROM catalog_colors WHERE source = 'official'",
                            {}, [&](const db::Row& r) {
                              // Columns are read by position: 0 is the key, 1 to 8 the data fields
                              // in the struct's order, 9 and 10 the flags. A change to the SELECT
                              // list must be made here and in the struct together.
                              state.official.emplace(
                                  r.Text(0),
                                  existingOfficialRow{r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                                                      r.Text(5), r.Text(6), r.Text(7), r.Text(8),
                                                      r.Int(9) == 1, r.Int(10) == 1});
                            }));
    TRY_STATUS(conn.ForEach(ctx,
                            "SELECT category, value FROM custom_options "
                            "WHERE category IN ('brand', 'material')",
                            {}, [&](const db::Row& r) {
                              // The query admits just two categories, so whatever is not "brand"
                              // is a material.
                              auto& set = r.TextView(0) == "brand" ? state.brand_options
                                                                   : state.material_options;
                              set.insert(core::ToLowerASCII(r.TextView(1)));
                            }));
    return state;
  });
}

// All eight data fields must match exactly, case included. The brand slug is not compared, because
// it is already part of the key by which the row was found.
bool SameData(const existingOfficialRow& row, const incomingCatalogEntry& e) {
  return row.brand == e.brand && row.material == e.material && row.series == e.series &&
         row.finish == e.finish && row.name == e.name && row.official_code == e.code &&
         row.hex == e.hex && row.appearance == e.appearance;
}

// Keeps the order of first appearance. The comparison is exact, so two spellings that differ only
// in case would both be listed.
void AppendOnce(std::vector<std::string>& list, const std::string& value) {
  for (const auto& v : list) {
    if (v == value) return;
  }
  list.push_back(value);
}

// The preview of merging entries into state; incoming receives the bundle's keys.
CatalogSyncPreview Classify(const mergeState& state, const std::vector<incomingCatalogEntry>& entries,
                            const CatalogBundle& bundle, const std::string& current_version,
                            std::unordered_set<std::string>& incoming) {
  CatalogSyncPreview p;
  p.remote_version = bundle.manifest.version;
  p.current_version = current_version;
  // Counts entries after flattening, so colours dropped there are missing from the total, while a
  // repeated key counts each time.
  p.total_incoming_count = static_cast<int64_t>(entries.size());
  incoming.reserve(entries.size());
  for (const auto& e : entries) {
    incoming.insert(e.key);
    if (!state.brand_options.contains(core::ToLowerASCII(e.brand))) AppendOnce(p.new_brands, e.brand);
    if (!state.material_options.contains(core::ToLowerASCII(e.material))) {
      AppendOnce(p.new_materials, e.material);
    }
    // The order of these tests matters. A user-edited row counts as skipped even when its data
    // differs or it is deprecated. A deprecated row counts as updated even with equal data, since
    // the merge brings it back. An unchanged active row raises no counter. The state is not
    // altered here, so a new key that occurs twice counts as two new colours.
    auto it = state.official.find(e.key);
    if (it == state.official.end()) {
      ++p.new_colors;
    } else if (it->second.user_overridden) {
      ++p.skipped_user_edited;
    } else if (it->second.deprecated || !SameData(it->second, e)) {
      ++p.updated_colors;
    }
  }
  // Rows that are stored but not incoming. User-edited rows count here too, and rows already
  // deprecated are not counted again.
  for (const auto& [key, row] : state.official) {
    if (!row.deprecated && !incoming.contains(key)) ++p.deprecated_colors;
  }
  return p;
}

}  // namespace

// Adds an option at the end of its category unless the same category, parent and value exist. The
// new sort order is the category's highest plus 10, so 130 gives 140. In an empty category MAX is
// null, the sum is null too, and COALESCE yields 100. The category is therefore bound twice, once
// for the row and once for the subquery.
Status ensureCustomOptionInTx(db::Transaction& tx, std::string_view category,
                              std::string_view value, std::string_view parent_material,
                              std::string_view source, const std::string& created_at) {
  // A blank value is not an error, there is simply nothing to store.
  if (value.empty()) return core::Ok();
  auto res = tx.Exec(
      "INSERT INTO custom_options (category, value, parent_material, source, sort_order, "
      "created_at) VALUES (?, ?, ?, ?, COALESCE((SELECT MAX(sort_order) FROM custom_options "
      "WHERE category = ?) + 10, 100), ?) "
      "ON CONFLICT (category, parent_material, value) DO NOTHING",
      {category, value, parent_material, source, category, created_at});
  if (!res) return Err(res.error());
  return core::Ok();
}

// Reads and classifies without writing. The set of incoming keys is needed only by the apply and
// is dropped here.
Result<CatalogSyncPreview> catalogRepo::PreviewOfficialMerge(const core::Context& ctx,
                                                             const CatalogBundle& bundle,
                                                             const std::string& current_version) {
  TRY_ASSIGN(mergeState state, loadMergeState(db_, ctx));
  std::unordered_set<std::string> incoming;
  return Classify(state, flattenBundle(bundle), bundle, current_version, incoming);
}

// Classifies first and writes afterwards, so the returned counts describe the state before the
// merge. Upserts, options and deprecations share one transaction: either all of them are stored or
// none.
Result<CatalogSyncPreview> catalogRepo::ApplyOfficialMerge(const core::Context& ctx,
                                                           const CatalogBundle& bundle,
                                                           const std::string& current_version) {
  TRY_ASSIGN(mergeState state, loadMergeState(db_, ctx));
  const std::vector<incomingCatalogEntry> entries = flattenBundle(bundle);
  std::unordered_set<std::string> incoming;
  const CatalogSyncPreview preview = Classify(state, entries, bundle, current_version, incoming);
  // An empty bundle never deprecates the stored catalogue.
  if (entries.empty()) return preview;

  // Rolls back on every early return.
  TRY_ASSIGN(auto tx, db_.Begin(ctx).map_error(WrapWith("开启色库无损合并事务失败")));
  // One timestamp serves the whole merge, so its rows and options carry the same time.
  const std::string now = core::NowUTC();
  TRY_STATUS(tx.Prepare(kUpsertOfficialColor).map_error(WrapWith("准备色库合并语句失败")));

  // Options already ensured in this merge: the same triple need not be written twice.
  std::set<std::tuple<std::string_view, std::string, std::string>> ensured;
  // Filters out blanks and triples already handled before they reach the database. A thousand PLA
  // colours of one brand cause one brand and one material insert. The set may hold the category as
  // a view because the callers below pass string literals; value and parent are copied.
  auto ensure = [&](std::string_view category, const std::string& value,
                    const std::string& parent) -> Status {
    if (value.empty() || !ensured.emplace(category, value, parent).second) return core::Ok();
    return ensureCustomOptionInTx(tx, category, value, parent, kSourceOfficial, now);
  };
  const std::string no_parent;
  for (const auto& e : entries) {
    // Runs for user-edited rows as well, because the loop does not consult the loaded flags.
    // Keeping the user's data is therefore the task of the upsert statement, and a change to it
    // must preserve that.
    TRY_STATUS(tx.Exec(kUpsertOfficialColor, {e.key, e.brand_slug, e.brand, e.material, e.series,
                                              e.finish, e.name, e.code, e.hex, e.appearance, now})
                   .map_error(WrapWith("合并官方色卡(" + e.key + ")失败")));
    TRY_STATUS(ensure("brand", e.brand, no_parent));
    TRY_STATUS(ensure("material", e.material, no_parent));
    // A series becomes an option under its material only if it tells something new. "Silk" under
    // PLA is stored, while "PLA" under PLA and the colour word "绿色" are not.
    if (!e.series.empty() && e.series != e.material && !isColorFamilyWord(e.series)) {
      TRY_STATUS(ensure("series", e.series, e.material));
    }
  }

  // Every key is collected, and the query finished, before any update runs.
  std::vector<std::string> vanished;
  TRY_STATUS(tx.ForEach(
      "SELECT catalog_key FROM catalog_colors WHERE source = 'official' AND deprecated = 0", {},
      [&](const db::Row& r) {
        std::string_view key = r.TextView(0);
        // The set looks up std::string keys, so the view is copied for the search, and the vector
        // keeps a copy of its own.
        if (!incoming.contains(std::string(key))) vanished.emplace_back(key);
      }));
  // Only the flag and the time change, so the user's edits and the hidden flag survive. Rows
  // deprecated earlier were not selected and keep their old time.
  for (const auto& key : vanished) {
    TRY_STATUS(tx.Exec("UPDATE catalog_colors SET deprecated = 1, updated_at = ? "
                       "WHERE catalog_key = ?",
                       {now, key}));
  }

  TRY_STATUS(tx.Commit().map_error(WrapWith("提交色库合并事务失败")));
  return preview;
}

}  // namespace norrin::catalog
