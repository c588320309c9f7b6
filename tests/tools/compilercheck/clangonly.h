// A header the check with GCC must refuse: it uses a built-in that only clang has.
#pragma once

inline unsigned Mirrored(unsigned v) { return __builtin_bitreverse32(v); }
