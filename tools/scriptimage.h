// The compiled script image writer: compiles a script's source text and writes the
// ".ds" image the script manager loads in place of the text (big-endian: the magic
// word 0x1BADBABE, the function count, then per function its name CRC, parameter
// count, word count and code words). A function named "crc_" and eight hexadecimal digits
// is stored under the CRC those digits give, for scripts called by a CRC whose name is
// not known.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

// The image of the source text; false (with the compiler's console lines) when the
// text does not compile.
bool ScriptImage_Compile(const char* source, int size, std::vector<u8>* image);

// The name CRC a function of that name is stored under.
u32 ScriptImage_NameCrc(const char* name);
