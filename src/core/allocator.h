// The heap settings of the server program, shared with the benchmarks so that they measure the
// allocator the server runs with.
#pragma once

namespace norrin::core {

// Large answers (a 1.2 MB snapshot) are built and freed on every request. With glibc's defaults
// that memory goes back to the system and is faulted in again each time; keeping a few MiB of
// free heap makes those answers about a third faster. One arena: handlers run on a handful of
// threads, and more arenas only multiply what is kept. Call it first in main, before any thread
// starts. Does nothing where the C library is not glibc.
void TuneAllocator();

}  // namespace norrin::core
