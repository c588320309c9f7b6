#!/bin/sh
# Replays session tests over other random draws: runs a test program's tests (a gtest filter)
# once for each seed given, with the seed in the environment's Z_SESSION_SEED (the session
# tests' game then draws its numbers from it, not from the session's recorded seed), a few
# runs at a time. Prints a line per seed, "passed" or the tests that failed and the first of
# their failures, and keeps each run's output in a folder it names. The exit status is 1 when
# a run failed.
# Usage: tools/sessionseeds.sh <test program> <gtest filter> <jobs> <seed>...
# e.g. tools/sessionseeds.sh build/test/tests/game/threads/test_game_threads 'Fight.*' 4 2 3 4 5
program=$1
filter=$2
jobs=$3
shift 3
if [ ! -x "$program" ] || [ -z "$filter" ] || [ -z "$jobs" ] || [ $# -eq 0 ]; then
  echo "usage: $0 <test program> <gtest filter> <jobs> <seed>..." >&2
  exit 2
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/sessionseeds.XXXXXX")
# Each seed's run: its output in <logs>/<seed>.log, its exit status in <logs>/<seed>.status.
printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
  'Z_SESSION_SEED={} "$0" --gtest_filter="$1" > "$2/{}.log" 2>&1; echo $? > "$2/{}.status"' \
  "$program" "$filter" "$logs"
status=0
for seed in "$@"; do
  if [ "$(cat "$logs/$seed.status")" = 0 ]; then
    echo "seed $seed: passed"
    continue
  fi
  status=1
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$logs/$seed.log" | tr '\n' ' ' | sed 's/ $//')
  first=$(grep -m1 -A2 ': Failure$' "$logs/$seed.log" | tr '\n' ' ' | cut -c1-300)
  echo "seed $seed: failed ${failed:-(no test failed: see its log)} -- $first"
done
echo "logs: $logs"
exit "$status"
