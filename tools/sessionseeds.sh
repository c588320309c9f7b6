#!/bin/sh
# Replays session tests over other random draws: runs each test of a test program that a gtest
# filter picks, once for each seed given, with the seed in the environment's Z_SESSION_SEED (the
# session tests' game then draws its numbers from it, not from the session's recorded seed).
# Each run is a process of its own, as CI runs the session tests, a few runs at a time, each
# given 900 s.
# A session test's checks are its watch (what no session may show under any draw) and its
# story (what its recording makes happen, tests/game/threads/storycheck.h). Under a seed that
# neither recorded the session nor is one CI replays it with, a story that goes another way
# fails nothing: the test prints a line "story: ..." with its first check missed, and passes.
# Prints a line for each seed: the tests that passed, those whose story went another way (with
# that check), those that failed (each with the first of its failures), those that could not
# start (no test ran, or it failed before its session started) and those that did not finish
# (the process died or ran out of time); then a table of the tests by seed, and for each test
# the seeds its story held under and where it went another way under the others. Keeps each
# run's output in a folder it names. The exit status is 1 when a run did not pass (a story
# gone another way passes).
program=$1
filter=$2
jobs=$3
shift 3 2>/dev/null
if [ ! -x "$program" ] || [ -z "$filter" ] || [ -z "$jobs" ] || [ $# -eq 0 ]; then
  echo "usage: $0 <test program> <gtest filter> <jobs> <seed>..." >&2
  exit 2
fi
for seed in "$@"; do
  case $seed in
    '' | *[!0-9]*) echo "$0: not a seed (0 to 4294967295): $seed" >&2; exit 2 ;;
  esac
done
# The tests the filter picks, as "Suite.Name" (a parameterised one as "Prefix/Suite.Name").
tests=$("$program" --gtest_filter="$filter" --gtest_list_tests 2>/dev/null |
  awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }')
if [ -z "$tests" ]; then
  echo "$0: no test of $program matches $filter" >&2
  exit 2
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/sessionseeds.XXXXXX")
# Each run: its output in <logs>/<seed>-<test>.log, its exit status in <logs>/<seed>-<test>.status
# (the test's "/" made "_").
for seed in "$@"; do
  for test in $tests; do echo "$seed $test"; done
done | xargs -P "$jobs" -n 2 sh -c '
  out="$1/$2-$(echo "$3" | tr / _)"
  Z_SESSION_SEED=$2 timeout 900 "$0" --gtest_filter="$3" > "$out.log" 2>&1
  echo $? > "$out.status"' "$program" "$logs"

# What became of one run: ok, story (passed, its story went another way), failed, nostart
# (could not start) or died (did not finish).
outcome() {
  log="$logs/$1-$(echo "$2" | tr / _).log"
  status=$(cat "$logs/$1-$(echo "$2" | tr / _).status" 2>/dev/null)
  if ! grep -q "^\[ RUN      \] $2\$" "$log" 2>/dev/null; then
    echo nostart
  elif grep -q "^\[       OK \] $2 (" "$log" && [ "$status" = 0 ]; then
    if grep -q "^story: $2 " "$log"; then echo story; else echo ok; fi
  elif grep -q "^\[  FAILED  \] $2 (" "$log"; then
    # A session test says so as its session starts: a failure before it is the fixture's.
    if grep -q '^session .* starts$' "$log"; then echo failed; else echo nostart; fi
  else
    echo died
  fi
}

# Why a run did not pass, in a few words.
why() {
  log="$logs/$1-$(echo "$2" | tr / _).log"
  status=$(cat "$logs/$1-$(echo "$2" | tr / _).status" 2>/dev/null)
  first=$(grep -m1 -A2 ': Failure$' "$log" 2>/dev/null | tr '\n' ' ' | cut -c1-300)
  case $3 in
    story) grep -m1 "^story: $2 " "$log" | sed 's/^story: [^ ]* under seed [0-9]*: //' | cut -c1-300 ;;
    failed) echo "$first" ;;
    nostart) echo "${first:-exit status $status: $(tail -n 2 "$log" 2>/dev/null | tr '\n' ' ' | cut -c1-200)}" ;;
    died)
      if [ "$status" = 124 ]; then echo "out of time (900 s)"
      elif [ "${status:-0}" -gt 128 ]; then echo "killed by signal $((status - 128))"
      else echo "exit status $status without a result"; fi ;;
  esac
}

status=0
for seed in "$@"; do
  passed=0
  line=""
  for test in $tests; do
    what=$(outcome "$seed" "$test")
    if [ "$what" = ok ] || [ "$what" = story ]; then
      passed=$((passed + 1))
      [ "$what" = ok ] && continue
    else
      status=1
    fi
    case $what in
      story) label="story went another way" ;;
      failed) label="failed" ;;
      nostart) label="could not start" ;;
      died) label="did not finish" ;;
    esac
    line="$line
  $label: $test -- $(why "$seed" "$test" "$what")"
  done
  echo "seed $seed: $passed of $(echo "$tests" | wc -l) passed$line"
done

# The table: a row for each test, a column for each seed.
echo
printf '%-40s' "test"
for seed in "$@"; do printf ' %8s' "$seed"; done
echo
for test in $tests; do
  printf '%-40s' "$(echo "$test" | cut -c1-40)"
  for seed in "$@"; do printf ' %8s' "$(outcome "$seed" "$test")"; done
  echo
done

# Each test's story: the seeds it held under, and where it went another way under the others.
echo
for test in $tests; do
  held=0
  other=""
  for seed in "$@"; do
    case $(outcome "$seed" "$test") in
      ok) held=$((held + 1)) ;;
      story) other="$other
  seed $seed: $(why "$seed" "$test" story)" ;;
    esac
  done
  echo "story of $test: held under $held of $# seeds$other"
done
echo "logs: $logs"
exit "$status"
