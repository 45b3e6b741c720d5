#!/usr/bin/env bash
# Measures our table engine beside another xBase engine on the same files: the
# other engine's interleaved `large` set (2,000 stories, 200,000 scenes of all
# stories interleaved in file order) and its 1,000-scene table, made once with
# its own `mkplot` and `bench DIR mk1k`. Each round runs, operation by
# operation, the other engine's `bench` (on a fresh copy of the scene files)
# and then ours (plotkit_table_bench on the interleaved layout, which copies
# the files itself before it changes them); three rounds, each operation's
# median. A changing benchmark commits once at its end, as the other engine's
# does; that commit is shown apart (ours syncs, theirs does not), and so is our
# commit of one record and of a story's delete cascade. Ends with a line per
# operation: its name, the other engine's median, ours, the ratio (theirs /
# ours: above 1 is faster), and last `lowest ratio: X`.
#
# The other engine's programs are found in PLOTKIT_PEER, else in the folder
# shared/peer beside the repository; without them there is nothing to compare
# and the script says so. Not run by CTest.
#
# Environment: PLOTKIT_BUILD_DIR (build), PLOTKIT_COMPARE_DIR (where the files
# are made once and copied; a temporary folder by default), PLOTKIT_COMPARE_ROUNDS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
peer=${PLOTKIT_PEER:-$repo/../shared/peer}
if [ ! -x "$peer/bin/bench" ] || [ ! -x "$peer/bin/mkplot" ]; then
  echo "compare.sh: the other engine's programs are not in $peer; nothing to compare"
  exit 0
