// Video-interface stand-in: retrace callback, flushed settings, black screen, screenshots, and the
// launcher's headless screenshot against its reference picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
  return VIHost_ReadPng(path.c_str(), rgb, w, h);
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
  // The screen stays black through the first frames of a run (what the game draws is compared
  // with the reference picture below); no frame shows the old start-up colour.
  int startUp = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    startUp += Near(PackRgba(rgb[i], rgb[i + 1], rgb[i + 2]), PackRgba(32, 64, 128), 3);
  EXPECT_LT(startUp, w * h / 2);
  std::remove(path.c_str());
}

// The picture `make run` writes without a window: the last frame of the demo (`--demo`, the
// test mission played from power-on over a flash of its own), against the reference picture
// tests/platform/launcher_frame.png: every channel within one level, but for a few pixels. The
// demo is played in two fresh processes, with the rasteriser's usual pixel loops and with its
// baseline loops (ZENDRABO_GX_BASELINE): the two pictures must be the same, bit for bit.
//
// On a mismatch the picture and a map of the differences (pixels off by more than a level in
// red over the dimmed reference) are written into the test's build folder. When the change of
// picture is intended, write the new reference (tools/update_scene_reference.sh does) with
//   ZENDRABO_UPDATE_REFERENCE=1 <build>/tests/platform/test_platform \
//     --gtest_filter=Launcher.HeadlessFrameMatchesTheReference
// then look at it and commit it.
TEST(Launcher, HeadlessFrameMatchesTheReference) {
  const std::string reference = std::string(Z_TEST_SOURCE_DIR) + "/launcher_frame.png";
  const bool update = std::getenv("ZENDRABO_UPDATE_REFERENCE") && *std::getenv("ZENDRABO_UPDATE_REFERENCE");
  constexpr int kSlack = 640 * 480 / 2000;  // pixels allowed off by more than a level
  std::vector<u8> first;
  for (const char* loops : {"usual", "baseline"}) {
    SCOPED_TRACE(loops);
    const std::string tag = std::string("launcher_frame_") + loops;
    const std::string actual = std::string(Z_TEST_BINARY_DIR) + "/" + tag + ".png";
    const std::string diff = std::string(Z_TEST_BINARY_DIR) + "/" + tag + "_diff.png";
    const std::string flash = TempPath("launcher_demoflash");
    std::filesystem::remove_all(flash);
    std::remove(actual.c_str());
    std::remove(diff.c_str());
    const std::string cmd = std::string(loops[0] == 'b' ? "ZENDRABO_GX_BASELINE=1 " : "ZENDRABO_GX_BASELINE=0 ") +
                            ZENDRABO_EXE + " --disc " + Z_TEST_DISC + " --flash " + flash +
                            " --headless --demo --screenshot " + actual + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::filesystem::remove_all(flash);
    std::vector<u8> got, want;
    int w = 0, h = 0, rw = 0, rh = 0;
    ASSERT_TRUE(ReadPng(actual, &got, &w, &h)) << actual;
    if (update && loops[0] == 'u') {
      ASSERT_TRUE(VIHost_WritePng(reference.c_str(), got.data(), w, h));
      std::printf("reference written: %s\n", reference.c_str());
    }
    ASSERT_TRUE(ReadPng(reference, &want, &rw, &rh)) << "no reference picture " << reference;
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    int off = 0, worst = 0;
    std::vector<u8> map(got.size());
    for (size_t i = 0; i < got.size(); i += 3) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(got[i + c] - want[i + c]));
      worst = std::max(worst, d);
      off += d > 1;
      for (int c = 0; c < 3; ++c) map[i + c] = d > 1 ? (c == 0 ? 255 : 0) : (u8)(want[i + c] / 4);
    }
    if (off > kSlack) VIHost_WritePng(diff.c_str(), map.data(), w, h);
    EXPECT_LE(off, kSlack) << off << " pixels differ from " << reference << " by more than a level (at most " << worst
                           << ").\n  picture: " << actual << "\n  differences: " << diff
                           << "\n  If the new picture is right: tools/update_scene_reference.sh";
    if (first.empty()) {
      first = got;
    } else {
      EXPECT_TRUE(got == first) << "the demo's last frame differs between two runs";
    }
  }
}

}  // namespace
