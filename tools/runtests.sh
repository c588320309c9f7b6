#!/bin/sh
# Runs every test of a build folder with ctest, then prints a one-line summary: the
# number of tests (a test program's suites run as one ctest run each; see
# cmake/TestSuites.cmake), the runs and the failed ones, the wall time (of the tests, and
# of the whole run when its start is given) and the five slowest runs. The exit status is
# ctest's.
# Usage: tools/runtests.sh <build folder> <jobs> [start of the whole run, in seconds since
# the epoch, or ""] [more ctest arguments, e.g. -R <regex>]
# Z_RUN_NAME in the environment names the run in the summary ("make test" by default).
dir=$1
jobs=$2
since=${3:-}
shift 2
[ $# -gt 0 ] && shift
mkdir -p "$dir/Testing"
# A build folder that has run no tests yet starts from the times of an earlier run (kept in
# tests/costs.txt), so that ctest starts the longest tests first instead of last.
costs="$dir/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ] && [ -f "$(dirname "$0")/../tests/costs.txt" ]; then
  mkdir -p "$dir/Testing/Temporary"
  { grep -v '^#' "$(dirname "$0")/../tests/costs.txt"; echo ---; } > "$costs"
fi
log="$dir/Testing/ctest-output.txt"
start=$(date +%s)
{ (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@"); echo $? > "$dir/Testing/ctest-status"; } | tee "$log"
status=$(cat "$dir/Testing/ctest-status")
end=$(date +%s)

# ctest's result lines: "  12/1499 Test  #345: Suite.Name ........   Passed    1.23 sec"
results=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log")
runs=$(printf '%s\n' "$results" | grep -c .)
# The number of tests the programs listed when ctest read them: said for a whole run only.
what="$runs runs"
if [ $# -eq 0 ]; then
  what="$(cat "$dir"/Testing/counts/* 2>/dev/null | awk '{ n += $1 } END { print n + 0 }') tests in $what"
fi
# A test that skips itself (a check that cannot run here) is counted apart, not as failed.
failed=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Not Run)' "$log" | grep -vc '\*\*\*Skipped')
skipped=$(grep -Ec '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log")
[ "$skipped" -gt 0 ] && failed="$failed failed, $skipped skipped" || failed="$failed failed"
slowest=$(printf '%s\n' "$results" | sort -rn | head -5 | awk '{printf "%s%s %ss", (NR > 1 ? ", " : ""), $2, $1}')
took="tests $((end - start)) s"
[ -n "$since" ] && took="$took, build and tests $((end - since)) s"
echo "${Z_RUN_NAME:-make test}: $what, $failed, $took; slowest: $slowest"
exit "$status"
