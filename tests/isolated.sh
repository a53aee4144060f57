#!/usr/bin/env bash
# Runs one test program with a home, configuration, data, cache and temporary folder of its own, made
# empty for this run and removed after it: no test reads or writes the user's own files, and nothing a
# test leaves behind (a crash, an engine's file) outlives the run. Each test program also does this
# for itself at start-up (tests/support/isolated_home.cpp), also when run alone; this wrapper stays
# for what a program cannot do: clean up after it crashed or was killed.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-test-home.XXXXXX") || exit 1
# A small file system a killed test left mounted in its folder (tests/support/file_system_faults.h)
# goes first, so that the folder can go.
trap 'awk -v h="$home/" '"'"'index($2, h) == 1 {print $2}'"'"' /proc/mounts 2>/dev/null | sort -r |
      xargs -r umount -l 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home
export XDG_CONFIG_HOME=$home/.config
export XDG_DATA_HOME=$home/.local/share
export XDG_CACHE_HOME=$home/.cache
export TMPDIR=$home/tmp
mkdir "$TMPDIR" || exit 1
"$@"
