// Host side of the video stand-in: SDL2 window, pacing, PNG screenshots through libpng.
#include "platform/vi/vihost.h"

#include <SDL.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/os/hostfile.h"
#include "platform/os/os.h"

namespace {

SDL_Window* sWindow = nullptr;
bool sWindowShown = false;  // shown once; after that the user's to hide or show
SDL_Renderer* sRenderer = nullptr;
SDL_Texture* sTexture = nullptr;
int sTexW = 0, sTexH = 0;
bool sPacing = true;
bool sQuit = false;
std::chrono::steady_clock::time_point sNextTick;
bool sTickStarted = false;

// What the last retrace showed.
const void* sShownXfb = nullptr;
int sShownW = 640, sShownH = 480;
bool sShownBlack = true;
u32 sShownGamma = 10;

std::string sShotPath;
u32 sShotEvery = 0;

std::vector<u8> sRgb;
VIHostRetraceHook sRetraceHook = nullptr;

// What the window was last given: a retrace that shows the same is not presented again (every
// present waits for the display server, which on a busy machine is slow to take its turn: the
// boot's black frames and a page that stands cost nothing). A window event (shown, exposed,
// resized) has it presented again.
struct Presented {
  std::vector<u8> xfb;  // empty: black
  int width = 0, height = 0;
  u32 gamma = 0;
};
Presented sPresented;
std::atomic<bool> sRepaint{true};

int WatchWindowEvents(void*, SDL_Event* e) {
  if (e->type == SDL_WINDOWEVENT) sRepaint = true;
  return 0;
}

// Whether the retrace shows what the window was last given; if not, it is remembered as given.
bool SameAsPresented(const void* xfb, int width, int height, bool black, u32 gamma) {
  const size_t bytes = black || !xfb ? 0 : (size_t)width * height * 2;
  const bool same = !sRepaint.exchange(false) && sPresented.width == width && sPresented.height == height &&
                    sPresented.gamma == gamma && sPresented.xfb.size() == bytes &&
                    (bytes == 0 || std::memcmp(sPresented.xfb.data(), xfb, bytes) == 0);
  if (same) return true;
  sPresented.width = width;
  sPresented.height = height;
  sPresented.gamma = gamma;
  sPresented.xfb.assign(static_cast<const u8*>(xfb), static_cast<const u8*>(xfb) + bytes);
  return false;
}

inline u8 Clamp8(float f) { return (u8)(f < 0.0f ? 0 : (f > 255.0f ? 255 : (int)(f + 0.5f))); }

}  // namespace

// The colour terms of every chroma value, worked out once: the same float products the
// conversion would make for each pixel, so the bytes are the same.
struct ChromaTerms {
  float rv[256], gu[256], gv[256], bu[256];
  ChromaTerms() {
    for (int c = 0; c < 256; ++c) {
      const float d = c - 128.0f;
      rv[c] = 1.402f * d, gu[c] = 0.344136f * d, gv[c] = 0.714136f * d, bu[c] = 1.772f * d;
    }
  }
};

void VIHost_DecodeXfb(const u8* xfb, int width, int height, u8* rgb) {
  static const ChromaTerms kTerms;
  for (int y = 0; y < height; ++y) {
    const u8* row = xfb + (size_t)y * width * 2;
    u8* out = rgb + (size_t)y * width * 3;
    for (int x = 0; x < width; x += 2) {
      const int u = row[x * 2 + 1], v = x + 1 < width ? row[x * 2 + 3] : 128;
      const float rv = kTerms.rv[v], gu = kTerms.gu[u], gv = kTerms.gv[v], bu = kTerms.bu[u];
      for (int k = 0; k < 2 && x + k < width; ++k) {
        const float yy = row[x * 2 + 2 * k];
        u8* px = out + (x + k) * 3;
        px[0] = Clamp8(yy + rv);
        px[1] = Clamp8(yy - gu - gv);
        px[2] = Clamp8(yy + bu);
      }
    }
  }
}

bool VIHost_GetShownFrame(std::vector<u8>* rgb, int* width, int* height) {
  *width = sShownW;
  *height = sShownH;
  rgb->assign((size_t)sShownW * sShownH * 3, 0);
  if (sShownBlack || !sShownXfb) return true;
  VIHost_DecodeXfb(static_cast<const u8*>(sShownXfb), sShownW, sShownH, rgb->data());
  if (sShownGamma != 10 && sShownGamma != 0) {
    u8 lut[256];
    const double g = sShownGamma / 10.0;
    for (int i = 0; i < 256; ++i) lut[i] = (u8)std::lround(255.0 * std::pow(i / 255.0, 1.0 / g));
    for (u8& c : *rgb) c = lut[c];
  }
  return true;
}

bool VIHost_ReadPng(const char* path, std::vector<u8>* rgb, int* width, int* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  *width = (int)image.width;
  *height = (int)image.height;
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

bool VIHost_WritePng(const char* path, const u8* rgb, int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = (png_uint_32)width;
  image.height = (png_uint_32)height;
  image.format = PNG_FORMAT_RGB;
  // Made in memory and then written whole, so that no half picture is ever left under the name.
  png_alloc_size_t bytes = 0;
  std::vector<u8> png;
  bool ok = png_image_write_to_memory(&image, nullptr, &bytes, 0, rgb, width * 3, nullptr) != 0;
  if (ok) {
    png.resize(bytes);
    ok = png_image_write_to_memory(&image, png.data(), &bytes, 0, rgb, width * 3, nullptr) != 0;
  }
  if (!ok) {
    OSReport("VI: cannot write screenshot %s: %s\n", path, image.message);
    png_image_free(&image);
    return false;
  }
  if (!HostFile_Replace(path, png.data(), bytes)) {
    OSReport("VI: cannot write screenshot %s\n", path);
    return false;
  }
  return true;
}

bool VIHost_WriteShownFramePng(const char* path) {
  std::vector<u8> rgb;
  int w, h;
  VIHost_GetShownFrame(&rgb, &w, &h);
  return VIHost_WritePng(path, rgb.data(), w, h);
}

std::string VIHost_ScreenshotName(const std::string& pattern, u32 frame) {
  // The first "%d" or "%0Nd" takes the frame number; everything else is copied as it is.
  const size_t pct = pattern.find('%');
  if (pct == std::string::npos) return pattern;
  size_t i = pct + 1;
  int width = 0;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && width < 10)
    width = width * 10 + (pattern[i++] - '0');
  if (i >= pattern.size() || pattern[i] != 'd') return pattern;
  char num[32];
  std::snprintf(num, sizeof num, "%0*u", width, frame);
  return pattern.substr(0, pct) + num + pattern.substr(i + 1);
}

