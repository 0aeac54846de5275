// Writes the filament benchmark store: filament_fixture <database file>.
#include <cstdio>

#include "fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <database file>\n", argv[0]);
    return 2;
  }
  auto st = norrin::bench::WriteFilamentFixture(argv[1]);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
