#!/usr/bin/env python3
"""How the cost of building the filament snapshot grows with the store: BM_SnapshotChanged (the
answer built again from the rows after a change) on fixture stores of 1,000 and 30,000 batches,
in alternating rounds, reported as milliseconds per 1,000 batches at each size and the ratio of
the two. Process CPU time, so that time spent waiting for a busy core does not count; the minimum
and the median are taken over every repetition of every round.

usage: bench/filament/snapshot_growth.py <bench build dir> [rounds, default 4]
NORRIN_BENCH_CPUS pins the benchmark to the given cores (taskset -c syntax).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

SIZES = (1000, 30000)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 4
    bench = os.path.join(build, "bin", "filament_snapshot_bench")
    fixture = os.path.join(build, "bin", "filament_fixture")
    pin = os.environ.get("NORRIN_BENCH_CPUS", "")
    prefix = ["taskset", "-c", pin] if pin else []
    times = {n: [] for n in SIZES}
    ratios = []
    with tempfile.TemporaryDirectory() as work:
        for n in SIZES:
            subprocess.run([fixture, os.path.join(work, f"{n}.db"), str(n)], check=True)
        for _ in range(rounds):
            medians = {}
            for n in SIZES:
                env = dict(os.environ, NORRIN_BENCH_DB=os.path.join(work, f"{n}.db"))
                out = subprocess.run(
                    prefix + [bench, "--benchmark_filter=^BM_SnapshotChanged$",
                              "--benchmark_repetitions=5", "--benchmark_format=json"],
                    env=env, check=True, capture_output=True, text=True).stdout
                runs = [b["cpu_time"] / (n / 1000) / 1000 for b in json.loads(out)["benchmarks"]
                        if b.get("run_type") == "iteration" and b["time_unit"] == "us"]
                if not runs:
                    sys.exit("no BM_SnapshotChanged result")
                times[n].extend(runs)
                medians[n] = statistics.median(runs)
            ratios.append(medians[SIZES[1]] / medians[SIZES[0]])
    for n in SIZES:
        print(f"{n:>6} batches: {min(times[n]):.3f} ms min, {statistics.median(times[n]):.3f} ms "
              f"median per 1,000 batches")
    small, large = times[SIZES[0]], times[SIZES[1]]
    print(f"growth {SIZES[1]:,} / {SIZES[0]:,}: {min(large) / min(small):.3f} by minimum, "
          f"{statistics.median(large) / statistics.median(small):.3f} by median; per round "
          + " ".join(f"{r:.3f}" for r in ratios))


if __name__ == "__main__":
    main()
