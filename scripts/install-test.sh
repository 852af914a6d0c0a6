#!/usr/bin/env bash
# The packages as a shop installs them, on this machine (as root): builds them (scripts/package.sh,
# lintian without errors), installs them with apt, checks files, user, unit and application
# directory, runs the installed service in the foreground as its user on a free port and talks to
# it over TCP, upgrades over itself keeping a changed setting, removes, purges, and leaves the
# machine as it found it: the same packages, users, groups and systemd files as before. The
# office's package too: its user and directory, its unit, the installed office answering on its
# port as its user with a broker started here on 127.0.0.1, remove and purge.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PKG_BUILD_DIR "$0" "$@"
fi

APPDIR=/var/lib/sonvex
OFFICE_DIR=/var/lib/sonvex-office
OFFICE_UNIT=/lib/systemd/system/sonvex-office.service
UNIT=/lib/systemd/system/sonvex.service
ZONE_UNIT=/lib/systemd/system/sonvex@.service
WANTS=/etc/systemd/system/multi-user.target.wants/sonvex.service

fail() {
  echo "install-test: FAIL: $*" >&2
  exit 1
}
step() { echo "--- $*"; }

# A machine that already has the packages, the user or the directory cannot be left as found.
if dpkg-query -W -f='${Status}' sonvex-server sonvex-client sonvex-link sonvex-office 2>/dev/null |
  grep -q .; then
  fail "sonvex-server, sonvex-client, sonvex-link or sonvex-office is known to dpkg already; purge them first"
fi
getent passwd sonvex >/dev/null && fail "a user sonvex exists already"
getent passwd sonvex-office >/dev/null && fail "a user sonvex-office exists already"
[ -e "$APPDIR" ] && fail "$APPDIR exists already"
[ -e "$OFFICE_DIR" ] && fail "$OFFICE_DIR exists already"

WORK=$(mktemp -d)
SERVER_PID=""
ZONE_PID=""
CLIENT_PID=""
LINK_PID=""
BROKER_PID=""
OFFICE_PID=""
snapshot() { # the parts of the machine the packages touch
  dpkg-query -W -f='${Package} ${Version} ${Status}\n'
  cat /etc/passwd /etc/group
  { find /etc/systemd /lib/systemd/system /var/lib/systemd/deb-systemd-helper-enabled \
    /var/lib/systemd/deb-systemd-helper-masked /var/cache/sonvex 2>/dev/null || true; } | sort
}
cleanup() {
  local status=$?
  set +e
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null && wait "$CLIENT_PID" 2>/dev/null
  [ -n "$LINK_PID" ] && kill "$LINK_PID" 2>/dev/null && wait "$LINK_PID" 2>/dev/null
  [ -n "$OFFICE_PID" ] && kill "$OFFICE_PID" 2>/dev/null && wait "$OFFICE_PID" 2>/dev/null
  [ -n "$BROKER_PID" ] && kill "$BROKER_PID" 2>/dev/null && wait "$BROKER_PID" 2>/dev/null
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ -n "$ZONE_PID" ] && kill "$ZONE_PID" 2>/dev/null && wait "$ZONE_PID" 2>/dev/null
  if [ $status -ne 0 ]; then
    [ -f "$APPDIR/log.txt" ] && { echo "--- $APPDIR/log.txt" >&2; tail -n 30 "$APPDIR/log.txt" >&2; }
    dpkg --purge sonvex-office sonvex-link sonvex-server sonvex-client >/dev/null 2>&1 || true
    getent passwd sonvex >/dev/null && userdel sonvex
    getent passwd sonvex-office >/dev/null && userdel sonvex-office
    rm -rf "$APPDIR" "$OFFICE_DIR" /var/cache/sonvex
  fi
  rm -rf "$WORK"
  exit $status
}
trap cleanup EXIT
trap 'echo "install-test: failed at line $LINENO" >&2' ERR
snapshot >"$WORK/before"

