#!/usr/bin/env bash
# Music and messages from the office by Syncthing, on one machine: two Syncthing instances of
# their own, an office that sends music/ and announcements/ (send-only folders) and a shop that
# receives them (receive-only folders) into the application directory of a demo service playing
# there. Everything stays on 127.0.0.1: no discovery, no relays, no NAT traversal, no usage or
# crash reports, no upgrade checks; each device dials the other at its explicit address. Prints
# what to try; Ctrl+C stops it all.
#
#   CONTENT_DIR     where the office's and the shop's directories go (default: a new temporary
#                   directory, removed at the end)
#   CONTENT_OUTPUT  the service's GStreamer sink (default: pulsesink where a sound server
#                   answers, otherwise "fakesink sync=true", which plays in real time unheard)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/install-deps.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-demo -j "$(nproc)" --target SonvexServer sonvexctl >/dev/null
SERVER=$ROOT/build-demo/server/SonvexServer
CTL=$ROOT/build-demo/sonvexctl/sonvexctl

if [ -n "${CONTENT_DIR:-}" ]; then
  DIR=$CONTENT_DIR
  mkdir -p "$DIR"
  KEEP=1
else
  DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonvex-content.XXXXXX")
  KEEP=0
fi
OFFICE=$DIR/office
SHOP=$DIR/shop
mkdir -p "$OFFICE/music/Demo" "$OFFICE/announcements" "$SHOP/app/music" "$SHOP/app/announcements"

PIDS=()
SLEEPER=""
stop_all() {
  trap - EXIT INT TERM
  [ -z "$SLEEPER" ] || kill "$SLEEPER" 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ "$KEEP" -eq 1 ] || rm -rf "$DIR"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
TAKEN=" "
next_port() { # PORT: the first free port from $1 up that this script has not given out yet
  PORT=$1
  until port_free "$PORT" && [[ $TAKEN != *" $PORT "* ]]; do PORT=$((PORT + 1)); done
  TAKEN+="$PORT "
}

# Syncthing reads and writes nothing of the user's: its home is the side's own directory.
export STNOUPGRADE=1

# A new Syncthing identity and configuration for a side (office or shop), made loopback-only
# before its first start, so that it never reaches out: GUI and REST API on 127.0.0.1:GUI, sync
# connections on tcp://127.0.0.1:LISTEN only.
make_instance() { # side, GUI port, listen port
  local side=$1 gui=$2 listen=$3 home=$DIR/$1/syncthing
  HOME=$DIR/$side syncthing generate --home "$home" --no-default-folder --skip-port-probing \
    >/dev/null 2>&1
  local option
  local -a edits=(-e "s|<address>127.0.0.1:8384</address>|<address>127.0.0.1:$gui</address>|"
    -e "s|<listenAddress>[^<]*</listenAddress>|<listenAddress>tcp://127.0.0.1:$listen</listenAddress>|")
  for option in globalAnnounceEnabled localAnnounceEnabled relaysEnabled natEnabled \
    crashReportingEnabled startBrowser; do
    edits+=(-e "s|<$option>[^<]*</$option>|<$option>false</$option>|")
  done
  edits+=(-e "s|<urAccepted>[^<]*</urAccepted>|<urAccepted>-1</urAccepted>|"
    -e "s|<autoUpgradeIntervalH>[^<]*</autoUpgradeIntervalH>|<autoUpgradeIntervalH>0</autoUpgradeIntervalH>|")
  sed -i "${edits[@]}" "$home/config.xml"
}
api_key() { sed -n 's|.*<apikey>\(.*\)</apikey>.*|\1|p' "$DIR/$1/syncthing/config.xml"; }
device_id() { HOME=$DIR/$1 syncthing serve --home "$DIR/$1/syncthing" --device-id; }

