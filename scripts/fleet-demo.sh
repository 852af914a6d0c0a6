#!/usr/bin/env bash
# A small chain on one machine: a Mosquitto of its own on a free port of 127.0.0.1, N services
# (silent output, generated tracks, each with its own directory and port) and their SonvexLink,
# in the groups north and south, and the office page (SonvexOffice on 127.0.0.1, an account
# "admin" whose generated password is printed once). Prints the page's address and the
# sonvexctl fleet lines to try; Ctrl+C stops it all.
#
#   scripts/fleet-demo.sh [--secure] [N]     N shops (default 5)
#
# --secure: the broker takes TLS only (a throwaway CA and server certificate made here), one
# account per shop and one for the office, and an ACL: a shop may write only under its own
# shops/SHOP/ and read its own commands, its history requests and its groups' commands; the
# office may do everything.
#
#   FLEET_DIR  where the broker's and the shops' directories go (default: a new temporary
#              directory, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

SECURE=0
SHOPS=5
for argument in "$@"; do
  case $argument in
  --secure) SECURE=1 ;;
  [1-9] | [1-9][0-9]) SHOPS=$argument ;;
  *)
    echo "usage: $0 [--secure] [N]" >&2
    exit 1
    ;;
  esac
done

scripts/install-deps.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-demo -j "$(nproc)" --target SonvexServer SonvexLink sonvexctl SonvexOffice >/dev/null
SERVER=$ROOT/build-demo/server/SonvexServer
LINK=$ROOT/build-demo/link/SonvexLink
CTL=$ROOT/build-demo/sonvexctl/sonvexctl
OFFICE=$ROOT/build-demo/office/SonvexOffice

if [ -n "${FLEET_DIR:-}" ]; then
  DIR=$FLEET_DIR
  mkdir -p "$DIR"
  KEEP=1
else
  DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonvex-fleet.XXXXXX")
  KEEP=0
fi
# Mosquitto started as root runs as the user mosquitto: it must reach its directory.
chmod 755 "$DIR"

PIDS=()
SLEEPER=""
stop_all() {
  trap - EXIT INT TERM
  [ -z "$SLEEPER" ] || kill "$SLEEPER" 2>/dev/null || true
  # Links first (each says "0" on its online topic), then the services, then the broker.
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

shop_name() { printf 'shop%02d' "$1"; }
shop_group() { if (($1 % 2)); then echo north; else echo south; fi; }
PREFIX=sonvex/v1

# The broker.
BROKER_DIR=$DIR/broker
mkdir -p "$BROKER_DIR"
CONF=$BROKER_DIR/mosquitto.conf
if [ "$SECURE" -eq 1 ]; then
  next_port 18883
  BROKER_PORT=$PORT
  # A throwaway CA and a server certificate for 127.0.0.1 (the links check the name).
  (
    cd "$BROKER_DIR"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sonvex demo CA" \
      -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
      -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt 2>/dev/null
    rm -f ca.key server.csr server.ext ca.srl
  )
  # One account per shop and the office's; each password in a file only its owner reads.
  : >"$BROKER_DIR/passwords"
  new_password() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }
  OFFICE_PASSWORD=$DIR/office.password
  new_password >"$OFFICE_PASSWORD"
  chmod 600 "$OFFICE_PASSWORD"
  mosquitto_passwd -b "$BROKER_DIR/passwords" office "$(cat "$OFFICE_PASSWORD")"
  {
    echo "# Every shop: writes only under its own shops/SHOP/, reads its own commands and"
    echo "# history requests and its zones' (the user name is the shop's name)."
    echo "pattern write $PREFIX/shops/%u/#"
    echo "pattern read $PREFIX/shops/%u/cmd"
    echo "pattern read $PREFIX/shops/%u/history/ask"
    echo "pattern read $PREFIX/shops/%u/+/cmd"
    echo "pattern read $PREFIX/shops/%u/+/history/ask"
    echo
    echo "# The office: everything."
    echo "user office"
    echo "topic readwrite $PREFIX/#"
  } >"$BROKER_DIR/acl"
  cat >"$CONF" <<CONF