void VIHost_SetScreenshot(const char* path, u32 everyFrames) {
  sShotPath = path ? path : "";
  sShotEvery = everyFrames;
}

bool VIHost_WriteScreenshot() {
  if (sShotPath.empty()) return false;
  return VIHost_WriteShownFramePng(sShotPath.c_str());
}

bool VIHost_Open(bool headless, const char* title) {
  if (headless || sWindow) return sWindow != nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    OSReport("VI: no display (%s): running headless\n", SDL_GetError());
    return false;
  }
  // Shown at the first retrace, where the console's video begins (black until the boot unblanks
  // it): the start-up before it has nothing for the window.
  sWindow = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  // The picture is made by the processor already: SDL's software renderer scales it into the
  // window's own frame buffer, which the display server has shown by the time the next frame
  // is handed over. A renderer of the graphics driver adds nothing to that, and where the
  // driver rasterises in software (no graphics processor) it costs much on a busy machine: its
  // threads took seconds to start, the window black meanwhile, then tens of milliseconds a
  // frame, and its frames queued at the display server, which showed them seconds late.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (sWindow) sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!sWindow || !sRenderer) {
    OSReport("VI: cannot open a window (%s): running headless\n", SDL_GetError());
    VIHost_Close();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_RenderSetLogicalSize(sRenderer, 640, 480);
  // The window's frame buffer made now, while nobody sees the window: its first picture then
  // shows as soon as the window does.
  SDL_RenderClear(sRenderer);
  SDL_RenderPresent(sRenderer);
  sWindowShown = false;
  sPresented = Presented{};
  sRepaint = true;
  SDL_AddEventWatch(WatchWindowEvents, nullptr);
  return true;
}

void VIHost_Close() {
  if (sTexture) SDL_DestroyTexture(sTexture);
  if (sRenderer) SDL_DestroyRenderer(sRenderer);
  if (sWindow) {
    SDL_DelEventWatch(WatchWindowEvents, nullptr);
    SDL_DestroyWindow(sWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  sTexture = nullptr;
  sRenderer = nullptr;
  sWindow = nullptr;
  sTexW = sTexH = 0;
}

bool VIHost_IsWindowOpen() { return sWindow != nullptr; }
bool VIHost_QuitRequested() { return sQuit; }
void VIHost_SetPacing(bool paced) { sPacing = paced; }

void VIHost_Pace() {
  if (!sWindow || !sPacing) return;
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(16683350);  // 59.94 Hz
  const auto now = clock::now();
  if (!sTickStarted || now > sNextTick + period * 4) {  // first frame, or far behind: start again
    sNextTick = now;
    sTickStarted = true;
  }
  std::this_thread::sleep_until(sNextTick);
  sNextTick += period;
}

void VIHost_Retrace(const void* xfb, int width, int height, bool black, u32 gamma, u32 retraceCount) {
  sShownXfb = xfb;
  sShownW = width;
  sShownH = height;
  sShownBlack = black;
  sShownGamma = gamma;
  if (sShotEvery && retraceCount % sShotEvery == 0 && !sShotPath.empty())
    VIHost_WriteShownFramePng(VIHost_ScreenshotName(sShotPath, retraceCount).c_str());
  if (!sWindow) return;

  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) sQuit = true;
  if (!sWindowShown) SDL_ShowWindow(sWindow);
  sWindowShown = true;
  if (SameAsPresented(xfb, width, height, black, gamma)) return;
  int w, h;
  VIHost_GetShownFrame(&sRgb, &w, &h);
  // Four bytes a pixel, as the window's frame buffer has them: the software renderer copies and
  // scales such a picture without converting it first.
  if (!sTexture || sTexW != w || sTexH != h) {
    if (sTexture) SDL_DestroyTexture(sTexture);
    sTexture = SDL_CreateTexture(sRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    sTexW = w;
    sTexH = h;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (sTexture && SDL_LockTexture(sTexture, nullptr, &pixels, &pitch) == 0) {
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB24, sRgb.data(), w * 3, SDL_PIXELFORMAT_RGB888, pixels, pitch);
    SDL_UnlockTexture(sTexture);
    SDL_RenderClear(sRenderer);
    SDL_RenderCopy(sRenderer, sTexture, nullptr, nullptr);
    SDL_RenderPresent(sRenderer);
  }
}

void VIHost_SetRetraceHook(VIHostRetraceHook hook) { sRetraceHook = hook; }

void VIHost_RunRetraceHook(u32 retraceCount) {
  if (sRetraceHook) sRetraceHook(retraceCount);
}

namespace {
u32 sTvFormat = 0;
}  // namespace

void VIHost_SetTvFormat(u32 format) { sTvFormat = format; }
u32 VIHost_GetTvFormat() { return sTvFormat; }
