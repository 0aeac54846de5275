// Seeding of the embedded catalogue inside the migration transaction: writes only on the first
// start and after an upgrade that ships another catalogue version, and records both versions.
#pragma once

#include "catalog/bundle.h"
#include "core/result.h"
#include "db/database.h"

namespace norrin::catalog {

// The seeding step given to db::Migrate.
core::Status seedEmbeddedCatalog(db::Transaction& tx);

// The same seeding with a given bundle in place of the embedded one.
core::Status SeedCatalogBundle(db::Transaction& tx, const CatalogBundle& bundle);

// The insert of one official colour that turns into an update of an existing, official, not
// user-edited row (brand_slug, hidden and user_overridden stay); shared with the merge.
// Parameters: catalog_key, brand_slug, brand, material, series, finish, name, official_code,
// hex, appearance, updated_at.
extern const std::string_view kUpsertOfficialColor;

}  // namespace norrin::catalog
