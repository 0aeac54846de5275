// Databases for tests of repositories and services: a fresh file migrated by the real migration,
// or a file laid out by a script (an older release's layout, say), plus one-value queries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/temp_dir.h"

namespace norrin::testing {

// Opens <dir>/norrin.db and migrates it; a failure fails the test and aborts.
std::unique_ptr<db::Database> OpenMigratedTestDB(const TempDir& dir);

// Opens path (not migrated); a failure fails the test and aborts.
std::unique_ptr<db::Database> OpenTestDB(const std::string& path);

// Opens path and runs script (several statements) on it, unmigrated: the set-up of a database
// written by an earlier release. A failure fails the test and aborts.
std::unique_ptr<db::Database> OpenScriptedTestDB(const std::string& path, std::string_view script);

// Runs script on db; a failure fails the test.
void RunScript(db::Database& db, std::string_view script);

// The first column of the first row as text: "<no row>" when there is none; a failure fails
// the test and gives "<error>".
std::string QueryText(db::Database& db, std::string_view sql, const db::Args& args = {});

// The first column of the first row as an integer; no row or a failure fails the test and
// gives -1.
int64_t QueryInt(db::Database& db, std::string_view sql, const db::Args& args = {});

// The steps of sql's query plan (EXPLAIN QUERY PLAN, every parameter NULL), one per line;
// a failure fails the test and gives "<error>".
std::string QueryPlan(db::Database& db, std::string_view sql);

}  // namespace norrin::testing