listener $BROKER_PORT 127.0.0.1
cafile $BROKER_DIR/ca.crt
certfile $BROKER_DIR/server.crt
keyfile $BROKER_DIR/server.key
allow_anonymous false
password_file $BROKER_DIR/passwords
acl_file $BROKER_DIR/acl
CONF
else
  next_port 18830
  BROKER_PORT=$PORT
  cat >"$CONF" <<CONF
listener $BROKER_PORT 127.0.0.1
allow_anonymous true
CONF
fi
cat >>"$CONF" <<CONF
persistence true
persistence_location $BROKER_DIR/
log_dest file $BROKER_DIR/mosquitto.log
CONF

# Tracks, made once and linked into every shop.
TRACKS=$DIR/tracks
mkdir -p "$TRACKS"
for freq in 440 523 659 784; do
  [ -s "$TRACKS/$freq.wav" ] ||
    gst-launch-1.0 -q audiotestsrc wave=sine freq="$freq" num-buffers=650 volume=0.3 \
      ! audioconvert ! wavenc ! filesink location="$TRACKS/$freq.wav" >/dev/null
  # Made whole: dated back, since the service leaves a file written seconds ago for later.
  touch -d '1 hour ago' "$TRACKS/$freq.wav"
done

for i in $(seq 1 "$SHOPS"); do
  name=$(shop_name "$i")
  group=$(shop_group "$i")
  shop=$DIR/$name
  mkdir -p "$shop/music/Demo" "$shop/music/Jazz"
  next_port 7760
  printf '[MAIN]\r\nport=%s\r\nfolder=Demo\r\nvolume=30000\r\nshuffle=0\r\noutput=fakesink sync=true\r\n' \
    "$PORT" >"$shop/settings.ini"
  for f in SheduleDay SheduleFrom SheduleTo SheduleFolders; do : >"$shop/$f.ini"; done
  ln -f "$TRACKS/440.wav" "$shop/music/Demo/01 A440.wav"
  ln -f "$TRACKS/523.wav" "$shop/music/Demo/02 C523.wav"
  ln -f "$TRACKS/659.wav" "$shop/music/Jazz/01 E659.wav"
  ln -f "$TRACKS/784.wav" "$shop/music/Jazz/02 G784.wav"
  {
    printf '[LINK]\nbroker=127.0.0.1:%s\nshop=%s\ngroups=%s\n' "$BROKER_PORT" "$name" "$group"
    if [ "$SECURE" -eq 1 ]; then
      new_password >"$shop/link.password"
      chmod 600 "$shop/link.password"
      mosquitto_passwd -b "$BROKER_DIR/passwords" "$name" "$(cat "$shop/link.password")"
      printf 'username=%s\npassword_file=%s\ntls_ca=%s\n' "$name" "$shop/link.password" \
        "$BROKER_DIR/ca.crt"
      # Its groups' commands, for this account only.
      printf '\nuser %s\ntopic read %s/groups/%s/cmd\n' "$name" "$PREFIX" "$group" \
        >>"$BROKER_DIR/acl"
    fi
  } >"$shop/link.ini"
