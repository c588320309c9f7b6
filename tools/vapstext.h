// A simple text description of a "vaps" blob or data set, read line by line.
//
//   # comment                  (from '#' to the end of the line, outside quotes)
//   dataset                    the output is a data set (first statement)
//   array 3                    the output is one array of type 3 (first statement)
//   section 14                 following records go to section 14 of the data set
//   align 4 | buckets 7 | conversion 2 | word16 5
//                              settings of the current array (the data set's container
//                              before any section)
//   record lamp_01             a record keyed by the CRC-32 of the name ("quoted" names
//                              may hold spaces; 0x1234 or 42 give the key itself)
//   u8 | u16 | u32 | s32 | f32 <values...>
//   crc <names...>             the CRC-32 of each name, as u32
//   text 64 "name"             a zero-padded text field of 64 bytes
//   zero 8 | pad 16            zero bytes; zero bytes up to a multiple of 16
//   index 9 track_a            u32: the element index of record track_a in section 9
//   entry 20 ... end           a tagged entry: tag, length in words, then the payload
//   area ... end               a word count of the contents, then the contents
//   track KeyLinV ... end      an animation track, its lines as tools/trackwriter.h
//                              describes them
//   meshdata ... end           a mesh data block or a placed mesh, their lines as
//   mesh ... end               tools/meshwriter.h describes them
//   skin body_lod0             the skin of an earlier meshdata record (by name): the
//                              identity mesh matrix, then one bone with normal a vertex,
//                              each vertex moved by the bone its block gave it
#pragma once
#include <string>

#include "tools/vapswriter.h"

namespace vaps {

// Builds the blob described by `text`; false with a message naming the line on error.
bool BuildFromText(const std::string& text, ByteVec* out, std::string* error);

}  // namespace vaps
