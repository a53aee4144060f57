#!/usr/bin/env bash
# The ask path over a large row set, checked for leaks and measured for peak memory:
# a demo database with ROWS ledger lines, "Nuvexa --ask" for the whole period against a local
# HTTPS stand-in for the service, once plain under /usr/bin/time (peak resident memory) and once
# for leaks, either with LeakSanitizer (a build made with -DZELMORA_SANITIZE=ON) or valgrind.
#
#   bench/memory/ask_memory.sh [ROWS=100000]
#   BUILD_DIR=build LEAK_BUILD_DIR=build-asan bench/memory/ask_memory.sh      # LeakSanitizer
#   LEAK_TOOL=valgrind bench/memory/ask_memory.sh                              # valgrind memcheck
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-100000}
build=${BUILD_DIR:-build}
leak_build=${LEAK_BUILD_DIR:-build-asan}
tool=${LEAK_TOOL:-lsan}

work=$(mktemp -d)
stub_pid=
cleanup() {
  [[ -n $stub_pid ]] && kill "$stub_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source bench/memory/chat_stub.sh
start_chat_stub

"$build/demo/zelmora-demo-db" --ledger-rows "$rows" --stock-rows 1000 "$work/ledger.fdb" >/dev/null

export HOME=$work XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
export SSL_CERT_FILE=$work/cert.pem OPENAI_BASE_URL=https://127.0.0.1:$port/v1
export OPENAI_API_KEY=sk-memory-check-not-a-real-key
args=(--ask --kind "Trial Balance" --from 2000-01-01 --to 2099-12-31 --database "$work/ledger.fdb")

/usr/bin/time -f "%M %e" -o "$work/time" "$build/app/Nuvexa" "${args[@]}" >"$work/out" 2>"$work/err"
read -r peak_kb seconds <"$work/time"
count=$(grep -o 'Count: [0-9]*' "$work/err" | head -1)
printf 'rows in the set: %s   answer: %s   peak memory: %d MiB   time: %s s\n' \
  "${count#Count: }" "$(head -c 60 "$work/out")" $((peak_kb / 1024)) "$seconds"

case $tool in
lsan)
  # The Firebird client keeps a few allocations for the life of the process (tests/ledger/lsan.supp).
  LSAN_OPTIONS=suppressions=$PWD/tests/ledger/lsan.supp ASAN_OPTIONS=detect_leaks=1 \
    "$leak_build/app/Nuvexa" "${args[@]}" >/dev/null 2>"$work/leaks" || {
    cat "$work/leaks" >&2
    echo "leak check: FAILED" >&2
    exit 1
  }
  echo "leak check (LeakSanitizer, $leak_build): no leak"
  ;;
valgrind)
  valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 \
    "$build/app/Nuvexa" "${args[@]}" >/dev/null 2>"$work/leaks" || {
    tail -40 "$work/leaks" >&2
    echo "leak check: FAILED" >&2
    exit 1
  }
  grep -E "definitely lost|indirectly lost|possibly lost" "$work/leaks"
  echo "leak check (valgrind): no definite leak"
  ;;
esac