fi
peer=$(cd "$peer" && pwd)
build=${PLOTKIT_BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target plotkit_table_bench >/dev/null 2>&1 || { echo "compare.sh: the benchmark does not build"; exit 1; }
ours=$(cd "$build/bench" && pwd)/plotkit_table_bench
work=${PLOTKIT_COMPARE_DIR:-${TMPDIR:-/tmp}/plotkit-compare}
rounds=${PLOTKIT_COMPARE_ROUNDS:-3}
large=$work/large
if [ ! -e "$work/large.done" ]; then
  rm -rf "$large"
  mkdir -p "$large"
  echo "Making the other engine's large set in $large"
  "$peer/bin/mkplot" "$large" large >/dev/null
  "$peer/bin/bench" "$large" mk1k >/dev/null
  touch "$work/large.done"
fi
run=$work/run
results=$work/results.txt
: >"$results"

# A fresh copy of the scene files for the other engine's benchmark.
fresh_copy() {
  rm -rf "$run"
  mkdir -p "$run"
  cp "$large"/SCENE* "$run"/
}

# The other engine: `bench DIR TEST`; its RESULT line and peak memory (kB).
theirs() {
  local test=$1
  fresh_copy
  [ "$test" = seek1k ] || rm -f "$run"/SCENE1K*
  local out rss
  if [ -x /usr/bin/time ]; then
    out=$( { /usr/bin/time -f "maxrss_kb=%M" "$peer/bin/bench" "$run" "$test"; } 2>&1)
  else
    out=$("$peer/bin/bench" "$run" "$test" 2>&1)
  fi
  rss=$(grep -o 'maxrss_kb=[0-9]*' <<<"$out" | cut -d= -f2 || true)
  rss=${rss:-0}
  echo "theirs $test $(grep "^RESULT $test " <<<"$out" | cut -d' ' -f3-) maxrss_kb=$rss" >>"$results"
}

# Ours: one benchmark of the interleaved layout, in a process of its own so
# that its peak memory is its own.
mine() {
  local name=$1
  PLOTKIT_BENCH_LARGE=$large "$ours" --benchmark_filter="^$name/interleaved" --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
fields = ["time_us=%.6g" % (b["real_time"] * scale)]
for k in ("per_record", "per_append", "per_change", "per_mark", "per_commit", "per_cascade"):
    if k in b: fields.append("per_us=%.6g" % (b[k] * 1e6))
if "commit_ms" in b: fields.append("commit_ms=%.6g" % b["commit_ms"])
fields.append("maxrss_kb=%d" % (b["maxRSS_MB"] * 1024))
print("ours", sys.argv[1], " ".join(fields))' "$name" >>"$results"
}

tests="openloop:BM_OpenScopeFirst open:BM_OpenScopeFirstOnce walk:BM_WalkStoryFields walkmemo:BM_WalkStoryWithText
seek:BM_Seek200000 seek1k:BM_Seek1000 count:BM_VisibleCount append:BM_Append10000 renumber:BM_Renumber1000
delete:BM_DeleteMark1000 pack:BM_Pack"
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  for pair in $tests; do
    theirs "${pair%%:*}"
    mine "${pair#*:}"
  done
  # Our commit as a user action makes it; the other engine has no such step.
  mine BM_CommitOneRecord
  mine BM_DeleteStoryCascade
done
rm -rf "$run"

python3 - "$results" <<'EOF'
import statistics, sys

runs = {}
for line in open(sys.argv[1]):
    who, test, *fields = line.split()
    values = dict(f.split("=", 1) for f in fields if "=" in f)
    runs.setdefault((who, test), []).append(values)

def median(who, test, fn):
    return statistics.median(fn(v) for v in runs[(who, test)])


# name, unit, the other engine's test and figure, our benchmark and figure
ops = [
    ("open + scope + first", "us", "openloop", lambda v: float(v["open_scope_first_us"]) + float(v["close_us"]),
     "BM_OpenScopeFirst", "time_us"),
    ("first open in a process, scope, first", "us", "open", lambda v: float(v["total_us"]),
     "BM_OpenScopeFirstOnce", "time_us"),
    ("walk a story, fields", "us/record", "walk", lambda v: float(v["per_record_us"]), "BM_WalkStoryFields", "per_us"),
    ("walk a story, with the memo", "us/record", "walkmemo", lambda v: float(v["per_record_us"]),
     "BM_WalkStoryWithText", "per_us"),
    ("seek among 200,000", "us", "seek", lambda v: float(v["per_seek_us"]), "BM_Seek200000", "time_us"),
    ("seek among 1,000", "us", "seek1k", lambda v: float(v["per_seek_us"]), "BM_Seek1000", "time_us"),
    ("visible count of a scope", "us", "count", lambda v: float(v["countto_us"]), "BM_VisibleCount", "time_us"),
    ("append", "us", "append", lambda v: float(v["per_append_us"]), "BM_Append10000", "per_us"),
    ("key change", "us", "renumber", lambda v: float(v["per_op_us"]), "BM_Renumber1000", "per_us"),
    ("delete mark", "us", "delete", lambda v: float(v["per_op_us"]), "BM_DeleteMark1000", "per_us"),
    ("pack and close", "ms", "pack", lambda v: float(v["pack_ms"]) + float(v["close_ms"]), "BM_Pack", "time_us"),
]
print("\npeak memory (max RSS, MB, median): operation, the other engine, ours")
for name, unit, test, _, bench, _ in ops:
    print("  %-40s %7.1f %7.1f" % (name, median("theirs", test, lambda v: float(v["maxrss_kb"])) / 1024,
                                    median("ours", bench, lambda v: float(v["maxrss_kb"])) / 1024))
print("\nthe commit at the end of a changing benchmark (ms; ours syncs, the other engine's does not):")
for name, test, bench in [("append 10,000", "append", "BM_Append10000"), ("key change 1,000", "renumber", "BM_Renumber1000"),
                          ("delete mark 1,000", "delete", "BM_DeleteMark1000")]:
    print("  %-40s %8.2f %8.2f" % (name, median("theirs", test, lambda v: float(v["commit_ms"])),
                                    median("ours", bench, lambda v: float(v["commit_ms"]))))
print("our commit as a user action makes it: one record %.0f us, a story's delete cascade %.2f ms" %
      (median("ours", "BM_CommitOneRecord", lambda v: float(v["per_us"])),
       median("ours", "BM_DeleteStoryCascade", lambda v: float(v["per_us"])) / 1000))
print("\noperation | the other engine | ours | ratio (median of %d rounds)" %
      len(runs[("theirs", "walk")]))
lowest = None
for name, unit, test, theirs_fn, bench, key in ops:
    t = median("theirs", test, theirs_fn)
    o = median("ours", bench, lambda v: float(v[key]))
    if unit == "ms":
        o /= 1000
    ratio = t / o
    lowest = ratio if lowest is None else min(lowest, ratio)
    print("%s | %.4g %s | %.4g %s | %.2f" % (name, t, unit, o, unit, ratio))
print("lowest ratio: %.2f" % lowest)
EOF
