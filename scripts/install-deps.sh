#!/usr/bin/env bash
# Installs every Debian package the build, the program and the test suite need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev
  # the history of asks: SQLite through Qt's own driver
  libqt6sql6-sqlite
  # ledger: Firebird client, embedded engine and command-line tools
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  # AI service client
  libcurl4-openssl-dev rapidjson-dev ca-certificates libssl-dev
  # token counting: PCRE2 runs the tokenizer's pattern
  libpcre2-dev
  # speech, template encryption
  libespeak-ng-dev espeak-ng-data libpcaudio-dev libsodium-dev
  # fonts with Arabic glyphs
  fonts-noto-core fonts-dejavu-core
)

test_packages=(
  # windows on a virtual display, PDF checks, certificates for the local test server
  xvfb xauth poppler-utils openssl sox
  # libFuzzer targets (scripts/fuzz.sh) and the memory check under valgrind
  clang-14 libclang-rt-14-dev valgrind
  # a real Firebird server for the TCP tests
  firebird3.0-server
  # the RTF export opened and turned into PDF by a real word processor
  libreoffice-writer-nogui
  # printing through a real CUPS queue (scripts/start-cups.sh), with the filters a PDF job takes
  cups cups-core-drivers cups-filters-core-drivers
)
# Node runs tiktoken (the WebAssembly build of the original), the token counter's reference in its
# tests; a node that came with its own npm (NodeSource's) is kept, since Debian's npm package would
# replace it.
command -v npm >/dev/null || test_packages+=(nodejs npm)

want=("${packages[@]}")
if [[ "${1:-}" == "--with-tests" ]]; then
  want+=("${test_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
