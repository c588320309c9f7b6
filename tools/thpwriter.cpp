/*
 * Turns a movie script into RGB pictures with 16-bit sound, and packs them into one file of a
 * header, a frame table and the frames. ParseText first collects the settings and the runs of
 * frames, and only then draws pictures and generates the tone, so the order of settings and runs
 * in the text is free. Write checks the Movie on its own account, reserves the table, and fills in
 * each entry as it appends that frame's JPEG and samples. Failures come back as false with a
 * message.
 */
#include "tools/thpwriter.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/thp/thpfile.h"
#include "tools/texwriter.h"

namespace thpwriter {

namespace {

constexpr u32 kFrameAlign = 32;

// Rounds up to the next multiple: 33 gives 64, 64 stays 64. The mask works only while kFrameAlign
// is a power of two.
u32 AlignUp(u32 v) { return (v + kFrameAlign - 1) & ~(kFrameAlign - 1); }

// mgr must stay the first member: the library knows only its address, and ErrorExit casts that
// back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library requires that its error exit never returns. The text is formatted before the jump,
// while the library's state is still at hand.
void ErrorExit(j_common_ptr info) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// The compression itself: no C++ object with a destructor lives in this frame, so the
// jump out of the library's error exit leaves nothing behind.
bool Compress(const u8* rgb, u32 width, u32 height, int quality, unsigned char** mem, unsigned long* size,
              char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  // jpeg_std_error fills in the default handlers, so the own exit has to be set after it, and both
  // before any call that can fail.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  // Returns 0 when first called and 1 when ErrorExit jumps back, which leads any later library
  // error into this branch.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::strcpy(message, err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer and size 0 the library allocates the memory itself, and the caller has to
  // free it.
  jpeg_mem_dest(&cinfo, mem, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Set after the defaults, which would overwrite the factors. Brightness keeps full resolution;
  // the two colour components are halved each way.
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + (size_t)cinfo.next_scanline * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// 3 x 5 digits, one row a byte (bit 2 the left column).
const u8 kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
                           {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

bool ReadPng(const std::string& path, u32 width, u32 height, std::vector<u8>* rgb, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Set between the two read calls: the first one stores the file's own format here, the second
  // converts to what it finds. The buffer size below depends on it as well.
  image.format = PNG_FORMAT_RGB;
  std::vector<u8> src(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, src.data(), 0, nullptr)) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Nearest-neighbour scaling to the movie's size.
  rgb->resize((size_t)width * height * 3);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      // The product is taken in 64 bits so that it cannot wrap. For a picture 32 wide in a movie
      // 64 wide, x 10 reads column 5; the last x always stays below the picture's width.
      const u32 sx = (u32)((u64)x * image.width / width), sy = (u32)((u64)y * image.height / height);
      std::memcpy(&(*rgb)[((size_t)y * width + x) * 3], &src[((size_t)sy * image.width + sx) * 3], 3);
    }
  return true;
}

// A picture of a texture's text source (tools/texwriter.h) over black, scaled likewise.
bool ReadPixelMap(const std::string& path, u32 width, u32 height, std::vector<u8>* rgb, std::string* error) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  texw::Source src;
  // A file that does not open leaves error as it was, while a parse failure stores its line there;
  // the message below copes with both.
  if (!in || !texw::ParseSource(text.str(), &src, error) || src.width == 0 || src.height == 0) {
    *error = "cannot read " + path + (error->empty() ? "" : ": " + *error);
    return false;
  }
  rgb->resize((size_t)width * height * 3);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u32 sx = (u32)((u64)x * src.width / width), sy = (u32)((u64)y * src.height / height);
      const u32 p = src.pixels[(size_t)sy * src.width + sx], a = p >> 24;
      u8* out = &(*rgb)[((size_t)y * width + x) * 3];
      // Over black, blending is just a scaling by alpha: 200 at alpha 128 gives 100. Red is the
      // lowest byte of p, so c runs in RGB order.
      for (int c = 0; c < 3; ++c) out[c] = (u8)(((p >> (8 * c)) & 0xFF) * a / 255);
    }
  return true;
}

}  // namespace

