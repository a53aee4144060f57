#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on) and
# runs each for a set time, growing a working corpus outside the repository from the seeds in
# fuzz/corpus/<target>/. A crash, leak or hang stops that target and leaves its input under
# <work>/<target>/; copy it to fuzz/regressions/<target>/ once fixed so the test suite replays it.
#
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
#   FUZZ_JOBS=2 scripts/fuzz.sh 600        # two targets at a time
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
all=(fuzz_chat_reply fuzz_response_text fuzz_decode_utf8 fuzz_escape fuzz_tokenizer fuzz_template fuzz_template_sealed fuzz_serializer fuzz_figures)
targets=("${@:-${all[@]}}")
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
work=${FUZZ_WORK_DIR:-$build_dir/fuzz-work}
jobs=${FUZZ_JOBS:-1}

CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELMORA_FUZZ=ON -DZELMORA_SANITIZE=ON -DZELMORA_BUILD_TESTS=OFF -DZELMORA_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}" || exit 1

# The Firebird client keeps some allocations for the life of the process.
export LSAN_OPTIONS=suppressions=$PWD/tests/ledger/lsan.supp
export QT_QPA_PLATFORM=offscreen

run_one() {
  local t=$1
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  "$build_dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" "fuzz/corpus/$t" >"$work/$t/log" 2>&1
  local rc=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$')
  local found
  found=$(find "$work/$t/artifacts" -type f | wc -l)
  printf '%-20s exit %-3s executions %-10s findings %s\n' "$t" "$rc" "${runs:-?}" "$found"
  return "$rc"
}

status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  if ((++running >= jobs)); then
    wait -n || status=1
    ((running--))
  fi
done
while ((running > 0)); do
  wait -n || status=1
  ((running--))
done
exit $status
