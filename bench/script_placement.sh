#!/bin/bash
# Runs one bench_script row in many processes, each landing elsewhere in memory, to tell
# whether the row's speed depends on where a process lands:
#   bench/script_placement.sh BENCH ROW [STEP [PAIRS]]
#     address randomisation off (setarch -R), the C stack moved through one page in steps of
#     STEP bytes (16 by default) by the length of the program's name; lua5.4 and luajit are
#     started under their own names, so they stay where they are. Each process runs
#     `BENCH 3 PAIRS ROW` (PAIRS 5 by default).
#   bench/script_placement.sh BENCH ROW --random N [PAIRS]
#     N processes with address randomisation on: the stack, the code and the heaps move.
# Prints each process's stack offset in its page and the row's median ratios ours / lua5.4
# and ours / luajit, then the lowest, median and highest of each. Pin it to one core
# (taskset -c N bench/script_placement.sh ...).
set -e
BIN=$1
ROW=$2
if [ ! -x "$BIN" ] || [ -z "$ROW" ]; then
  echo "usage: $0 BENCH ROW [STEP [PAIRS]] | BENCH ROW --random N [PAIRS]" >&2
  exit 2
fi
OUT=$(mktemp /tmp/script_placement.XXXXXX)
trap 'rm -f "$OUT"' EXIT

# One process: its stack offset and the row's two median ratios ("-" where a peer is missing).
one() {
  "$@" 3 "$PAIRS" "$ROW" | awk -v row="$ROW" '
    /^placement:/ { for (i = 1; i <= NF; i++) if ($i ~ /^\(0x/) off = substr($i, 2) }
    index($0, row) == 1 && / [0-9.]+ms / && !done {
      sub(/  \(results differ!\)$/, "")
      if ($NF == "-") { lua = $(NF - 3); jit = "-" } else { lua = $(NF - 5); jit = $(NF - 2) }
      done = 1
    }
    END { print (off == "" ? "?" : off), (lua == "" ? "-" : lua), (jit == "" ? "-" : jit) }'
}

if [ "$3" = "--random" ]; then
  N=${4:-20}
  PAIRS=${5:-5}
  for ((i = 0; i < N; i++)); do one "$BIN" | tee -a "$OUT"; done
else
  STEP=${3:-16}
  PAIRS=${4:-5}
  name=b
  for ((k = 0; k < 4096; k += STEP)); do
    one setarch "$(uname -m)" -R bash -c 'exec -a "$0" "$@"' "$name" "$BIN" | tee -a "$OUT"
    name=$name$(printf "%${STEP}s" | tr ' ' b)
  done
fi

# The spread over all processes.
for col in 2 3; do
  what="ours / lua5.4"
  [ $col = 3 ] && what="ours / luajit"
  awk -v c=$col '$c != "-" { print $c }' "$OUT" | sort -n |
    awk -v what="$what" '
      { v[NR] = $1 }
      END { if (NR) printf "%-14s lowest %s, median %s, highest %s over %d processes\n", what, v[1], v[int((NR + 1) / 2)], v[NR], NR }'
done
