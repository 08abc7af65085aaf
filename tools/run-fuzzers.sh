#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (`make fuzz`), each for SECONDS from its committed seed
# corpus plus the inputs it found on earlier runs (kept in BUILD/fuzz/<target>/corpus), and prints
# per target the runs made, the coverage reached and whether anything was found.
#
#   [FUZZ_JOBS=N] tools/run-fuzzers.sh BUILD SECONDS [TARGET...]
#
# Targets run FUZZ_JOBS at a time (default: one per usable processor), each a single libFuzzer
# process with its log in BUILD/fuzz/<target>/log.txt; a line is printed as each one finishes, and
# the summary at the end lists the targets in the order of BUILD/fuzz_targets.txt.
#
# An input that crashes, leaks, hangs (over 20 s) or runs out of memory is kept by libFuzzer in
# BUILD/fuzz/<target>/artifacts and copied into the target's seed corpus directory, where the
# corpus replay test of `make test` runs it from then on. Leaks listed in
# tools/lsan-fuzz-suppressions.txt (inside third-party libraries) are not reported. The exit
# status is 1 when anything was found.
set -uo pipefail
usage="usage: [FUZZ_JOBS=N] run-fuzzers.sh BUILD SECONDS [TARGET...]"
build=${1:?$usage}
seconds=${2:?$usage}
shift 2
list=$build/fuzz_targets.txt
if [ ! -f "$list" ]; then
  echo "no $list: configure the build with -DNVO_FUZZ=ON" >&2
  exit 2
fi
jobs=${FUZZ_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "FUZZ_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi
suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-fuzz-suppressions.txt

# Fuzzes one target and writes its summary row to BUILD/fuzz/<target>/result.txt, with "found" or
# "clean" in BUILD/fuzz/<target>/outcome.txt.
fuzz_one() {
  local name=$1 binary=$2 corpus=$3
  local dir=$build/fuzz/$name
  local log=$dir/log.txt
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS} \
    "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$corpus" >"$log" 2>&1 </dev/null &
  local fuzzer=$!
  trap 'kill "$fuzzer" 2>/dev/null; exit 143' TERM
  wait "$fuzzer"
  local rc=$?
  local runs last cov ft corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  local found=() artifact result outcome
  for artifact in "$dir"/artifacts/crash-* "$dir"/artifacts/leak-* "$dir"/artifacts/timeout-* \
                  "$dir"/artifacts/oom-*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$corpus/"
    found+=("$(basename "$artifact")")
  done
  if [ $rc -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    outcome=found
    result="FOUND ${found[*]:-exit status $rc} (kept in $corpus)"
  else
    outcome=clean
    result="nothing found"
  fi
  printf '%-28s %12s %8s %8s %7s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$result" >"$dir/result.txt"
  echo "$outcome" >"$dir/outcome.txt"
  echo "-- $name: $result (log: $log)"
}

# On an interrupt the targets still running are stopped (each stops its fuzzer).
names=()
declare -A running=()
# Waits for one of the running targets to finish.
reap_one() {
  local finished=
  wait -n -p finished "${!running[@]}"
  if [ -n "$finished" ]; then
    unset "running[$finished]"
  else
    running=()  # nothing left to wait for
  fi
}
trap 'for pid in "${!running[@]}"; do kill "$pid" 2>/dev/null; done; wait; exit 130' INT TERM
while read -r name binary corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  dir=$build/fuzz/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # Inputs found by earlier runs were copied into the seed corpus then; only this run's count.
  rm -f "$dir/result.txt" "$dir/outcome.txt" "$dir"/artifacts/*
  while [ ${#running[@]} -ge "$jobs" ]; do
    reap_one
  done
  echo "== $name: fuzzing for ${seconds}s (log: $dir/log.txt)"
  fuzz_one "$name" "$binary" "$corpus" </dev/null &
  running[$!]=1
  names+=("$name")
done <"$list"
while [ ${#running[@]} -gt 0 ]; do
  reap_one
done

found_any=0
for name in "${names[@]}"; do
  dir=$build/fuzz/$name
  if [ "$(cat "$dir/outcome.txt" 2>/dev/null)" != clean ]; then
    found_any=1
    echo
    echo "-- $name: last lines of its log:"
    tail -n 40 "$dir/log.txt"
  fi
done

echo
printf '%-28s %12s %8s %8s %7s  %s\n' target runs cov features corpus result
for name in "${names[@]}"; do
  cat "$build/fuzz/$name/result.txt" 2>/dev/null ||
    printf '%-28s %12s %8s %8s %7s  %s\n' "$name" ? ? ? ? "FOUND no result (runner failed)"
done
exit $found_any
