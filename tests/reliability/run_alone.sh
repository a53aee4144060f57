#!/usr/bin/env bash
# A test program started on its own, not through ctest's tests/isolated.sh, still keeps to folders of
# its own: run with a home holding a settings file, it must leave that home and the temporary folder
# exactly as they were, and pass. Usage: run_alone.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-run-alone.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
settings="$home/.config/Zelmora/Zelmora AI.ini"
mkdir -p "$(dirname "$settings")" "$home/.local/share" "$home/.cache" "$work/tmp"
printf '[service]\nbaseUrl=https://planted.invalid/v1\nmodel=planted-model\n' >"$settings"

listing() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }
home_before=$(listing "$home")

status=0
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  TMPDIR=$work/tmp "$@" || status=$?

failed=0
if [[ $(listing "$home") != "$home_before" ]]; then
  echo "run_alone: the program changed the home it was started with:" >&2
  diff <(echo "$home_before") <(listing "$home") >&2 || true
  failed=1
fi
# The program may make a folder here, but must take it away.
if [[ -n $(find "$work/tmp" -mindepth 1 -print -quit) ]]; then
  echo "run_alone: the program left this in the temporary folder:" >&2
  find "$work/tmp" -mindepth 1 >&2
  failed=1
fi
if ((status != 0)); then
  echo "run_alone: the program failed (exit status $status)" >&2
  failed=1
fi
exit $failed
