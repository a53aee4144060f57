#!/usr/bin/env bash
# Long use of one window: ASKS asks (default 200) in one window session over the demo database against
# a local HTTPS stand-in for the service answering ANSWER_KB kilobytes (default 3), in a fresh home.
# Prints the resident memory every ten asks and its growth from the 10th ask to the last.
#
#   bench/memory/window_asks.sh [ASKS=200] [ANSWER_KB=3]
#   BUILD_DIR=build bench/memory/window_asks.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
asks=${1:-200}
answer_kb=${2:-3}
build=${BUILD_DIR:-build}

work=$(mktemp -d)
stub_pid=
cleanup() {
  [[ -n $stub_pid ]] && kill "$stub_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source bench/memory/chat_stub.sh
start_chat_stub "$answer_kb"

mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache LC_ALL=C.UTF-8
export SSL_CERT_FILE=$work/cert.pem OPENAI_BASE_URL=https://127.0.0.1:$port/v1
export OPENAI_API_KEY=sk-memory-check-not-a-real-key
"$build/bench/window/bench_ask_memory" --asks "$asks"
