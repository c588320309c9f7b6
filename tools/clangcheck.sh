#!/bin/sh
# A cheap check that the sources still build with clang (the fuzz build compiles them with
# clang, the other builds with GCC): every compiler built-in the sources name must be one clang
# has, and every source that uses compiler-specific code (built-ins, attributes, vector types,
# intrinsics, inline assembly) must pass clang's syntax check, headers on their own. Prints
# what fails and exits with 1 when anything does.
# Usage: tools/clangcheck.sh <clang++> <jobs> <compiler flags (one word)> <folders or files...>
#   e.g. tools/clangcheck.sh clang++ 2 "-I. -isystem /usr/include/SDL2" core platform
set -u
clang=$1
jobs=$2
flags=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/clangcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort > "$work/all"
status=0

# Every built-in named, asked of clang itself.
xargs grep -ohE '\b__builtin_[A-Za-z0-9_]+' < "$work/all" | sort -u > "$work/builtins"
while read -r b; do
  printf '#if !__has_builtin(%s)\n#error "%s is not a built-in of clang"\n#endif\n' "$b" "$b"
done < "$work/builtins" > "$work/probe.cpp"
if ! "$clang" -fsyntax-only -x c++ "$work/probe.cpp" 2> "$work/probe.err"; then
  for b in $(sed -n 's/.*error: "\(__builtin_[A-Za-z0-9_]*\) is not.*/\1/p' "$work/probe.err"); do
    echo "clangcheck: $b, used in $(xargs grep -lw "$b" < "$work/all" | paste -sd ' ' -), is a built-in clang does not have"
  done
  status=1
fi

# The sources with compiler-specific code, through clang's syntax check: a header that one of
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
  out=$("$0" -fsyntax-only -w -std=c++20 -x c++ $1 "$2" 2>&1) || { printf "clangcheck: %s does not build with clang:\n%s\n" "$2" "$out"; exit 1; }
' "$clang" "$flags" < "$work/special"; then
  status=1
fi
[ $status -eq 0 ] && echo "clangcheck: $(wc -l < "$work/builtins") built-ins known to clang; $(wc -l < "$work/special") files with compiler-specific code pass its syntax check"
exit $status
