// The server program: no command-line options; configuration comes from the environment.
#include <cstdlib>  // defines __GLIBC__ on glibc systems

#include "app/wiring.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Large answers (a 1.2 MB snapshot) are built and freed on every request. With glibc's defaults
// that memory goes back to the system and is faulted in again each time; keeping a few MiB of
// free heap makes those answers about a third faster. One arena: handlers run on a handful of
// threads, and more arenas only multiply what is kept.
void TuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace

int main() {
  TuneAllocator();
  return norrin::app::Run();
}
