#include "platform/thp/thpjpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "platform/os/consolemem.h"
#include "platform/os/os.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// Corrupt-data warnings end the decode as well: a frame is shown whole or not at all.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0) ErrorExit(info);
}

struct Target {
  u8* y;
  u8* u;
  u8* v;
  u32 yStride, cStride, rows;  // rows of the luminance buffer
};

// The decode itself: nothing with a destructor lives in this frame, so the jump out of
// the library's error exit leaves nothing behind. `message` gets the reason of a failure.
bool DecodeRaw(const u8* data, u32 size, u32 width, u32 height, const Target& t, char* message) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.emit_message = EmitMessage;
  if (setjmp(err.jump)) {
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    std::strcpy(message, "no picture");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const jpeg_component_info* c = cinfo.comp_info;
  if (cinfo.image_width != width || cinfo.image_height != height || cinfo.num_components != 3 ||
      cinfo.progressive_mode || cinfo.arith_code || cinfo.jpeg_color_space != JCS_YCbCr || c[0].h_samp_factor != 2 ||
      c[0].v_samp_factor != 2 || c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 ||
      c[2].v_samp_factor != 1) {
    std::snprintf(message, JMSG_LENGTH_MAX, "not a %u x %u baseline 4:2:0 picture", width, height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.raw_data_out = TRUE;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  JSAMPROW yRows[16], uRows[8], vRows[8];
  JSAMPARRAY planes[3] = {yRows, uRows, vRows};
  while (cinfo.output_scanline < cinfo.output_height) {
    const u32 row = cinfo.output_scanline;  // a multiple of 16
    if (row + 16 > t.rows) break;
    for (u32 i = 0; i < 16; ++i) yRows[i] = t.y + (size_t)(row + i) * t.yStride;
    for (u32 i = 0; i < 8; ++i) {
      uRows[i] = t.u + (size_t)(row / 2 + i) * t.cStride;
      vRows[i] = t.v + (size_t)(row / 2 + i) * t.cStride;
    }
    if (jpeg_read_raw_data(&cinfo, planes, 16) != 16) break;
  }
  const bool whole = cinfo.output_scanline >= cinfo.output_height;
  if (whole) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!whole) std::strcpy(message, "the picture ends early");
  return whole;
}

}  // namespace

bool THPJpegDecoder::Decode(const u8* data, u32 size, u32 width, u32 height) {
  if (!data || size == 0 || width == 0 || height == 0 || width > 1024 || height > 1024 || width % 2 || height % 2) {
    OSReport("THP: cannot decode a picture of %u x %u\n", width, height);
    return false;
  }
  // Whole blocks of 16 x 16 luminance pixels, as the decoder hands them out.
  const u32 yStride = (width + 15) & ~15u, rows = (height + 15) & ~15u;
  if (mYStride != yStride || mY.size() != (size_t)yStride * rows) {
    ConsoleMem::HostAllocScope host;
    mYStride = yStride;
    mCStride = yStride / 2;
    mY.assign((size_t)yStride * rows, 0);
    mU.assign((size_t)mCStride * rows / 2, 128);
    mV.assign((size_t)mCStride * rows / 2, 128);
  }
  char message[JMSG_LENGTH_MAX] = {};
  const Target t{mY.data(), mU.data(), mV.data(), mYStride, mCStride, rows};
  if (DecodeRaw(data, size, width, height, t, message)) return true;
  OSReport("THP: bad picture (%s)\n", message);
  return false;
}