step "building the packages"
scripts/package.sh
PKGDIR=$ROOT/${PKG_BUILD_DIR:-build-pkg}/packages
SERVER_DEB=$(echo "$PKGDIR"/sonvex-server_*.deb)
CLIENT_DEB=$(echo "$PKGDIR"/sonvex-client_*.deb)
LINK_DEB=$(echo "$PKGDIR"/sonvex-link_*.deb)
OFFICE_DEB=$(echo "$PKGDIR"/sonvex-office_*.deb)
[ -f "$SERVER_DEB" ] && [ -f "$CLIENT_DEB" ] && [ -f "$LINK_DEB" ] && [ -f "$OFFICE_DEB" ] ||
  fail "no packages in $PKGDIR"
# apt reads local packages as its own user; a copy it can read keeps its notice away.
cp "$SERVER_DEB" "$CLIENT_DEB" "$LINK_DEB" "$OFFICE_DEB" "$WORK/" && chmod 755 "$WORK" &&
  chmod 644 "$WORK"/*.deb
SERVER_DEB=$WORK/$(basename "$SERVER_DEB")
CLIENT_DEB=$WORK/$(basename "$CLIENT_DEB")
LINK_DEB=$WORK/$(basename "$LINK_DEB")
OFFICE_DEB=$WORK/$(basename "$OFFICE_DEB")

step "installing"
# Every dependency is installed by scripts/install-deps.sh, so apt installs nothing else and the
# purge leaves the package list as it was.
others=$(apt-get install -s -q --no-install-recommends "$SERVER_DEB" "$CLIENT_DEB" "$LINK_DEB" \
  "$OFFICE_DEB" | awk '$1 == "Inst" && $2 !~ /^sonvex-(server|client|link|office)$/ { print $2 }')
[ -z "$others" ] || fail "apt would install more than the packages (add to install-deps.sh):" $others
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "$SERVER_DEB" "$CLIENT_DEB" "$LINK_DEB" "$OFFICE_DEB" >/dev/null

step "checking the installed files"
for file in /usr/bin/SonvexServer /usr/bin/SonvexClient /usr/bin/SonvexLink; do
  [ -x "$file" ] || fail "$file is not an installed program"
done
if [ -f sonvexctl/CMakeLists.txt ]; then
  [ -x /usr/bin/sonvexctl ] || fail "sonvexctl is not in sonvex-server"
  dpkg -S /usr/bin/sonvexctl | grep -q '^sonvex-server:' || fail "sonvexctl belongs to no package"
fi
for file in "$UNIT" "$ZONE_UNIT" /usr/share/applications/sonvex-client.desktop \
  /usr/share/icons/hicolor/scalable/apps/sonvex-client.svg \
  /usr/share/man/man1/SonvexServer.1.gz /usr/share/man/man1/SonvexClient.1.gz \
  /usr/share/doc/sonvex-server/copyright /usr/share/doc/sonvex-client/copyright \
  /lib/systemd/system/sonvex-link.service /lib/systemd/system/sonvex-link@.service \
  /usr/share/man/man1/SonvexLink.1.gz; do
  [ -f "$file" ] || fail "$file is missing"
done
grep -qx 'Exec=SonvexClient' /usr/share/applications/sonvex-client.desktop ||
  fail "the desktop entry does not start SonvexClient"
grep -qx 'Icon=sonvex-client' /usr/share/applications/sonvex-client.desktop ||
  fail "the desktop entry names another icon"

step "checking the user"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd sonvex) || fail "no user sonvex"
[ "$uid" -lt 1000 ] || fail "sonvex is no system user (uid $uid)"
[ "$home" = "$APPDIR" ] || fail "the home of sonvex is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "sonvex has the shell $shell"
[ "$(id -gn sonvex)" = audio ] || fail "the group of sonvex is $(id -gn sonvex), not audio"

step "checking the application directory"
[ "$(stat -c '%U:%G %a' "$APPDIR")" = "sonvex:audio 750" ] ||
  fail "$APPDIR is $(stat -c '%U:%G %a' "$APPDIR")"
[ -d "$APPDIR/music" ] && [ -z "$(ls -A "$APPDIR/music")" ] || fail "$APPDIR/music is not empty"
for name in SheduleDay SheduleFrom SheduleTo SheduleFolders; do
  [ -f "$APPDIR/$name.ini" ] && [ ! -s "$APPDIR/$name.ini" ] || fail "$name.ini is not empty"
done
cmp -s "$APPDIR/settings.ini" /usr/share/sonvex-server/settings.ini ||
  fail "settings.ini is not the default"
grep -q $'^port=775\r$' "$APPDIR/settings.ini" || fail "the default port is not 775"
[ -z "$(find "$APPDIR" /usr/share/sonvex-server -perm -o+w)" ] || fail "world-writable files"
[ -z "$(find "$APPDIR" ! -user sonvex)" ] || fail "files in $APPDIR not owned by sonvex"

step "checking the unit"
grep -qx 'ExecStart=/usr/bin/SonvexServer --dir /var/lib/sonvex' "$UNIT" || fail "ExecStart"
grep -qx 'User=sonvex' "$UNIT" || fail "the unit does not run as sonvex"
grep -qx 'Type=notify' "$UNIT" || fail "the unit is not Type=notify"
grep -qx 'ReadWritePaths=/var/lib/sonvex' "$UNIT" || fail "ReadWritePaths"
grep -qx 'WantedBy=multi-user.target' "$UNIT" || fail "WantedBy"
verify=$(systemd-analyze verify --man=no "$UNIT" 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"
[ "$(readlink "$WANTS")" = "$UNIT" ] || fail "the unit is not enabled ($WANTS)"

step "checking the zones' template unit"
grep -qx 'ExecStart=/usr/bin/SonvexServer --dir /var/lib/sonvex/zones/%i/' "$ZONE_UNIT" ||
  fail "the template's ExecStart"
grep -qx 'User=sonvex' "$ZONE_UNIT" || fail "the template does not run as sonvex"
grep -qx 'ReadWritePaths=/var/lib/sonvex/zones/%i' "$ZONE_UNIT" || fail "the template's ReadWritePaths"
# The same unit as the single service's but for the directory and the name.
diff <(grep -v '^ExecStart=\|^ReadWritePaths=\|^Description=\|^Documentation=' "$UNIT") \
  <(grep -v '^ExecStart=\|^ReadWritePaths=\|^Description=\|^Documentation=' "$ZONE_UNIT") ||
  fail "the template's sandbox differs from the unit's"
verify=$(systemd-analyze verify --man=no "$ZONE_UNIT" 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"

# The installed service, as systemd would run it: its user and group, its directory, a free port,
# a track of its own, no sound card needed.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PORT=17750
until port_free "$PORT"; do PORT=$((PORT + 1)); done
install -d -o sonvex -g audio -m 0750 "$APPDIR/music/main"
gst-launch-1.0 -q audiotestsrc wave=sine freq=440 num-buffers=430 volume=0.3 ! audioconvert \
  ! wavenc ! filesink location="$APPDIR/music/main/01 Tone.wav" >/dev/null
chown sonvex:audio "$APPDIR/music/main/01 Tone.wav"
sed -i -e "s/^port=.*\r\$/port=$PORT\r/" -e 's/^output=.*\r$/output=fakesink sync=true\r/' \
  "$APPDIR/settings.ini"
install -d -o sonvex -g audio -m 0700 "$WORK/cache"

# The player's "running" line in its log: what systemd's readiness notice follows.
log_count() { # lines of the log with $1; 0 before the log exists
  local n
  n=$(grep -c -- "$1" "$APPDIR/log.txt" 2>/dev/null) || true
  echo "${n:-0}"
}
runs() { log_count "работаю\.\.\."; }
start_service() {
  local before
  before=$(runs)
  setpriv --reuid=sonvex --regid=audio --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$APPDIR" XDG_CACHE_HOME="$WORK/cache" \
    /usr/bin/SonvexServer --dir "$APPDIR" &
  SERVER_PID=$!
  local deadline=$((SECONDS + 30))
  until [ "$(runs)" -gt "$before" ]; do
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the installed service ended at start"
    [ $SECONDS -lt $deadline ] || fail "the installed service did not run within 30 s"
    sleep 0.1
  done
}
stop_service() {
  kill -TERM "$SERVER_PID"
  local status=0
  wait "$SERVER_PID" || status=$?
  SERVER_PID=""
  [ $status -eq 0 ] || fail "the service ended with status $status after SIGTERM"
}

# Reads lines from the connection on fd 3 until one is exactly $1, within $2 seconds.
expect_line() {
  local want=$1 deadline=$((SECONDS + $2)) line
  while [ $SECONDS -lt $deadline ]; do
    if IFS= read -r -t 1 line <&3; then
      [ "${line%$'\r'}" = "$want" ] && return 0
    fi
  done
  fail "no line \"$want\" from the service within $2 s"
}

step "running the installed service on port $PORT"
start_service
exec 3<>"/dev/tcp/127.0.0.1/$PORT"
expect_line "tra 01 Tone.wav" 20
expect_line "trs ply" 20
printf 'frf \r\n' >&3
expect_line "fcl " 20
expect_line "fad main" 20
printf 'vol 12345\r\n' >&3
expect_line "vol 12345" 20
grep -q $'^volume=12345\r$' "$APPDIR/settings.ini" || fail "the volume was not stored"

if [ -x /usr/bin/sonvexctl ]; then
  step "sonvexctl from the package"
  status=$(/usr/bin/sonvexctl -h 127.0.0.1 -p "$PORT" status) || fail "sonvexctl status failed"
  grep -q "01 Tone.wav" <<<"$status" || fail "sonvexctl status shows no track: $status"
  /usr/bin/sonvexctl -h 127.0.0.1 -p "$PORT" vol 23456 || fail "sonvexctl vol failed"
  expect_line "vol 23456" 20
  VOLUME=23456
else
  VOLUME=12345
fi

if [ -x /usr/bin/sonvexctl ]; then
  step "zones from the package's sonvexctl"
  ZONES=$APPDIR/zones
  status=0
  said=$(/usr/bin/sonvexctl zone add cafe --output "fakesink sync=true" 2>&1) || status=$?
  if [ -d /run/systemd/system ]; then
    [ $status -eq 0 ] || fail "zone add ended with status $status: $said"
    systemctl stop sonvex@cafe.service # run by hand below
  else
    [ $status -eq 5 ] || fail "zone add without systemd ended with status $status: $said"
    grep -q "zone cafe is made, but its service could not be started: systemd does not run here" \
      <<<"$said" || fail "zone add without systemd said: $said"
  fi
  [ "$(stat -c '%U:%G %a' "$ZONES/cafe")" = "sonvex:audio 750" ] ||
    fail "$ZONES/cafe is $(stat -c '%U:%G %a' "$ZONES/cafe")"
  [ -z "$(find "$ZONES" ! -user sonvex)" ] || fail "files in $ZONES not owned by sonvex"
  ZONE_PORT=$(sed -n 's/^port=\([0-9]*\)\r$/\1/p' "$ZONES/cafe/settings.ini")
  [ "$ZONE_PORT" -gt "$PORT" ] || fail "the zone's port $ZONE_PORT is not above the service's"
  grep -qx $'output=fakesink sync=true\r' "$ZONES/cafe/settings.ini" || fail "the zone's output"
  for name in SheduleDay SheduleFrom SheduleTo SheduleFolders; do
    [ -f "$ZONES/cafe/$name.ini" ] && [ ! -s "$ZONES/cafe/$name.ini" ] || fail "zone: $name.ini"
  done
  # The zone's service as its instance runs it, reached by the zone's name.
  install -d -o sonvex -g audio -m 0750 "$ZONES/cafe/music/main"
  install -o sonvex -g audio -m 0640 "$APPDIR/music/main/01 Tone.wav" "$ZONES/cafe/music/main/"
  setpriv --reuid=sonvex --regid=audio --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$APPDIR" XDG_CACHE_HOME="$WORK/cache" \
    /usr/bin/SonvexServer --dir "$ZONES/cafe/" &
  ZONE_PID=$!
  deadline=$((SECONDS + 30))
  until ! port_free "$ZONE_PORT"; do
    kill -0 "$ZONE_PID" 2>/dev/null || fail "the zone's service ended at start"
    [ $SECONDS -lt $deadline ] || fail "the zone's service did not listen within 30 s"
    sleep 0.1
  done
  # A file copied a moment ago is held back for a few seconds as one still being written.
  deadline=$((SECONDS + 30))
  until status=$(/usr/bin/sonvexctl -z cafe status) && grep -q "01 Tone.wav" <<<"$status"; do
    [ $SECONDS -lt $deadline ] || fail "sonvexctl -z cafe status shows no track: $status"
    sleep 0.2
  done
  listed=$(/usr/bin/sonvexctl zone list) || fail "zone list failed"
  grep -qx "cafe port=$ZONE_PORT state=[a-z]* answers=yes output=fakesink sync=true" <<<"$listed" ||
    fail "zone list said: $listed"
  kill -TERM "$ZONE_PID" && wait "$ZONE_PID" || fail "the zone's service ended badly"
  ZONE_PID=""
  said=$(/usr/bin/sonvexctl zone remove cafe) || fail "zone remove failed: $said"
  kept=$(sed -n 's/^zone cafe removed; its directory, music and history are kept in //p' <<<"$said")
  [ -f "$kept/music/main/01 Tone.wav" ] || fail "zone remove did not keep the music: $said"
  [ ! -e "$ZONES/cafe" ] || fail "zone remove left $ZONES/cafe"
  # A zone kept through the package's remove, gone with its purge.
  /usr/bin/sonvexctl zone add floor --output fakesink >/dev/null 2>&1 || true
  [ -f "$ZONES/floor/settings.ini" ] || fail "zone add made no zone floor"
fi

step "the installed link: nothing without a broker, then online on one"
# The one service's link, and the template of a zone's (checked as an instance of it).
for LINK_UNIT in /lib/systemd/system/sonvex-link.service /lib/systemd/system/sonvex-link@.service; do
  verify=$(systemd-analyze verify --man=no "$LINK_UNIT" 2>&1) || fail "systemd-analyze: $verify"
  [ -z "$verify" ] || fail "systemd-analyze: $verify"
  grep -q '^Requires=\|^BindsTo=\|^PartOf=' "$LINK_UNIT" && fail "$LINK_UNIT is bound to another"
done
[ "$(stat -c '%U %a' "$APPDIR/link.ini")" = "sonvex 640" ] || fail "link.ini is not the default's"
run_link() {
  setpriv --reuid=sonvex --regid=audio --init-groups env -i PATH=/usr/bin:/bin \
    /usr/bin/SonvexLink --dir "$APPDIR" "$@"
}
said=$(run_link 2>&1) || fail "the link without a broker ended with an error: $said"
grep -q "no broker" <<<"$said" || fail "the link without a broker said: $said"
BROKER_PORT=$((PORT + 100))
until port_free "$BROKER_PORT"; do BROKER_PORT=$((BROKER_PORT + 1)); done
printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser root\n' "$BROKER_PORT" >"$WORK/mosquitto.conf"
mosquitto -c "$WORK/mosquitto.conf" >/dev/null 2>&1 &
BROKER_PID=$!
printf '[LINK]\nbroker=127.0.0.1:%s\nshop=installed\n' "$BROKER_PORT" >"$APPDIR/link.ini"
deadline=$((SECONDS + 30))
until ! port_free "$BROKER_PORT"; do
  [ $SECONDS -lt $deadline ] || fail "the test's broker did not start"
  sleep 0.1
done
# Not through run_link: a function in the background is a subshell, and $! would be its PID.
setpriv --reuid=sonvex --regid=audio --init-groups env -i PATH=/usr/bin:/bin \
  /usr/bin/SonvexLink --dir "$APPDIR" 2>"$WORK/link.err" &
LINK_PID=$!
online=$(mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t sonvex/v1/shops/installed/status \
  -C 1 -W 30 2>&1) || fail "no status of the installed link on the broker: $(cat "$WORK/link.err")"
grep -q '"service":true' <<<"$online" || fail "the installed link's status: $online"
kill -TERM "$LINK_PID"
status=0
wait "$LINK_PID" || status=$?
LINK_PID=""
[ $status -eq 0 ] || fail "the link ended with status $status after SIGTERM"

step "the installed office"
for file in /usr/bin/SonvexOffice "$OFFICE_UNIT" /usr/share/man/man1/SonvexOffice.1.gz \
  /usr/share/doc/sonvex-office/copyright /usr/share/sonvex-office/office.ini; do
  [ -f "$file" ] || fail "$file is missing"
done
IFS=: read -r _ _ uid _ _ _ shell < <(getent passwd sonvex-office) || fail "no user sonvex-office"
[ "$uid" -lt 1000 ] || fail "sonvex-office is no system user (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || fail "sonvex-office has the shell $shell"
[ "$(stat -c '%U:%G %a' "$OFFICE_DIR")" = "sonvex-office:sonvex-office 750" ] ||
  fail "$OFFICE_DIR is $(stat -c '%U:%G %a' "$OFFICE_DIR")"
cmp -s "$OFFICE_DIR/office.ini" /usr/share/sonvex-office/office.ini ||
  fail "office.ini is not the default"
[ "$(stat -c '%U %a' "$OFFICE_DIR/office.ini")" = "sonvex-office 640" ] ||
  fail "office.ini is $(stat -c '%U %a' "$OFFICE_DIR/office.ini")"
grep -qx 'ExecStart=/usr/bin/SonvexOffice --dir /var/lib/sonvex-office' "$OFFICE_UNIT" ||
  fail "the office's ExecStart"
grep -qx 'User=sonvex-office' "$OFFICE_UNIT" || fail "the office's unit does not run as sonvex-office"
verify=$(systemd-analyze verify --man=no "$OFFICE_UNIT" 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"
run_office() {
  setpriv --reuid=sonvex-office --regid=sonvex-office --init-groups env -i PATH=/usr/bin:/bin \
    /usr/bin/SonvexOffice --dir "$OFFICE_DIR" "$@"
}
said=$(run_office 2>&1) || fail "the office without a broker ended with an error: $said"
grep -q "no broker" <<<"$said" || fail "the office without a broker said: $said"
OFFICE_PORT=$((BROKER_PORT + 1))
until port_free "$OFFICE_PORT"; do OFFICE_PORT=$((OFFICE_PORT + 1)); done
sed -i "s/^; broker=.*/broker=127.0.0.1:$BROKER_PORT/; s/^port=.*/port=$OFFICE_PORT/" \
  "$OFFICE_DIR/office.ini"
