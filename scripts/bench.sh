#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them all against the built service and
# the real client window, printing one table: median, min and max of the repetitions, and the
# goal where there is one; then the service's figures beside MPD's, measured in the same run
# (MPD and a PulseAudio server with null sinks are started by the benchmarks themselves).
# FleetBench runs a chain of 1000 shops on a Mosquitto of its own (20 real services with their
# links, the rest simulated links), with a minute's broker outage.
#
#   scripts/bench.sh            the full run (about 15 minutes)
#   scripts/bench.sh --quick    fewer repetitions and short windows, to see that all works
#   BENCH_FILTER=Connect scripts/bench.sh   only the programs whose name contains the text
#   SONVEX_BENCH_LARGE=1 scripts/bench.sh   also 5000 idle clients (about four minutes more)
#
# Generated tracks and large music directories are kept in build-bench/bench-data. Other work
# on the machine shows in the figures: run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

BUILD=build-bench
BENCHES="Footprint Startup Connect Broadcast Scale Mpd Loudness Crossfade Client Fleet Stream"
[ "${1:-}" = "--quick" ] && export SONVEX_BENCH_QUICK=1
export SONVEX_BENCH_DATA=${SONVEX_BENCH_DATA:-$PWD/$BUILD/bench-data}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSONVEX_BENCH=ON >/dev/null
for name in $BENCHES; do
  # The client's benchmark exists only where the client is built.
  cmake --build "$BUILD" -j "$(nproc)" --target "${name}Bench" >/dev/null 2>&1 ||
    [ "$name" = Client ] || cmake --build "$BUILD" -j "$(nproc)" --target "${name}Bench"
done

OUT=$BUILD/bench-results
mkdir -p "$OUT"
rm -f "$OUT"/*.json "$OUT"/*.txt
for name in $BENCHES; do
  [ -n "${BENCH_FILTER:-}" ] && [[ $name != *"$BENCH_FILTER"* ]] && continue
  [ -x "$BUILD/bench/${name}Bench" ] || continue
  echo "running ${name}Bench ..." >&2
  "$BUILD/bench/${name}Bench" --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
    >"$OUT/$name.txt" 2>&1 || echo "${name}Bench failed; see $OUT/$name.txt" >&2
done
python3 bench/report.py "$OUT"/*.json | tee "$OUT/table.txt"
