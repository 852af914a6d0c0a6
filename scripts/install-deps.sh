#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, run and benchmark.
set -euo pipefail

PACKAGES=(
  # build and tests
  g++ cmake make pkg-config git clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # the service: GStreamer with decoders for MP3, Ogg Vorbis, Opus, FLAC, WAV, M4A/AAC, and the
  # ALSA and PulseAudio/PipeWire outputs
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-alsa gstreamer1.0-pulseaudio
  libsystemd-dev
  # loudness levelling: EBU R128 measurement
  libebur128-dev
  # the client
  qt6-base-dev qt6-base-dev-tools
  # demo and tests: a line-protocol peer, a virtual display for screenshots, a sound server
  # with a null sink whose monitor the tests record
  netcat-openbsd xvfb xauth
  pulseaudio pulseaudio-utils
  # benchmarks: MPD, the peer measured beside the service; the report; LAME, whose MP3 files
  # carry the encoder's delay and padding in their header, as most MP3 files do
  mpd python3 lame
  # the soak: a wall clock sped up for the service (libfaketime)
  faketime
  # Debian packages and their install test: dependencies from the shared libraries, lintian,
  # what the maintainer scripts call, systemd-analyze for the unit, Qt's window system plugins
  dpkg-dev lintian adduser init-system-helpers systemd qt6-qpa-plugins
  # the web remote and its tests in a real headless browser
  qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium
  # a chain of shops on an MQTT broker: the client library, JSON, and Mosquitto itself for the
  # tests, the demo and the benchmark (mosquitto_passwd makes its accounts)
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients
  # the office page: argon2id password hashes of its accounts
  libsodium-dev
  # music and messages from the office: Syncthing, for its demo, its test and the shops; curl for
  # its REST API
  syncthing curl
  # internet streams: Icecast for the stream tests and the benchmark, fed by GStreamer's
  # shout2send (in gstreamer1.0-plugins-good) with a Vorbis tone
  icecast2
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