echo "install-test-password" | run_office --add-user admin --role admin >/dev/null ||
  fail "the office's --add-user failed"
[ "$(stat -c '%U %a' "$OFFICE_DIR/office-accounts.txt")" = "sonvex-office 600" ] ||
  fail "the accounts file is $(stat -c '%U %a' "$OFFICE_DIR/office-accounts.txt")"
setpriv --reuid=sonvex-office --regid=sonvex-office --init-groups env -i PATH=/usr/bin:/bin \
  /usr/bin/SonvexOffice --dir "$OFFICE_DIR" 2>"$WORK/office.err" &
OFFICE_PID=$!
deadline=$((SECONDS + 30))
until ! port_free "$OFFICE_PORT"; do
  kill -0 "$OFFICE_PID" 2>/dev/null || fail "the installed office ended: $(cat "$WORK/office.err")"
  [ $SECONDS -lt $deadline ] || fail "the installed office did not listen within 30 s"
  sleep 0.1
done
exec 4<>"/dev/tcp/127.0.0.1/$OFFICE_PORT"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$OFFICE_PORT" >&4
answer=$(head -n 1 <&4 | tr -d '\r')
exec 4<&-
[ "$answer" = "HTTP/1.1 200 OK" ] || fail "the installed office answered: $answer"
[ "$(ps -o user= -p "$OFFICE_PID")" = sonvex-office ] || fail "the office runs as another user"
kill -TERM "$OFFICE_PID"
status=0
wait "$OFFICE_PID" || status=$?
OFFICE_PID=""
[ $status -eq 0 ] || fail "the office ended with status $status after SIGTERM"
kill "$BROKER_PID" && wait "$BROKER_PID" 2>/dev/null || true
BROKER_PID=""

