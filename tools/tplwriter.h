// Writer of texture-palette files (the format of platform/tpl/tpl.h): texels in, the
// file's bytes out. Used by tplbuild and by tests.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

namespace tplwriter {

// One texture: width x height texels (r | g << 8 | b << 16 | a << 24), top row first,
// to be stored in the GX format given.
struct Image {
  u16 width = 0;
  u16 height = 0;
  u32 format = 0;
  std::vector<u32> texels;
};

// True for the formats the writer encodes: RGB565 and RGB5A3.
bool CanEncode(u32 format);
// Encodes texels into the GX tiled layout of the format (GXGetTexBufferSize bytes).
std::vector<u8> Encode(const Image& image);
// Reads a PNG file (any colour type; at most 1024 x 1024) into texels; false with a
// message for a file that is missing, not a PNG or too large.
bool ReadPng(const std::string& path, Image* image, std::string* error);
// The whole file; false with a message for an image that cannot be written.
bool Write(const std::vector<Image>& images, std::vector<u8>* out, std::string* error);

}  // namespace tplwriter
