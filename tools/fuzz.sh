#!/bin/sh
# Runs libFuzzer targets one after the other, each for a number of seconds.
# Usage: tools/fuzz.sh <build folder> <seconds> [names...]
# A target fuzz_<name> starts from the seeds in tests/fuzz/corpus/<name> (read only) and
# keeps what it finds in <build folder>/corpus/<name>; crash inputs and logs go to
# <build folder>/fuzz-out/<name>. Without names every target runs. Prints one line of
# figures per target and fails when any target failed.
set -u
build=$1
seconds=$2
shift 2
bin="$build/tests/fuzz"
if [ $# -eq 0 ]; then
  set -- $(cd "$bin" && ls fuzz_* | sed 's/^fuzz_//')
fi
status=0
printf '%-16s %8s %12s %10s %8s %8s %s\n' target seconds runs runs/s cov corpus result
for name in "$@"; do
  exe="$bin/fuzz_$name"
  if [ ! -x "$exe" ]; then
    echo "no target fuzz_$name in $bin" >&2
    status=1
    continue
  fi
  corpus="$build/corpus/$name"
  out="$build/fuzz-out/$name"
  mkdir -p "$corpus" "$out"
  seeds=""
  [ -d "tests/fuzz/corpus/$name" ] && seeds="tests/fuzz/corpus/$name"
  log="$out/log.txt"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" "$corpus" $seeds >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
  size=$(ls "$corpus" | wc -l)
  if [ $rc -eq 0 ]; then result=clean; else result="FAILED (rc $rc, see $log)"; status=1; fi
  printf '%-16s %8s %12s %10s %8s %8s %s\n' "$name" "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "$size" "$result"
done
exit $status