step "the installed client, headless, connects"
connects() { log_count "подключение: 127.0.0.1"; }
before=$(connects)
mkdir "$WORK/client"
printf '[MAIN]\r\nhost=127.0.0.1\r\nport=%s\r\n' "$PORT" >"$WORK/client/options.ini"
(cd "$WORK/client" && exec env QT_QPA_PLATFORM=offscreen /usr/bin/SonvexClient) >/dev/null 2>&1 &
CLIENT_PID=$!
deadline=$((SECONDS + 30))
until [ "$(connects)" -gt "$before" ]; do
  kill -0 "$CLIENT_PID" 2>/dev/null || fail "the installed client ended"
  [ $SECONDS -lt $deadline ] || fail "the installed client did not connect within 30 s"
  sleep 0.1
done
kill "$CLIENT_PID" && wait "$CLIENT_PID" 2>/dev/null || true
CLIENT_PID=""
exec 3<&-
stop_service
[ "$(stat -c %U "$APPDIR/log.txt")" = sonvex ] || fail "log.txt is not the service user's"

step "upgrading over itself"
uid_before=$(id -u sonvex)
DEBIAN_FRONTEND=noninteractive dpkg -i "$SERVER_DEB" >/dev/null
dpkg-query -W -f='${Status}' sonvex-server | grep -qx 'install ok installed' ||
  fail "sonvex-server is not installed after the upgrade"
