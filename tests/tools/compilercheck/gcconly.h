// A header the check with clang must refuse: it uses a built-in that only GCC has.
#pragma once
typedef unsigned v4u __attribute__((vector_size(16)));

inline v4u Reversed(v4u v) { return __builtin_shuffle(v, (v4u){3, 2, 1, 0}); }
