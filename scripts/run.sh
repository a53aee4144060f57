#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the demo database on first use and runs it:
# the window when there is a display, otherwise the month-end ask from the command line
# (a dry run that prints the request when no OPENAI_API_KEY is set).
set -euo pipefail
cd "$(dirname "$0")/.."

# NUVEXA names a program already built (the first-run test runs this script on a copy of it).
if [[ -n "${NUVEXA:-}" ]]; then
  program=$NUVEXA
else
  bash scripts/install-deps.sh >&2
  build_dir=${BUILD_DIR:-build}
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" -j"$(nproc)" --target Nuvexa >&2
  program="$build_dir/app/Nuvexa"
fi

# First run: point the settings file at the demo database, which the program makes on first use.
settings="$(dirname "$program")/openai.txt"
if [[ ! -e "$settings" ]]; then
  demo=$("$program" --demo-database)
  printf '%s\n' "$demo" > "$settings"
  echo "Wrote $settings: the ledger database is the demo one until you put yours there." >&2
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

echo "No display: running the month-end ask on the demo database from the command line." >&2
today=$(date +%F)
from=$(date -d "$today -1 month" +%F)
args=(--ask --kind "Trial Balance" --from "$from" --to "$today")
if [[ -z "${OPENAI_API_KEY:-}" ]]; then
  echo "OPENAI_API_KEY is not set: printing the request instead of sending it." >&2
  args+=(--dry-run)
fi
exec "$program" "${args[@]}" "$@"
