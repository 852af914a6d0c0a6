#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo application directory with a few generated
# tracks and runs the service on it in the foreground (Ctrl+C stops it). With a display, the
# client starts too, connected to it. The web remote SonvexWeb starts beside it; its address
# and PIN are printed.
#
#   DEMO_DIR     the application directory (default: demo/ in the checkout)
#   DEMO_PORT    the port (default: 775 as root, otherwise a free port from 7750 up)
#   DEMO_OUTPUT  the GStreamer sink (default: pulsesink where a sound server answers, as
#                PulseAudio or PipeWire do; autoaudiosink where a sound card exists; otherwise
#                "fakesink sync=true", which plays in real time without sound)
#   DEMO_WEB_PORT  the web remote's port (default: 8080, or the next free one)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/install-deps.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-demo -j "$(nproc)" --target SonvexServer $(
  [ -f client/CMakeLists.txt ] && echo --target SonvexClient) $(
  [ -f web/CMakeLists.txt ] && echo --target SonvexWeb)

DIR=${DEMO_DIR:-$ROOT/demo}
mkdir -p "$DIR/music/Demo" "$DIR/music/Jazz" "$DIR/client" "$DIR/web"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -n "${DEMO_PORT:-}" ]; then
  PORT=$DEMO_PORT
elif [ "$(id -u)" -eq 0 ] && port_free 775; then
  PORT=775
else
  PORT=7750
  until port_free "$PORT"; do PORT=$((PORT + 1)); done
fi

if [ -n "${DEMO_OUTPUT:-}" ]; then
  OUTPUT=$DEMO_OUTPUT
elif command -v pactl >/dev/null && timeout 5 pactl info >/dev/null 2>&1; then
  OUTPUT=pulsesink
elif [ -d /dev/snd ]; then
  OUTPUT=autoaudiosink
else
  OUTPUT="fakesink sync=true"
fi

printf '[MAIN]\r\nport=%s\r\nfolder=Demo\r\nvolume=30000\r\nshuffle=0\r\noutput=%s\r\n' \
  "$PORT" "$OUTPUT" >"$DIR/settings.ini"
for f in SheduleDay SheduleFrom SheduleTo SheduleFolders; do
  [ -f "$DIR/$f.ini" ] || : >"$DIR/$f.ini"
done

# A few short tracks: tones of different pitch, in the formats the service plays.
make_track() { # file, frequency, encoder
  [ -s "$1" ] && return 0
  gst-launch-1.0 -q audiotestsrc wave=sine freq="$2" num-buffers=430 volume=0.3 \
    ! audioconvert ! $3 ! filesink location="$1" >/dev/null
  # Made whole: dated back, since the service leaves a file written seconds ago for later.
  touch -d '1 hour ago' "$1"
}
make_track "$DIR/music/Demo/01 A440.mp3" 440 "lamemp3enc"
make_track "$DIR/music/Demo/02 C523.ogg" 523 "vorbisenc ! oggmux"
make_track "$DIR/music/Demo/03 E659.flac" 659 "flacenc"
make_track "$DIR/music/Demo/04 G784.wav" 784 "wavenc"
make_track "$DIR/music/Jazz/01 Low.mp3" 220 "lamemp3enc"
make_track "$DIR/music/Jazz/02 High.mp3" 880 "lamemp3enc"

# The web remote: its own directory with web.ini; the PIN is kept from the last demo.
WEB=""
if [ -x build-demo/web/SonvexWeb ]; then
  if [ -n "${DEMO_WEB_PORT:-}" ]; then
    WEB_PORT=$DEMO_WEB_PORT
  else
    WEB_PORT=8080
    until port_free "$WEB_PORT"; do WEB_PORT=$((WEB_PORT + 1)); done
  fi
  PIN=$(sed -n 's/^pin=\([0-9]*\)\r\?$/\1/p' "$DIR/web/web.ini" 2>/dev/null || true)
  [ -n "$PIN" ] || PIN=$(printf '%06d' $(($(od -An -N4 -tu4 /dev/urandom) % 1000000)))
  printf '[MAIN]\r\nhost=127.0.0.1\r\nport=%s\r\nlistenport=%s\r\npin=%s\r\n' \
    "$PORT" "$WEB_PORT" "$PIN" >"$DIR/web/web.ini"
  chmod 600 "$DIR/web/web.ini"
  ADDRESS=$(hostname -I 2>/dev/null | awk '{print $1}')
  WEB="  web remote:   http://${ADDRESS:-127.0.0.1}:$WEB_PORT/  (also http://127.0.0.1:$WEB_PORT/), PIN $PIN"
fi

cat <<INFO
Sonvex demo: application directory $DIR, port $PORT, output "$OUTPUT"
  log:          tail -f "$DIR/log.txt"
  a raw client: (printf 'trn \\r\\n'; sleep 1) | nc -q 0 127.0.0.1 $PORT
  the client:   (cd "$DIR/client" && "$ROOT/build-demo/client/SonvexClient")
$WEB
Ctrl+C stops the service.
INFO

if [ -x build-demo/client/SonvexClient ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  printf '[MAIN]\r\nhost=127.0.0.1\r\nport=%s\r\n' "$PORT" >"$DIR/client/options.ini"
  (sleep 1 && cd "$DIR/client" && exec "$ROOT/build-demo/client/SonvexClient") &
fi
if [ -n "$WEB" ]; then
  # It finds the service by itself once the service is up.
  build-demo/web/SonvexWeb --dir "$DIR/web" &
  WEB_PID=$!
  trap 'kill "$WEB_PID" 2>/dev/null || true' EXIT
  build-demo/server/SonvexServer --dir "$DIR"
else
  exec build-demo/server/SonvexServer --dir "$DIR"
fi