grep -q "^volume=$VOLUME"$'\r$' "$APPDIR/settings.ini" || fail "the upgrade lost the volume"
grep -q "^port=$PORT"$'\r$' "$APPDIR/settings.ini" || fail "the upgrade lost the port"
[ -f "$APPDIR/music/main/01 Tone.wav" ] || fail "the upgrade lost the music"
[ "$(id -u sonvex)" = "$uid_before" ] || fail "the upgrade made a new user"
[ "$(readlink "$WANTS")" = "$UNIT" ] || fail "the upgrade disabled the unit"
start_service
exec 3<>"/dev/tcp/127.0.0.1/$PORT"
expect_line "vol $VOLUME" 20
exec 3<&-
stop_service

step "removing"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q sonvex-office sonvex-link sonvex-server \
  sonvex-client >/dev/null
[ ! -e /usr/bin/SonvexOffice ] && [ ! -e "$OFFICE_UNIT" ] || fail "the office is left after remove"
[ -f "$OFFICE_DIR/office.ini" ] && [ -f "$OFFICE_DIR/office-accounts.txt" ] ||
  fail "remove lost the office's settings or accounts"
getent passwd sonvex-office >/dev/null || fail "remove deleted the user sonvex-office"
[ ! -e /usr/bin/SonvexServer ] && [ ! -e "$UNIT" ] && [ ! -e /usr/bin/SonvexClient ] &&
  [ ! -e /usr/bin/SonvexLink ] || fail "programs or the unit left after remove"