bool EncodeJpeg(const u8* rgb, u32 width, u32 height, int quality, std::vector<u8>* out, std::string* error) {
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = Compress(rgb, width, height, quality, &mem, &size, message);
  if (ok) out->assign(mem, mem + size);
  // The library got this memory from malloc, so free is its counterpart; the bytes have been
  // copied out by now.
  std::free(mem);
  if (!ok) *error = std::string("JPEG: ") + message;
  return ok;
}

bool Write(const Movie& movie, std::vector<u8>* out, std::string* error) {
  const u32 w = movie.width, h = movie.height;
  if (w < 16 || h < 16 || w > kMovieMaxSide || h > kMovieMaxSide || w % 2 || h % 2) {
    *error = "the size must be even and 16 to 1024 each way";
    return false;
  }
  if (movie.frames.empty() || movie.frames.size() > kMovieMaxFrames) {
    *error = "a movie needs 1 to " + std::to_string(kMovieMaxFrames) + " frames";
    return false;
  }
  // Written as a negated range so that a NaN is refused too.
  if (!(movie.framesPerSecond > 0.0f && movie.framesPerSecond <= kMovieMaxFramesPerSecond)) {
    *error = "the frame rate must lie above 0 and at most 120";
    return false;
  }
  if (movie.audioChannels > 2 ||
      (movie.audioChannels && (movie.audioRate < kMovieMinAudioRate || movie.audioRate > kMovieMaxAudioRate))) {
    *error = "sound needs 1 or 2 channels at 8000 to 48000 Hz";
    return false;
  }
  if (movie.quality < 1 || movie.quality > 100) {
    *error = "the quality must lie between 1 and 100";
    return false;
  }
  const u32 count = (u32)movie.frames.size();
  const u32 tableOffset = sizeof(MovieFileHeader);
  // The table's space is reserved up front, zeroed and padded, so the first frame starts on a
  // 32-byte boundary; the entries are filled in as the offsets become known.
  std::vector<u8> file(AlignUp(tableOffset + count * (u32)sizeof(MovieFrameEntry)), 0);
  MovieFileHeader header{};
  header.magic = kMovieFileMagic;
  header.version = kMovieFileVersion;
  header.width = (u16)w;
  header.height = (u16)h;
  header.frameCount = count;
  header.framesPerSecond = movie.framesPerSecond;
  header.audioRate = movie.audioChannels ? movie.audioRate : 0;
  header.audioChannels = movie.audioChannels;
  header.frameTableOffset = tableOffset;
  std::memcpy(file.data(), &header, sizeof header);
  std::vector<u8> jpeg;
  for (u32 i = 0; i < count; ++i) {
    const Frame& f = movie.frames[i];
    // The encoder reads w * h * 3 bytes without a check of its own, so a shorter picture would be
    // read past its end.
    if (f.rgb.size() != (size_t)w * h * 3) {
      *error = "frame " + std::to_string(i) + ": the picture is not of the movie's size";
      return false;
    }
    // Without channels the frame's sound is ignored, even if it holds samples.
    const size_t samples = movie.audioChannels ? f.pcm.size() : 0;
    if (movie.audioChannels && samples % movie.audioChannels) {
      *error = "frame " + std::to_string(i) + ": the sound is not whole sample frames";
      return false;
    }
    if (!EncodeJpeg(f.rgb.data(), w, h, movie.quality, &jpeg, error)) return false;
    if (jpeg.size() + samples * 2 > kMovieMaxFrameBytes) {
      *error = "frame " + std::to_string(i) + ": too large";
      return false;
    }
    MovieFrameEntry e{};
    // Already aligned, because the table and each frame are padded after they are written.
    e.offset = (u32)file.size();
    e.imageBytes = (u32)jpeg.size();
    e.audioFrames = movie.audioChannels ? (u32)(samples / movie.audioChannels) : 0;
    // The address is taken afresh for each entry, as appending frames may move the buffer.
    std::memcpy(&file[tableOffset + i * sizeof e], &e, sizeof e);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    for (size_t s = 0; s < samples; ++s) {
      u8 be[2];
      be_store<s16>(be, f.pcm[s]);
      file.insert(file.end(), be, be + 2);
    }
    file.resize(AlignUp((u32)file.size()), 0);
  }
  *out = std::move(file);
  return true;
}

