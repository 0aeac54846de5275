// Writes the filament benchmark store: filament_fixture <database file> [batches]; the specs are a
// third as many as the batches (default 3,000 batches over 1,000 specs).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fixture.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <database file> [batches]\n", argv[0]);
    return 2;
  }
  norrin::bench::FixtureSize size;
  if (argc == 3) {
    size.batches = std::max(1, std::atoi(argv[2]));
    size.specs = std::max(1, size.batches / 3);
  }
  auto st = norrin::bench::WriteFilamentFixture(argv[1], size);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
