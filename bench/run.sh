#!/usr/bin/env bash
# Makes the benchmark tables once (2,000 stories of 100 scenes, and 1,000
# stories of one scene for the small seek) in a temporary folder that later runs
# reuse, then runs the table engine benchmarks over them. Arguments go to the
# benchmark (e.g. --benchmark_filter=Seek).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLOTKIT_BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target plotkit-tables plotkit_table_bench >/dev/null
tables=${PLOTKIT_BENCH_TABLES:-${TMPDIR:-/tmp}/plotkit-bench-tables}
tool="$build/tools/plotkit-tables"
if [ ! -e "$tables/done" ]; then
  rm -rf "$tables"
  echo "Making the benchmark tables in $tables"
  "$tool" create "$tables/big"
  time "$tool" sample "$tables/big" --stories 2000 --scenes 100
  "$tool" create "$tables/small"
  "$tool" sample "$tables/small" --stories 1000 --scenes 1
  touch "$tables/done"
fi
PLOTKIT_BENCH_TABLES="$tables" "$build/bench/plotkit_table_bench" "$@"
