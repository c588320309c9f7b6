#!/bin/sh
# Counts, with callgrind, the machine instructions and the interpreter dispatches of one
# call of each bench_script program, ours beside lua5.4's:
#   bench/script_counts.sh [bench_script] [program text]
# Ours: the executions of the indirect jumps of VM::Execute. Lua: its instructions run,
# counted by a count hook (each is one dispatch). Each figure is the count of the
# program's calls per round less that of no call, divided by the calls.
set -e
BIN=${1:-build/bench/bench/bench_script}
ONLY=${2:-}
command -v valgrind >/dev/null || { echo "script_counts: valgrind is needed" >&2; exit 2; }
TMP=$(mktemp -d /tmp/script_counts.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

# The addresses of the dispatches: the indirect jumps of the interpreter's function.
objdump -d --no-show-raw-insn -C "$BIN" |
  awk '/^[0-9a-f]+ <VM::Execute\(VM::VMObject\*, int\)>:/ { f = 1 } f && /^$/ { exit } f' |
  awk '/jmp +\*/ { sub(":", "", $1); print $1 }' >"$TMP/jumps"

# Sums a callgrind file (--dump-instr=yes): prints the total instructions and the
# executions of the instructions listed in the first file, inside the object named obj.
cat >"$TMP/sum.awk" <<'AWK'
function hex(s,   i, v) {
  v = 0
  s = tolower(s)
  if (substr(s, 1, 2) == "0x") s = substr(s, 3)
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return v
}
function rel(s) { return (s ~ /^0x/) ? hex(s) : s + 0 }
FNR == NR { want[hex($1)] = 1; next }
/^summary:/ { total = $2 }
/^c?ob=/ {
  id = $1; sub(/^c?ob=/, "", id)
  rest = $0; sub(/^c?ob=\([0-9]+\) ?/, "", rest)
  if (rest != "") name[id] = rest
  if ($0 ~ /^ob=/) inobj = index(name[id], obj) > 0
  next
}
/^calls=/ { skip = 1; next }
/^[a-z]+=/ { next }
/^[0-9+*-]/ {
  p = $1
  if (p ~ /^0x/) addr = hex(p)
  else if (p ~ /^\+/) addr += rel(substr(p, 2))
  else if (p ~ /^-/) addr -= rel(substr(p, 2))
  if (skip) { skip = 0; next }
  if (inobj && (addr in want)) sum += $3
}
END { printf "%.0f %.0f\n", total, sum }
AWK

cat >"$TMP/count.lua" <<'LUA'
local f = assert(loadfile(arg[1]))
local n = 0
debug.sethook(function() n = n + 1 end, "", 1)
f()
debug.sethook()
print(n)
LUA

ours() {  # calls program -> "instructions dispatches"
  valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$TMP/cg" "$BIN" --process "$2" "$1" >/dev/null 2>&1
  awk -v obj="$(basename "$BIN")" -f "$TMP/sum.awk" "$TMP/jumps" "$TMP/cg"
}
theirs() {
  "$BIN" --lua "$2" "$1" >"$TMP/p.lua"
  valgrind --tool=callgrind --callgrind-out-file="$TMP/cg" lua5.4 "$TMP/p.lua" >/dev/null 2>&1
  echo "$(awk '/^summary:/ { print $2 }' "$TMP/cg") $(lua5.4 "$TMP/count.lua" "$TMP/p.lua" | tail -1)"
}

printf "%-28s %12s %12s %6s %10s %10s %6s\n" "per call" "instr ours" "lua" "ratio" "disp ours" "lua" "ratio"
"$BIN" --list | while read -r calls name; do
  case "$name" in *"$ONLY"*) ;; *) continue ;; esac
  set -- $(ours "$calls" "$name") $(ours 0 "$name") $(theirs "$calls" "$name") $(theirs 0 "$name")
  awk -v n="$name" -v c="$calls" -v a="$1" -v b="$2" -v a0="$3" -v b0="$4" -v l="$5" -v m="$6" -v l0="$7" -v m0="$8" 'BEGIN {
    oi = (a - a0) / c; od = (b - b0) / c; li = (l - l0) / c; ld = (m - m0) / c
    printf "%-28s %12.0f %12.0f %6.2f %10.0f %10.0f %6.2f\n", n, oi, li, oi / li, od, ld, od / ld }'
done
