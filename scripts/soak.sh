#!/usr/bin/env bash
# Runs the real service for a while into a PulseAudio server of its own (a null sink whose
# monitor is recorded), with a week of schedule windows passing by and faults injected on a
# timetable, then prints what was heard and what held.
#   scripts/soak.sh [minutes, default 30]
# Root is needed for the full-disk fault (a small tmpfs under the service); without it that one
# fault is left out. The figures are also kept in build-soak/soak-figures.tsv.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

MINUTES=${1:-30}
BUILD=build-soak
FIGURES="$PWD/$BUILD/soak-figures.tsv"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONVEX_CLIENT=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" --target SonvexServer soak_SoakStressTest >/dev/null || exit 1
: >"$FIGURES"

status=0
SONVEX_FIGURES="$FIGURES" SONVEX_SOAK_MINUTES="$MINUTES" \
  "$BUILD/tests/soak/soak_SoakStressTest" >"$BUILD/soak.log" 2>&1 || status=$?

figure() { awk -F'\t' -v k="$1" '$1 == k { v = $2 } END { print (v == "" ? "-" : v) }' "$FIGURES"; }
row() { printf '%-50s %s\n' "$1" "$2"; }

echo
echo "Soak ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%dT%H:%MZ))"
printf '%s\n' "--------------------------------------------------------------------------"
row "minutes played / recorded, s" "$(figure soak.minutes) / $(figure soak.recorded_s)"
row "faults injected" "$(figure soak.faults)"
row "track changes / folder changes seen" "$(figure soak.track_changes) / $(figure soak.folder_changes)"
row "unintended silence, s" "$(figure soak.unintended_silence_s)"
row "gaps between tracks, ms (median / worst)" "$(figure soak.gaps_ms_median) / $(figure soak.gaps_ms_worst)"
row "longest wait for a command echo, ms" "$(figure soak.echo_ms_longest)"
row "commands acknowledged / unanswered / cut off" \
  "$(figure soak.commands_acknowledged) / $(figure soak.commands_unanswered) / $(figure soak.commands_cut_off)"
row "changes acknowledged and lost" "$(figure soak.changes_lost)"
row "restarts checked over the protocol" "$(figure soak.restarts_checked)"
row "log size, MiB (largest)" "$(figure soak.log_mib_largest)"
row "service ended by itself" "$(figure soak.unexpected_exits)"
for why in "start-up" "SIGTERM restart" "kill -9 restart" "sound server restart" \
  "folder emptied" "folder deleted"; do
  row "longest silence, $why, s" "$(figure "soak.silence.$why")"
done
printf '%s\n' "--------------------------------------------------------------------------"
[ "$status" -ne 0 ] && echo "the soak failed: see $BUILD/soak.log"
exit "$status"
