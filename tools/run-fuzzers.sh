#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (`make fuzz`), each for SECONDS from its committed seed
# corpus plus the inputs it found on earlier runs (kept in BUILD/fuzz/<target>/corpus), and prints
# per target the runs made, the coverage reached and whether anything was found.
#
#   tools/run-fuzzers.sh BUILD SECONDS [TARGET...]
#
# An input that crashes, leaks, hangs (over 20 s) or runs out of memory is kept by libFuzzer in
# BUILD/fuzz/<target>/artifacts and copied into the target's seed corpus directory, where the
# corpus replay test of `make test` runs it from then on. The exit status is 1 when anything was
# found.
set -uo pipefail
build=${1:?usage: run-fuzzers.sh BUILD SECONDS [TARGET...]}
seconds=${2:?usage: run-fuzzers.sh BUILD SECONDS [TARGET...]}
shift 2
list=$build/fuzz_targets.txt
if [ ! -f "$list" ]; then
  echo "no $list: configure the build with -DNVO_FUZZ=ON" >&2
  exit 2
fi

found_any=0
rows=()
while read -r name binary corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  dir=$build/fuzz/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  log=$dir/log.txt
  echo "== $name: fuzzing for ${seconds}s (log: $log)"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$corpus" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=()
  for artifact in "$dir"/artifacts/crash-* "$dir"/artifacts/leak-* "$dir"/artifacts/timeout-* \
                  "$dir"/artifacts/oom-*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$corpus/"
    found+=("$(basename "$artifact")")
  done
  if [ $rc -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    found_any=1
    result="FOUND ${found[*]:-exit status $rc} (kept in $corpus)"
    echo "-- $name: last lines of its log:"
    tail -n 40 "$log"
  else
    result="nothing found"
  fi
  rows+=("$(printf '%-28s %12s %8s %8s %7s  %s' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$result")")
done <"$list"

echo
printf '%-28s %12s %8s %8s %7s  %s\n' target runs cov features corpus result
for row in "${rows[@]}"; do
  echo "$row"
done
exit $found_any