# The REST API of a side: rest SIDE METHOD PATH [JSON].
rest() {
  local key port
  if [ "$1" = office ]; then key=$OFFICE_KEY port=$OFFICE_GUI; else key=$SHOP_KEY port=$SHOP_GUI; fi
  curl -sf -X "$2" -H "X-API-Key: $key" ${4:+-H 'Content-Type: application/json' -d "$4"} \
    "http://127.0.0.1:$port$3"
}

next_port 18384
OFFICE_GUI=$PORT
next_port 18385
SHOP_GUI=$PORT
next_port 22001
OFFICE_LISTEN=$PORT
next_port 22002
SHOP_LISTEN=$PORT
make_instance office "$OFFICE_GUI" "$OFFICE_LISTEN"
make_instance shop "$SHOP_GUI" "$SHOP_LISTEN"
OFFICE_KEY=$(api_key office)
SHOP_KEY=$(api_key shop)
OFFICE_ID=$(device_id office)
SHOP_ID=$(device_id shop)

# What never goes to a shop: partial downloads, the desktops' own files; at the shop, the
# service's loudness measurements, which stay local ((?d): a folder deleted at the office may
# take them along).
IGNORES='*.part
*.partial
*.crdownload
*.tmp
(?d).DS_Store
(?d)Thumbs.db
(?d)desktop.ini
(?d).sonvex-loudness'
for folder in music announcements; do
  printf '%s\n' "$IGNORES" >"$OFFICE/$folder/.stignore"
  printf '%s\n' "$IGNORES" >"$SHOP/app/$folder/.stignore"
done

# The office's music, made whole before it is shared: tones of different pitch.
make_track() { # file, frequency
  [ -s "$1" ] && return 0
  gst-launch-1.0 -q audiotestsrc wave=sine freq="$2" num-buffers=430 volume=0.3 \
    ! audioconvert ! wavenc ! filesink location="$1" >/dev/null
  touch -d '1 hour ago' "$1"
}
make_track "$OFFICE/music/Demo/01 A440.wav" 440
make_track "$OFFICE/music/Demo/02 C523.wav" 523
make_track "$OFFICE/announcements/offer.wav" 880

for side in office shop; do
  HOME=$DIR/$side syncthing serve --home "$DIR/$side/syncthing" --no-browser --no-restart \
    >"$DIR/$side/syncthing.log" 2>&1 &
  PIDS+=($!)
done
deadline=$((SECONDS + 60))
until rest office GET /rest/system/ping >/dev/null 2>&1 && rest shop GET /rest/system/ping >/dev/null 2>&1; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "Syncthing did not start; see $DIR/office/syncthing.log, $DIR/shop/syncthing.log" >&2
    exit 1
  fi
  sleep 0.2
done

# Each side knows the other by its device id, at its explicit address.
rest office POST /rest/config/devices \
  "{\"deviceID\":\"$SHOP_ID\",\"name\":\"shop\",\"addresses\":[\"tcp://127.0.0.1:$SHOP_LISTEN\"]}"
rest shop POST /rest/config/devices \
  "{\"deviceID\":\"$OFFICE_ID\",\"name\":\"office\",\"addresses\":[\"tcp://127.0.0.1:$OFFICE_LISTEN\"]}"
# The same folder ids on both sides: send-only at the office, receive-only at the shop. The
# office's watcher sends a change two seconds after the last write.
for folder in music announcements; do
  rest office POST /rest/config/folders "{\"id\":\"$folder\",\"label\":\"$folder\",
    \"path\":\"$OFFICE/$folder\",\"type\":\"sendonly\",\"fsWatcherDelayS\":2,
    \"devices\":[{\"deviceID\":\"$OFFICE_ID\"},{\"deviceID\":\"$SHOP_ID\"}]}"
  rest shop POST /rest/config/folders "{\"id\":\"$folder\",\"label\":\"$folder\",
    \"path\":\"$SHOP/app/$folder\",\"type\":\"receiveonly\",
    \"devices\":[{\"deviceID\":\"$SHOP_ID\"},{\"deviceID\":\"$OFFICE_ID\"}]}"
