#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
source scripts/start-firebird.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZELMORA_WERROR=ON ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build_dir" -j"$(nproc)"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" --timeout 900

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (set SANITIZE=0 to skip).
if [[ ${SANITIZE:-1} != 0 ]]; then
  cd "$OLDPWD" && san_dir=${SAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$san_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON -DZELMORA_SANITIZE=ON -DZELMORA_BUILD_BENCH=OFF
  cmake --build "$san_dir" -j"$(nproc)"
  # The Firebird client keeps a few allocations for the life of every process that attached.
  export LSAN_OPTIONS=suppressions=$PWD/tests/ledger/lsan.supp
  cd "$san_dir" && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$(nproc)" --timeout 900
fi
