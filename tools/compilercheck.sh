#!/bin/sh
# A cheap check that the sources still build with the other compiler (the test and fuzz
# builds compile them with clang, the game's own builds with GCC): every compiler built-in the
# sources name must be one the compiler has, and every source that uses compiler-specific code
# (built-ins, attributes, vector types, intrinsics, inline assembly) must pass its syntax check,
# headers on their own. Prints what fails and exits with 1 when anything does.
# Usage: tools/compilercheck.sh <compiler> <jobs> <compiler flags (one word)> <folders or files...>
#   e.g. tools/compilercheck.sh g++ 2 "-I. -isystem /usr/include/SDL2" core platform
set -u
cxx=$1
name=$(basename "$cxx")
jobs=$2
flags=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/compilercheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort > "$work/all"
status=0

# Every built-in named, asked of the compiler itself.
xargs grep -ohE '\b__builtin_[A-Za-z0-9_]+' < "$work/all" | sort -u > "$work/builtins"
while read -r b; do
  printf '#if !__has_builtin(%s)\n#error "%s is not a built-in of this compiler"\n#endif\n' "$b" "$b"
done < "$work/builtins" > "$work/probe.cpp"
if ! "$cxx" -fsyntax-only -x c++ "$work/probe.cpp" 2> "$work/probe.err"; then
  for b in $(sed -n 's/.*"\(__builtin_[A-Za-z0-9_]*\) is not a built-in.*/\1/p' "$work/probe.err" | sort -u); do
    echo "compilercheck: $b, used in $(xargs grep -lw "$b" < "$work/all" | paste -sd ' ' -), is a built-in $name does not have"
  done
  status=1
fi

# The sources with compiler-specific code, through the compiler's syntax check: a header that one of
# those sources includes is checked there (some are written for the source that includes them),
# any other on its own. Paths are taken from the project's root, as its includes name them.
pattern='__builtin_|__attribute__|vector_size|_mm_|_mm256_|__asm|\basm\b|__sync_|__atomic_|__typeof|__int128'
xargs grep -lE "$pattern" < "$work/all" > "$work/found"
grep -v '\.h$' "$work/found" > "$work/special"
for h in $(grep '\.h$' "$work/found"); do
  if [ ! -s "$work/special" ] || ! xargs grep -qF "#include \"$h\"" < "$work/special"; then echo "$h" >> "$work/special"; fi
done
# shellcheck disable=SC2016
if ! xargs -P "$jobs" -n 1 sh -c '
  out=$("$0" -fsyntax-only -w -std=c++20 -x c++ $1 "$2" 2>&1) || { printf "compilercheck: %s does not build with %s:\n%s\n" "$2" "$(basename "$0")" "$out"; exit 1; }
' "$cxx" "$flags" < "$work/special"; then
  status=1
fi
[ $status -eq 0 ] && echo "compilercheck: $(wc -l < "$work/builtins") built-ins known to $name; $(wc -l < "$work/special") files with compiler-specific code pass its syntax check"
exit $status
