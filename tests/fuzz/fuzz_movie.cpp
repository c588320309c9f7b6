// The checks of a movie file over arbitrary bytes, taken as the whole file, and the
// pictures of its first frames decoded as the player decodes them.
#include <cstring>

#include "platform/thp/thpfile.h"
#include "platform/thp/thpjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static THPJpegDecoder decoder;
  if (size < sizeof(MovieFileHeader) || size > (64u << 20)) return 0;
  const u32 length = (u32)size;
  MovieFileHeader h;
  std::memcpy(&h, data, sizeof h);
  if (MovieFile_CheckHeader(h, length)) return 0;
  for (u32 i = 0; i < h.frameCount && i < 4; ++i) {
    MovieFrameEntry e;
    std::memcpy(&e, data + h.frameTableOffset + i * sizeof e, sizeof e);
    const u32 bytes = MovieFile_FrameBytes(e, h.audioChannels, length);
    if (bytes == 0) return 0;
    if (e.offset + bytes > size) __builtin_trap();
    decoder.Decode(data + e.offset, e.imageBytes, h.width, h.height);
  }
  return 0;
}