void Pattern(u32 width, u32 height, u32 n, std::vector<u8>* rgb) {
  static const u8 kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                 {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  rgb->assign((size_t)width * height * 3, 0);
  // Wraps at the width: 320 pixels across, frame 40 has the stripe at the left edge again.
  const u32 stripe = (n * 8) % width;  // a vertical stripe that moves 8 pixels a frame
  // The number: up to four digits, each cell a square of `cell` pixels, centred.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%u", n % 10000);
  const u32 len = (u32)std::strlen(digits);
  // A digit is 3 cells wide plus a gap, and the halving leaves a margin. At 640 x 480 with two
  // digits, min(71, 68) / 2 gives cells of 34 pixels and a text 238 wide. The minimum of 1 keeps
  // four digits at 15 pixels, which still fits a width of 16, so x0 and y0 cannot go below zero.
  const u32 cell = std::max<u32>(1, std::min(width / (len * 4 + 1), height / 7) / 2);
  const u32 textW = (len * 4 - 1) * cell, textH = 5 * cell;
  const u32 x0 = (width - textW) / 2, y0 = (height - textH) / 2;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      u8* p = &(*rgb)[((size_t)y * width + x) * 3];
      std::memcpy(p, kBars[x * 8 / width], 3);
      // The order decides what covers what: the stripe lies over the bars, and the box of the
      // number over both.
      if (x >= stripe && x < stripe + 4) p[0] = p[1] = p[2] = 128;
      if (x >= x0 && x < x0 + textW && y >= y0 && y < y0 + textH) {
        const u32 cx = (x - x0) / cell, cy = (y - y0) / cell;
        const u32 d = cx / 4, col = cx % 4;
        // Column 3 of each group of four is the gap between digits and stays black.
        const bool on = col < 3 && (kDigits[digits[d] - '0'][cy] >> (2 - col)) & 1;
        const u8 v = on ? 255 : 0;
        p[0] = p[1] = p[2] = v;
      }
    }
}

void Tone(u32 rate, u32 channels, f32 hz, f32 amplitude, u64 start, u32 frames, std::vector<s16>* pcm) {
  pcm->resize((size_t)frames * channels);
  for (u32 i = 0; i < frames; ++i) {
    // start counts from the beginning of the movie, not of the frame, so the wave runs on across
    // frame borders without a click.
    const double t = (double)(start + i) / rate;
    const double v = std::sin(2.0 * M_PI * hz * t) * amplitude;
    // Clamping comes before the conversion, so a too large amplitude flattens the peaks instead of
    // wrapping round to the other sign.
    const s16 s = (s16)std::lrint(std::fmax(-32768.0, std::fmin(32767.0, v)));
    for (u32 c = 0; c < channels; ++c) (*pcm)[(size_t)i * channels + c] = s;
  }
}

