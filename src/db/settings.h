// The one key-value store of the system (table app_settings); no cache, so every reader sees the
// last write. Its writes leave the database's data generation as it was: no cached snapshot is
// built from the settings.
#pragma once

#include <string>

#include "core/context.h"
#include "core/result.h"
#include "db/database.h"

namespace norrin::db {

class SettingsRepository {
 public:
  virtual ~SettingsRepository() = default;
  // The value of key; a key without a row gives "" and no error.
  virtual core::Result<std::string> Get(const core::Context& ctx, const std::string& key) = 0;
  // Inserts or replaces the value; updated_at becomes the current UTC time either way.
  virtual core::Status Set(const core::Context& ctx, const std::string& key,
                           const std::string& value) = 0;
};

class settingsRepo final : public SettingsRepository {
 public:
  explicit settingsRepo(Database& db) : db_(db) {}
  core::Result<std::string> Get(const core::Context& ctx, const std::string& key) override;
  core::Status Set(const core::Context& ctx, const std::string& key,
                   const std::string& value) override;

 private:
  Database& db_;
};

}  // namespace norrin::db
