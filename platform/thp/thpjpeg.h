// The pictures of our movie files: baseline JPEG, three components sampled 4:2:0,
// decoded without colour conversion straight into their luminance and colour planes.
#pragma once
#include <vector>

#include "core/types.h"

class THPJpegDecoder {
 public:
  // Decodes one picture that must be width x height (even, at most 1024 each way) with
  // 2 x 2 luminance and 1 x 1 colour sampling. False, with a console line, for anything
  // else or for corrupt data; the planes then hold whatever was decoded.
  bool Decode(const u8* data, u32 size, u32 width, u32 height);

  // The planes of the last decode: luminance width x height, the colours half each way;
  // rows yStride and cStride bytes apart.
  const u8* Y() const { return mY.data(); }
  const u8* U() const { return mU.data(); }
  const u8* V() const { return mV.data(); }
  u32 YStride() const { return mYStride; }
  u32 CStride() const { return mCStride; }

 private:
  std::vector<u8> mY, mU, mV;
  u32 mYStride = 0, mCStride = 0;
};