[ -f "$APPDIR/link.ini" ] || fail "remove lost link.ini"
grep -q "^volume=$VOLUME"$'\r$' "$APPDIR/settings.ini" || fail "remove lost the settings"
[ -f "$APPDIR/music/main/01 Tone.wav" ] || fail "remove lost the music"
if [ -x /usr/bin/sonvexctl ] || [ -d "$APPDIR/zones" ]; then
  [ -f "$APPDIR/zones/floor/settings.ini" ] || fail "remove lost the zone floor"
  [ -d "$APPDIR/zones-removed" ] || fail "remove lost the removed zones"
fi
getent passwd sonvex >/dev/null || fail "remove deleted the user"
# The client keeps no configuration of its own: dpkg forgets it at once.
if dpkg-query -W -f='${Status}' sonvex-client 2>/dev/null | grep -q .; then
  fail "sonvex-client is left in dpkg's database after remove"
fi

step "purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q sonvex-office sonvex-link sonvex-server >/dev/null
[ ! -e "$APPDIR" ] || fail "$APPDIR is left after purge"
[ ! -e "$OFFICE_DIR" ] || fail "$OFFICE_DIR is left after purge"
[ ! -e "$WANTS" ] && [ ! -L "$WANTS" ] || fail "$WANTS is left after purge"
[ -z "$(find /etc/systemd /var/lib/systemd -name 'sonvex*' 2>/dev/null)" ] ||
  fail "systemd files left after purge: $(find /etc/systemd /var/lib/systemd -name 'sonvex*')"
if dpkg-query -W -f='${Status}' sonvex-server sonvex-client sonvex-link sonvex-office 2>/dev/null |
  grep -q .; then
  fail "dpkg still knows the packages after purge"
fi
# The system user stays after a purge, as Debian's packages keep theirs; this test made it.
getent passwd sonvex >/dev/null || fail "the purge deleted the user"
userdel sonvex
getent passwd sonvex-office >/dev/null || fail "the purge deleted the user sonvex-office"
userdel sonvex-office

snapshot >"$WORK/after"
diff -u "$WORK/before" "$WORK/after" || fail "the machine differs from before the test"
echo "install test passed"