done

# Until the shop has all of both folders: the office sees it at 100 %, the shop needs nothing.
synced() { # folder
  rest office GET "/rest/db/completion?folder=$1&device=$SHOP_ID" | grep -q '"completion": *100[,}]' &&
    rest shop GET "/rest/db/status?folder=$1" | grep -q '"needTotalItems": *0[,}]' &&
    rest shop GET "/rest/db/status?folder=$1" | grep -q '"state": *"idle"'
}
deadline=$((SECONDS + 120))
until synced music && synced announcements && [ -e "$SHOP/app/music/Demo/02 C523.wav" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "the shop did not get the office's folders; see $DIR/*/syncthing.log" >&2
    exit 1
  fi
  sleep 0.5
done

# The shop's service, on what arrived.
if [ -n "${CONTENT_OUTPUT:-}" ]; then
  OUTPUT=$CONTENT_OUTPUT
elif command -v pactl >/dev/null && timeout 5 pactl info >/dev/null 2>&1; then
  OUTPUT=pulsesink
else
  OUTPUT="fakesink sync=true"
fi
next_port 7770
SERVICE_PORT=$PORT
printf '[MAIN]\r\nport=%s\r\nfolder=Demo\r\nvolume=30000\r\nshuffle=0\r\noutput=%s\r\n' \
  "$SERVICE_PORT" "$OUTPUT" >"$SHOP/app/settings.ini"
for f in SheduleDay SheduleFrom SheduleTo SheduleFolders; do : >"$SHOP/app/$f.ini"; done
printf '[offer]\r\nfile=offer.wav\r\nevery_tracks=2\r\n' >"$SHOP/app/Announcements.ini"
"$SERVER" --dir "$SHOP/app" 2>>"$SHOP/service.err" &
PIDS+=($!)

OFFICE_REST="curl -s -H 'X-API-Key: $OFFICE_KEY' http://127.0.0.1:$OFFICE_GUI"
SHOP_REST="curl -s -H 'X-API-Key: $SHOP_KEY' http://127.0.0.1:$SHOP_GUI"
cat <<INFO
Sonvex content demo in $DIR: the shop has the office's music and announcements
  office:   Syncthing $OFFICE_ID
            GUI http://127.0.0.1:$OFFICE_GUI/, sync tcp://127.0.0.1:$OFFICE_LISTEN,
            folders music, announcements (send-only) in $OFFICE
  shop:     Syncthing $SHOP_ID
            GUI http://127.0.0.1:$SHOP_GUI/, sync tcp://127.0.0.1:$SHOP_LISTEN,
            folders music, announcements (receive-only) in $SHOP/app, the service's directory
  service:  port $SERVICE_PORT, output "$OUTPUT"; $CTL -p $SERVICE_PORT status

Try:
  a new track at the office, in the shop's next round (cp -p keeps it whole from the start):
      cp -p "$OFFICE/music/Demo/01 A440.wav" "$OFFICE/music/Demo/03 Again.wav"
      ls "$SHOP/app/music/Demo"; tail -f "$SHOP/app/log.txt"
  a whole folder replaced: rm "$OFFICE"/music/Demo/*.wav, then copy new tracks in
  kept out by the ignore patterns: touch "$OFFICE/music/Demo/04 Big.mp3.part"
  the state of a sync, at the office (100 = the shop has everything) and at the shop:
      $OFFICE_REST'/rest/db/completion?folder=music&device=$SHOP_ID'
      $SHOP_REST'/rest/db/status?folder=music'
  every connection Syncthing has (all on 127.0.0.1): ss -tunap | grep syncthing
  logs: $DIR/office/syncthing.log, $DIR/shop/syncthing.log, $SHOP/app/log.txt
Ctrl+C stops them all.
INFO
while :; do
  sleep 3600 &
  SLEEPER=$!
  wait "$SLEEPER" || true
done