bool ParseText(const std::string& text, const std::string& base, Movie* movie, std::string* error) {
  *movie = Movie{};
  // Used only after the whole text is read, so the last tone line holds for the entire movie.
  f32 hz = 440.0f, amplitude = 8000.0f;
  // The frames of one statement, kept until all settings are known. solid uses the colour; png and
  // map use the file.
  struct Run {
    std::string kind;  // solid, pattern, png
    u32 count;
    u32 colour;
    std::string file;
  };
  std::vector<Run> runs;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  const auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Here a '#' cuts the line wherever it stands, unlike in texture sources, so a file name
    // cannot contain one.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    if (key == "size") {
      u32 w = 0, h = 0;
      // The upper limit has to be checked before the cast to 16 bits, or 65552 would pass as 16.
      // The other size rules wait until the whole text is read.
      if (!(words >> w >> h) || w > kMovieMaxSide || h > kMovieMaxSide) return fail("size W H");
      movie->width = (u16)w, movie->height = (u16)h;
    } else if (key == "rate") {
      if (!(words >> movie->framesPerSecond)) return fail("rate FPS");
    } else if (key == "quality") {
      if (!(words >> movie->quality)) return fail("quality Q");
    } else if (key == "sound") {
      if (!(words >> movie->audioRate >> movie->audioChannels)) return fail("sound RATE CHANNELS");
    } else if (key == "tone") {
      if (!(words >> hz >> amplitude)) return fail("tone HZ AMPLITUDE");
    } else if (key == "solid") {
      Run r{key, 0, 0, {}};
      std::string colour;
      // The digits are checked first because std::stoul throws on text it cannot read and stops
      // quietly at a bad character.
      if (!(words >> r.count >> colour) || colour.size() != 6 ||
          colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return fail("solid N RRGGBB");
      r.colour = (u32)std::stoul(colour, nullptr, 16);
      runs.push_back(r);
    } else if (key == "pattern") {
      Run r{key, 0, 0, {}};
      if (!(words >> r.count)) return fail("pattern N");
      runs.push_back(r);
    } else if (key == "png" || key == "map") {
      Run r{key, 0, 0, {}};
      if (!(words >> r.count >> r.file)) return fail(key + " N FILE");
      r.file = base + "/" + r.file;
      runs.push_back(r);
    } else {
      return fail("unknown statement \"" + key + "\"");
    }
  }
  // Summed in 64 bits, as two runs of 2147483648 frames would wrap to 0 in 32.
  u64 total = 0;
  for (const Run& r : runs) total += r.count;
  if (total == 0 || total > kMovieMaxFrames)
    return fail("a movie needs 1 to " + std::to_string(kMovieMaxFrames) + " frames");
  const u32 w = movie->width, h = movie->height;
  if (w < 16 || h < 16 || w % 2 || h % 2) return fail("the size must be even and 16 to 1024 each way");
  // Checked before the frames are made, as the sound positions below are divided by the rate.
  if (!(movie->framesPerSecond > 0.0f && movie->framesPerSecond <= kMovieMaxFramesPerSecond))
    return fail("the frame rate must lie above 0 and at most 120");
  u32 n = 0;
  for (const Run& r : runs) {
    // Made once per run and copied into its frames. A pattern run leaves it empty and draws each
    // frame by its number.
    std::vector<u8> picture;
    if (r.kind == "solid") {
      picture.resize((size_t)w * h * 3);
      for (size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = (u8)(r.colour >> 16), picture[i + 1] = (u8)(r.colour >> 8), picture[i + 2] = (u8)r.colour;
      }
    } else if (r.kind == "png" && !ReadPng(r.file, w, h, &picture, error)) {
      return false;
    } else if (r.kind == "map" && !ReadPixelMap(r.file, w, h, &picture, error)) {
      return false;
    }
    // n runs on from one run to the next, so pattern numbers and sound positions count from the
    // start of the movie.
    for (u32 k = 0; k < r.count; ++k, ++n) {
      Frame f;
      if (r.kind == "pattern")
        Pattern(w, h, n, &f.rgb);
      else
        f.rgb = picture;
      if (movie->audioChannels) {
        // Frame n holds the sample frames from n to n + 1 frame times.
        const u64 first = (u64)std::floor((double)n * movie->audioRate / movie->framesPerSecond);
        // The end of one frame is computed just as the start of the next, so rounding leaves no
        // gap or overlap: 32000 Hz at 30 frames a second gives 1066, 1067 and 1067 sample frames,
        // 3200 in all.
        const u64 next = (u64)std::floor((double)(n + 1) * movie->audioRate / movie->framesPerSecond);
        Tone(movie->audioRate, movie->audioChannels, hz, amplitude, first, (u32)(next - first), &f.pcm);
      }
      movie->frames.push_back(std::move(f));
    }
  }
  return true;
}

}  // namespace thpwriter
