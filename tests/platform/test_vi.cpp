// Video-interface stand-in: retrace callback, flushed settings, black screen, screenshots, and the
// launcher's headless screenshot.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "platform/vi/vi.h"
#include "platform/vi/vihost.h"
#include "tests/platform/gxtestutil.h"

namespace {

u32 sCalls = 0;
u32 sLastCount = 0;
void CountRetrace(u32 retraceCount) {
  ++sCalls;
  sLastCount = retraceCount;
}

u32 ShownPixel(int x, int y) {
  std::vector<u8> rgb;
  int w, h;
  VIHost_GetShownFrame(&rgb, &w, &h);
  const u8* p = &rgb[(y * w + x) * 3];
  return PackRgba(p[0], p[1], p[2]);
}

bool ReadPng(const std::string& path, std::vector<u8>* rgb, int* w, int* h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  *w = (int)image.width;
  *h = (int)image.height;
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(::getpid()) + ".png";
}

class VI : public ::testing::Test {
 protected:
  void SetUp() override {
    VIInit();
    GXStandIn_Reset();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    static const GXRenderModeObj mode = {0, 640, 480, 480, 30, 0, 660, 480, 1, 0, 0, {}, {8, 8, 10, 12, 10, 8, 8}};
    VIConfigure(&mode);
    xfb.assign(640 * 480 * 2, 0);
  }
  void TearDown() override { VISetPreRetraceCallback(nullptr); }
  // Fills the external frame buffer with a cleared frame and hands it to VI (not yet flushed).
  void PrepareFrame(GXColor clear) {
    GXSetCopyClear(clear, 0xFFFFFF);
    GXCopyDisp(xfb.data(), 1);
    GXCopyDisp(xfb.data(), 1);
    VISetNextFrameBuffer(xfb.data());
    VISetBlack(0);
  }
  std::vector<u8> xfb;
};

TEST_F(VI, PreRetraceCallbackRunsOncePerRetrace) {
  sCalls = 0;
  EXPECT_EQ(VISetPreRetraceCallback(CountRetrace), nullptr);
  for (u32 i = 1; i <= 5; ++i) {
    VIWaitForRetrace();
    EXPECT_EQ(sCalls, i);
    EXPECT_EQ(sLastCount, VIGetRetraceCount());
  }
  EXPECT_EQ(VISetPreRetraceCallback(nullptr), CountRetrace);
  VIWaitForRetrace();
  EXPECT_EQ(sCalls, 5u);
}

TEST_F(VI, SettingsTakeEffectAtTheRetraceAfterAFlush) {
  PrepareFrame(GXColor{255, 255, 255, 255});
  VIWaitForRetrace();  // not flushed yet: still black (VIInit starts blanked)
  EXPECT_EQ(ShownPixel(320, 240), PackRgba(0, 0, 0));
  VIFlush();
  EXPECT_EQ(ShownPixel(320, 240), PackRgba(0, 0, 0));  // nothing changes before the retrace
  VIWaitForRetrace();
  EXPECT_TRUE(Near(ShownPixel(320, 240), PackRgba(255, 255, 255), 2));

  // Black screen: the whole picture is black from the next retrace, the frame buffer untouched.
  VISetBlack(1);
  VIFlush();
  VIWaitForRetrace();
  EXPECT_EQ(ShownPixel(0, 0), PackRgba(0, 0, 0));
  EXPECT_EQ(ShownPixel(639, 479), PackRgba(0, 0, 0));
  VISetBlack(0);
  VIFlush();
  VIWaitForRetrace();
  EXPECT_TRUE(Near(ShownPixel(639, 479), PackRgba(255, 255, 255), 2));
}

TEST_F(VI, ScreenshotsOfTheShownFrame) {
  PrepareFrame(GXColor{200, 40, 60, 255});
  VIFlush();
  const std::string pattern = TempPath("vi_series_%03d_");
  VIHost_SetScreenshot(pattern.c_str(), 2);
  VIWaitForRetrace();  // retrace 1: no file
  VIWaitForRetrace();  // retrace 2: a file
  VIHost_SetScreenshot(nullptr, 0);
  const std::string second = VIHost_ScreenshotName(pattern, 2);
  EXPECT_NE(second.find("vi_series_002_"), std::string::npos);
  std::vector<u8> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(second, &rgb, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_TRUE(Near(PackRgba(rgb[0], rgb[1], rgb[2]), PackRgba(200, 40, 60), 3));
  EXPECT_FALSE(ReadPng(VIHost_ScreenshotName(pattern, 1), &rgb, &w, &h));
  std::remove(second.c_str());
  // A path that cannot be written fails with a console line.
  EXPECT_FALSE(VIHost_WriteShownFramePng("/nonexistent-dir/shot.png"));
}

TEST(ScreenshotName, ReplacesTheFirstNumberField) {
  EXPECT_EQ(VIHost_ScreenshotName("shot.png", 7), "shot.png");
  EXPECT_EQ(VIHost_ScreenshotName("shot%d.png", 7), "shot7.png");
  EXPECT_EQ(VIHost_ScreenshotName("shot%04d.png", 7), "shot0007.png");
  EXPECT_EQ(VIHost_ScreenshotName("a%sb.png", 7), "a%sb.png");  // anything but a number field stays
}

TEST(Launcher, HeadlessRunWritesTheScreenshot) {
  const std::string path = TempPath("launcher_shot");
  std::remove(path.c_str());
  const std::string cmd = std::string(ZENDRABO_EXE) + " --headless --frames 3 --screenshot " + path + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<u8> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(path, &rgb, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The launcher clears every frame to its start-up colour.
  EXPECT_TRUE(Near(PackRgba(rgb[0], rgb[1], rgb[2]), PackRgba(32, 64, 128), 3));
  std::remove(path.c_str());
}

}  // namespace
