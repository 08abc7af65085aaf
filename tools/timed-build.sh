#!/usr/bin/env bash
# Builds a configured build directory and, when the build started from nothing (no ninja log yet),
# appends its wall time and CPU-seconds to BUILD/.nvo_build_times for tools/build-report.
# Usage: tools/timed-build.sh BUILD_DIR [cmake --build options...]
set -euo pipefail
build_dir=$1
shift
full=0
[ -f "$build_dir/.ninja_log" ] || full=1
start=$(date +%s)
TIMEFORMAT='%R %U %S'
# `time` reports the wall time and the user and system time of every process the build waited for.
{ time cmake --build "$build_dir" "$@" 2>&3; } 3>&2 2>"$build_dir/.nvo_last_build_time"
if [ "$full" = 1 ]; then
  read -r wall user sys < "$build_dir/.nvo_last_build_time"
  cache=on
  if [ -n "${CCACHE_DISABLE:-}" ] || ! command -v ccache > /dev/null; then cache=off; fi
  echo "$start $wall $user $sys $(nproc) ccache=$cache" >> "$build_dir/.nvo_build_times"
fi
