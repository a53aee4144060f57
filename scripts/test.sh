#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
# The token counter's reference, tiktoken (the service's Rust tokenizer built to WebAssembly) at the
# version its package-lock.json pins.
(cd tests/ai/reference && npm ci --no-audit --no-fund --loglevel=error)
source scripts/start-firebird.sh
source scripts/start-cups.sh

root=$PWD
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZELMORA_WERROR=ON ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build_dir" -j"$(nproc)"
# Runs ctest in the current build folder (its arguments added) under a home that holds a planted
# settings file, and fails when the run changed it or wrote anything else there: tests must keep to
# their own folders. ctest_launcher, when set, is the command ctest runs under.
ctest_launcher=()
ctest_guarding_home() {
  local home settings before status=0
  home=$(mktemp -d)
  settings="$home/.config/Zelmora/Zelmora AI.ini"
  mkdir -p "$(dirname "$settings")"
  printf '[service]\nbaseUrl=https://planted.invalid/v1\nmodel=planted-model\n' > "$settings"
  before=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    "${ctest_launcher[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@" || status=$?
  if [[ "$(cd "$home" && find . -printf '%p %s %T@\n' | sort)" != "$before" ]]; then
    echo "test.sh: the test run changed the user's folders:" >&2
    (cd "$home" && find . -newer "$settings" -print) >&2
    return 1
  fi
  rm -rf "$home"
  return "$status"
}

cd "$build_dir"
ctest_guarding_home

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (set SANITIZE=0 to skip).
if [[ ${SANITIZE:-1} != 0 ]]; then
  cd "$root" && san_dir=${SAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$san_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON -DZELMORA_SANITIZE=ON -DZELMORA_BUILD_BENCH=OFF
  cmake --build "$san_dir" -j"$(nproc)"
  # The Firebird client keeps a few allocations for the life of every process that attached.
  export LSAN_OPTIONS=suppressions=$PWD/tests/ledger/lsan.supp
  cd "$san_dir" && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest_guarding_home
fi

# The tests labelled threads again under ThreadSanitizer (set TSAN=0 to skip): the ask runner, speech,
# the history writers, the stop signals (through the program itself), the serializer's writer thread,
# the token counter's workers and a cancel from another thread. Only those tests and what they link
# are built.
if [[ ${TSAN:-1} != 0 ]]; then
  cd "$root" && tsan_dir=${TSAN_BUILD_DIR:-build-tsan}
  cmake -S . -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON -DZELMORA_TSAN=ON -DZELMORA_BUILD_BENCH=OFF
  # A test's name is its program's target name.
  mapfile -t tsan_targets < <(cd "$tsan_dir" && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build "$tsan_dir" -j"$(nproc)" --target "${tsan_targets[@]}"
  cd "$tsan_dir"
  # Every process writes its reports here (see zelmora_add_test), children included.
  rm -f tsan-reports/report.*
  # GCC's ThreadSanitizer expects the memory layout of a process without address randomisation;
  # kernels that randomise more bits than it knows make it abort with "unexpected memory mapping".
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    ctest_launcher=(setarch "$(uname -m)" -R)
  fi
  tsan_status=0
  ctest_guarding_home -L threads || tsan_status=$?
  if compgen -G 'tsan-reports/report.*' >/dev/null; then
    cat tsan-reports/report.* >&2
    echo "test.sh: ThreadSanitizer reported the above (also in $tsan_dir/tsan-reports)" >&2
    tsan_status=1
  fi
  exit "$tsan_status"
fi
