// The test view's courtyard from the test disc with the test view's overlay over it, run in this
// process through the game's frame calls (the render manager's update, the scene, the overlay,
// the bins) at 1/60 s a frame and swapped through the video stand-in, against two reference
// pictures: tests/render/reference/courtyard_hud.png at frame 40 (the HUD alone, the menu not
// yet open) and tests/render/reference/courtyard.png at frame 90 (the HUD and the main menu's
// page over the scene).
//
// A picture passes when the mean difference per channel is at most 2 levels and at most 1% of
// the pixels differ by more than 24 in some channel. On a mismatch the picture and a map of the
// differences (such pixels red over the dimmed reference) are written into the test's build
// folder. When a change of picture is meant, tools/update_scene_reference.sh writes the new
// references; look at them before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vi/vihost.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/mesh3d.h"
#include "render/testmeshes.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "core/qorncrc32.h"
#include "tests/ui/testviewfixture.h"
#include "ui/overlay.h"
#include "ui/testoverlay.h"

namespace {

constexpr int kFrames = 90;
constexpr int kHUDFrame = 40;  // the screen shown (after its first 30 black swaps), the menu not yet open
static_assert(kHUDFrame < kTestOverlayMenuFrame && kTestOverlayMenuFrame < kFrames);

class ScenePicture : public TestViewFixture {
 protected:
  // Runs frames up to the given count (counted over the test) and returns the shown picture.
  std::vector<u8> RunTo(int frames, int* w, int* h) {
    for (; mFrame < frames; ++mFrame) Frame();
    std::vector<u8> rgb;
    EXPECT_TRUE(VIHost_GetShownFrame(&rgb, w, h));
    return rgb;
  }
  // Compares a picture with reference/<name>.png (written first when ZENDRABO_UPDATE_REFERENCE
  // is set); the picture, and on a mismatch the map of differences, go to the build folder.
  static void Compare(const std::vector<u8>& got, int w, int h, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string actual = std::string(Z_TEST_BINARY_DIR) + "/" + name + ".png";
    const std::string diff = std::string(Z_TEST_BINARY_DIR) + "/" + name + "_diff.png";
    const std::string reference = std::string(Z_TEST_SOURCE_DIR) + "/reference/" + name + ".png";
    std::remove(diff.c_str());
    ASSERT_TRUE(VIHost_WritePng(actual.c_str(), got.data(), w, h));
    const char* update = std::getenv("ZENDRABO_UPDATE_REFERENCE");
    if (update && *update) {
      ASSERT_TRUE(VIHost_WritePng(reference.c_str(), got.data(), w, h));
      std::printf("reference written: %s\n", reference.c_str());
    }
    std::vector<u8> want;
    int rw = 0, rh = 0;
    ASSERT_TRUE(VIHost_ReadPng(reference.c_str(), &want, &rw, &rh)) << "no reference picture " << reference;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    long long total = 0;
    int far = 0;
    std::vector<u8> map(got.size());
    for (size_t i = 0; i < got.size(); i += 3) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(got[i + c] - want[i + c]);
        total += d;
        worst = std::max(worst, d);
      }
      far += worst > 24;
      for (int c = 0; c < 3; ++c) map[i + c] = worst > 24 ? (c == 0 ? 255 : 0) : (u8)(want[i + c] / 4);
    }
    const double mean = (double)total / (double)got.size();
    const int allowed = w * h / 100;
    if (mean > 2.0 || far > allowed) VIHost_WritePng(diff.c_str(), map.data(), w, h);
    EXPECT_LE(mean, 2.0) << "mean difference per channel\n  picture: " << actual << "\n  differences: " << diff;
    EXPECT_LE(far, allowed) << "pixels off by more than 24\n  picture: " << actual << "\n  differences: " << diff
                            << "\n  If the new picture is right: tools/update_scene_reference.sh";
  }
  // The mean brightness (r + g + b) of the 9 x 9 pixels around where a world point lands.
  static int Brightness(const std::vector<u8>& rgb, int w, const V_t& p) {
    int x, y;
    EXPECT_TRUE(TestMeshes_Project(p, &x, &y));
    int sum = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const u8* c = &rgb[3 * ((y + dy) * w + x + dx)];
        sum += c[0] + c[1] + c[2];
      }
    return sum / 81;
  }

  int mFrame = 0;
};

TEST_F(ScenePicture, TheCourtyardMatchesItsReferencesAndShowsItsLightsFogAndHalo) {
  ASSERT_TRUE(TestMeshes_Boot(Z_TEST_DISC)) << "the courtyard's files from " << Z_TEST_DISC;
  ASSERT_TRUE(TestOverlay_Boot());
  EXPECT_NE(DB_GetFont("font_ingame"), nullptr);
  int w = 0, h = 0;
  const std::vector<u8> hud = RunTo(kHUDFrame, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  Compare(hud, w, h, "courtyard_hud");
  const std::vector<u8> got = RunTo(kFrames, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  Compare(got, w, h, "courtyard");

  // The menu's header (scaled capitals with a space) is centred on its panel: its ink, the pale
  // yellow in the header's band, lies around the middle of the screen, within two pixels (the
  // glyphs' cells end with their spacing, so the ink sits a little left of its box's centre).
  int inkLeft = w, inkRight = -1;
  for (int row = 100; row < 150; ++row)
    for (int col = 0; col < w; ++col) {
      const u8* p = &got[3 * (row * w + col)];
      if (p[0] > 200 && p[1] > 170 && p[2] < 150) inkLeft = std::min(inkLeft, col), inkRight = std::max(inkRight, col);
    }
  ASSERT_GT(inkRight, inkLeft);
  EXPECT_NEAR((inkLeft + inkRight + 1) / 2.0, w / 2.0, 2.0) << inkLeft << " to " << inkRight;

  // Whatever the references: with the overlay hidden for a frame (the frame after is shown),
  // the lamp's external light is on for the left wall, its halo is in its group, the far wall
  // has almost taken the fog's colour and the pillar is lit.
  ASSERT_NE(TestOverlay_Overlay(), nullptr);
  TestOverlay_Overlay()->mVisible = 0;
  const std::vector<u8> rgb = RunTo(kFrames + 2, &w, &h);
  TestMeshes m;
  ASSERT_TRUE(TestMeshes_Find(&m));
  EXPECT_EQ(m.part[TestMeshes::kWallLeft]->extLightMask, 1);
  const HaloGroup* lamp = HaloMgr::FindGroup(Str_Crc32("yard_lamp"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->mnCount, 1);
  int x, y;
  ASSERT_TRUE(TestMeshes_Project({10.0f, 8.0f, -90.0f}, &x, &y));
  const u8* wall = &rgb[3 * (y * w + x)];
  EXPECT_NEAR(wall[0], 148, 20);
  EXPECT_NEAR(wall[1], 163, 20);
  EXPECT_NEAR(wall[2], 189, 20);
  // The lit pillar: lit on the side toward the warm light.
  EXPECT_GT(Brightness(rgb, w, {9.0f, 4.0f, -1.2f}), 200);
}

}  // namespace