done
if [ "$(id -u)" -eq 0 ] && id mosquitto >/dev/null 2>&1; then
  chown -R mosquitto: "$BROKER_DIR"
  chmod 600 "$BROKER_DIR"/passwords "$BROKER_DIR"/*.key 2>/dev/null || true
fi

mosquitto -c "$CONF" &
PIDS+=($!)
until ! port_free "$BROKER_PORT"; do
  kill -0 "${PIDS[0]}" 2>/dev/null || {
    echo "mosquitto did not start; see $BROKER_DIR/mosquitto.log" >&2
    exit 1
  }
  sleep 0.1
done
for i in $(seq 1 "$SHOPS"); do
  shop=$DIR/$(shop_name "$i")
  "$SERVER" --dir "$shop" 2>>"$shop/service.err" &
  PIDS+=($!)
  "$LINK" --dir "$shop" 2>>"$shop/link.log" &
  PIDS+=($!)
done

BROKER_ARGS=(--broker "127.0.0.1:$BROKER_PORT")
SUB_ARGS=(-h 127.0.0.1 -p "$BROKER_PORT")
if [ "$SECURE" -eq 1 ]; then
  BROKER_ARGS+=(--user office --password-file "$OFFICE_PASSWORD" --tls-ca "$BROKER_DIR/ca.crt")
  SUB_ARGS+=(-u office -P "$(cat "$OFFICE_PASSWORD")" --cafile "$BROKER_DIR/ca.crt")
fi
# The office page, on 127.0.0.1 only, with one admin account.
OFFICE_DIR=$DIR/office
mkdir -p "$OFFICE_DIR"
next_port 8090
OFFICE_PORT=$PORT
{
  printf '[OFFICE]\nbroker=127.0.0.1:%s\nlisten=127.0.0.1\nport=%s\n' "$BROKER_PORT" "$OFFICE_PORT"
  if [ "$SECURE" -eq 1 ]; then
    printf 'username=office\npassword_file=%s\ntls_ca=%s\n' "$OFFICE_PASSWORD" "$BROKER_DIR/ca.crt"
  fi
} >"$OFFICE_DIR/office.ini"
ADMIN_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$ADMIN_PASSWORD" |
  "$OFFICE" --dir "$OFFICE_DIR" --add-user admin --role admin >/dev/null
"$OFFICE" --dir "$OFFICE_DIR" 2>>"$OFFICE_DIR/office.log" &
PIDS+=($!)

deadline=$((SECONDS + 60))
ready=0
# Until every shop says "1" on its retained online topic and its status shows its service.
while [ "$ready" -lt $((2 * SHOPS)) ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "not every shop came online with its service; see $DIR/shop*/link.log" >&2
    exit 1
  fi
  ready=$(mosquitto_sub "${SUB_ARGS[@]}" -t "$PREFIX/shops/+/online" -t "$PREFIX/shops/+/status" \
    -v -W 1 2>/dev/null | grep -c -e '/online 1$' -e '"service":true' || true)
done

until ! port_free "$OFFICE_PORT"; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "the office did not start; see $OFFICE_DIR/office.log" >&2
    exit 1
  fi
  sleep 0.1
done

CTL_LINE="$CTL ${BROKER_ARGS[*]}"
cat <<INFO
Sonvex fleet demo: $SHOPS shops online on the broker 127.0.0.1:$BROKER_PORT$(
  [ "$SECURE" -eq 1 ] && echo " (TLS, accounts, ACL)"), in $DIR
  groups:   north = the odd shops, south = the even ones
  office:   http://127.0.0.1:$OFFICE_PORT/  user admin, password $ADMIN_PASSWORD (shown only now)
  status:   $CTL_LINE fleet status
  watch:    $CTL_LINE fleet watch
  a group:  $CTL_LINE fleet --group north vol 30%
  one shop: $CTL_LINE fleet --shop $(shop_name 1) folder Jazz
  history:  $CTL_LINE fleet history --from $(date +%F) --to $(date +%F)
  raw:      mosquitto_sub ${SUB_ARGS[*]:0:4}$([ "$SECURE" -eq 1 ] &&
    echo " -u office -P \"\$(cat $OFFICE_PASSWORD)\" --cafile $BROKER_DIR/ca.crt") -t '$PREFIX/#' -v
  logs:     $BROKER_DIR/mosquitto.log, $DIR/shop01/link.log, $DIR/shop01/log.txt,
            $OFFICE_DIR/office.log, $OFFICE_DIR/office-audit.log
Ctrl+C stops them all.
INFO
while :; do
  sleep 3600 &
  SLEEPER=$!
  wait "$SLEEPER" || true
done
