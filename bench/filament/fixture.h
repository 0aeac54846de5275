// A filament store of realistic size for the snapshot benchmarks: 1,000 specs with
// 3,000 purchase batches, the default dictionary and some custom options.
#pragma once

#include <string>

#include "core/result.h"

namespace norrin::bench {

struct FixtureSize {
  int specs = 1000;
  int batches = 3000;
  int custom_options = 60;
};

// Creates (or replaces) the database file at path, migrates it and fills it.
core::Status WriteFilamentFixture(const std::string& path, FixtureSize size = {});

}  // namespace norrin::bench
