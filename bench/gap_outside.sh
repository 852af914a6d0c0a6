#!/usr/bin/env bash
# The silence between tracks as a listener hears it, measured outside the service: a PulseAudio
# server of its own with one null sink (the default sink), the service playing four 3 s tone
# tracks into it with `output=pulsesink`, the sink's monitor recorded with plain parec at 44.1 kHz,
# and bench/gap_meter.py reading the recording.
#
#   bench/gap_outside.sh SERVER [wav|mp3] [SECONDS] [SETTING...]
#
#   SERVER    the SonvexServer program, e.g. build/server/SonvexServer
#   wav|mp3   the tracks' format (MP3 by lame, with its LAME header); default wav
#   SECONDS   how long to record; default 28 (eight borders between tracks)
#   SETTING   extra lines for [MAIN] of settings.ini, e.g. gapless=0
#
# Prints the silences, their median and the worst; keeps nothing.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,14p' "$0"; exit 2; }
server=$(realpath "$1")
format=${2:-wav}
seconds=${3:-28}
shift $(($# < 3 ? $# : 3))
meter="$(dirname "$(realpath "$0")")/gap_meter.py"

work=$(mktemp -d "${TMPDIR:-/tmp}/sonvex-gap-XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

music=$work/app/music/Tones
mkdir -p "$music" "$work/pulse/home"
for i in 1 2 3 4; do
  hz=$((100 + 300 * i))
  # 300 buffers of 10 ms: 3 s to the sample, as the benchmark's tracks. The pause with a stream
  # per track depends on where a track ends against the sound server's blocks, so on its length.
  gst-launch-1.0 -q audiotestsrc wave=sine freq=$hz volume=0.5 num-buffers=300 \
    samplesperbuffer=441 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc \
    ! filesink location="$music/$i.wav"
  if [ "$format" = mp3 ]; then
    lame --quiet "$music/$i.wav" "$music/$i.mp3"
    rm "$music/$i.wav"
  fi
done
# Made whole: dated back, since the service leaves a file written seconds ago for later.
touch -d '1 hour ago' "$music"/*

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  printf '[MAIN]\r\nport=%s\r\nfolder=Tones\r\nvolume=30000\r\nshuffle=0\r\noutput=pulsesink\r\n' "$port"
  for setting in "$@"; do printf '%s\r\n' "$setting"; done
} >"$work/app/settings.ini"
for name in SheduleDay SheduleFrom SheduleTo SheduleFolders; do : >"$work/app/$name.ini"; done

socket=$work/pulse/native
env HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse" XDG_CONFIG_HOME="$work/pulse/home" \
  PULSE_RUNTIME_PATH="$work/pulse/runtime" PULSE_STATE_PATH="$work/pulse/state" PULSE_SERVER= \
  DBUS_SESSION_BUS_ADDRESS= \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  -L "module-null-sink sink_name=meter" -L module-stream-restore \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" 2>"$work/pulseaudio.log" &
pids+=($!)
for _ in $(seq 200); do [ -S "$socket" ] && break; sleep 0.05; done
export PULSE_SERVER=unix:$socket
pactl set-default-sink meter

# No --latency-msec: a recorder that asks for a short latency makes the server run the sink in
# short blocks, and so shortens the very silences it is to measure.
parec --device=meter.monitor --format=s16le --rate=44100 --channels=1 --raw \
  >"$work/recording.raw" 2>/dev/null &
pids+=($!)
"$server" --dir "$work/app" >"$work/service.log" 2>&1 &
pids+=($!)
sleep "$seconds"
python3 "$meter" "$work/recording.raw" 44100
