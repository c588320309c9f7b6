// Movie playback from the test disc: languages, the skip and its fade, the end, and the
// media stop of a reset.
#include <gtest/gtest.h>

#include <vector>

#include "core/filedev.h"
#include "core/movie_avi.h"
#include "core/qornheap.h"
#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/osreset.h"
#include "platform/thp/thp.h"
#include "render/framebuffer.h"
#include "render/texobj.h"
#include "tests/support/runloopfixture.h"

namespace {

class MovieTest : public RunLoopFixture {
 protected:
  void SetUp() override {
    RunLoopFixture::SetUp();
    DVDSetRoot(Z_TEST_DISC);
    DVDInit();
    File_SetReturnOnError(0);
    mHeap = Heap_NewInMem2(4 << 20, "movie test", 5);
  }
  void TearDown() override {
    Heap_Delete(mHeap);
    DVDTest_SetReadObserver(nullptr, nullptr);
    DVDTest_WaitIdle(5000);
    DVDTest_Reset();
    THPSimpleQuit();
    AIReset();
    RunLoopFixture::TearDown();
  }

  // A movie made with the test heap current.
  Movie* New(const char* name, int language) {
    Mem_SetHeap(mHeap);
    Movie* movie = Movie_New(name, 640, 480, 0.0f, 0.0f, 640.0f, 480.0f, 2.5f, 7.9f, 1.0f, 1.0f, language);
    Mem_SetHeap(nullptr);
    return movie;
  }
  static s32 Peak(u32 frames) {
    std::vector<s16> out(frames * 2);
    AIHost_Render(out.data(), frames);
    s32 peak = 0;
    for (s16 v : out) peak = std::max(peak, std::abs((s32)v));
    return peak;
  }
  static void ClearPressed() {
    for (Input* in : Sys_Inputs) in->pressed = 0;
  }

  Heap* mHeap = nullptr;
};

}  // namespace

TEST_F(MovieTest, TheLanguageChoosesTheFileAndAMissingVersionGivesNull) {
  const u32 before = Heap_FreeBytes(mHeap);
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->totalFrames, 60u);
  EXPECT_EQ(movie->audioInfo.channels, 2u);
  EXPECT_EQ(movie->layout[0], 2u);  // the fifth and sixth layout values, as integers
  EXPECT_EQ(movie->layout[1], 7u);
  EXPECT_EQ(movie->level, 1.0f);
  EXPECT_EQ(movie->renderMode, wiiglGetRenderModePtr());
  // The planes are textures 8, 9 and 10 on the player's buffers: intensity 8, linear, clamped.
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(movie->textures[i], 8 + i);
    EXPECT_EQ(movie->planes[i], THPSimpleGetBuffer(i));
    ASSERT_NE(movie->planes[i], nullptr);
    const TextureObject_t* t = _glTextureManager_Find(8 + i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image, movie->planes[i]);
    EXPECT_EQ(t->format, (u32)GX_TF_I8);
    EXPECT_EQ(t->width, i ? 320 : 640);
    EXPECT_EQ(t->height, i ? 240 : 480);
    EXPECT_EQ(t->wrapS, 0u);
    EXPECT_EQ(t->wrapT, 0u);
    EXPECT_EQ(t->minFilter, 1u);
    EXPECT_EQ(t->magFilter, 1u);
  }
  EXPECT_EQ(Heap_Of(movie->workBuffer), mHeap);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(movie->workBuffer) % 32, 0u);
  EXPECT_EQ(gFile_isReturnOnError, 0);
  Movie_Delete(movie);
  EXPECT_EQ(Heap_FreeBytes(mHeap), before);
  // The plane textures went with the buffer they showed.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(_glTextureManager_Find(8 + i), nullptr) << i;

  // German: the suffix _DE, lower-cased on the disc.
  movie = New("DATA/MOV/TEST", 1);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->totalFrames, 30u);
  EXPECT_EQ(movie->audioInfo.channels, 1u);
  Movie_Delete(movie);

  // Spanish: there is no _sp version. The return-on-error setting goes back to 0.
  EXPECT_EQ(New("data/mov/test", 2), nullptr);
  EXPECT_EQ(gFile_isReturnOnError, 0);
  EXPECT_FALSE(THPIsInitialized());
  EXPECT_EQ(Heap_FreeBytes(mHeap), before);
  // Language numbers outside the table play the base version.
  movie = New("data/mov/test", 11);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->totalFrames, 60u);
  Movie_Delete(movie);
}

TEST_F(MovieTest, AFailedPreloadFreesEverythingAndClearsReturnOnError) {
  const u32 before = Heap_FreeBytes(mHeap);
  // The disc goes away once the player reads its first frame.
  DVDTest_SetReadObserver(
      [](s32, u32 offset, u32, void*) {
        if (offset >= 1024) DVDTest_SetDriveStatus(DVD_STATUS_NO_DISC);
      },
      nullptr);
  EXPECT_EQ(New("data/mov/test", 0), nullptr);
  EXPECT_EQ(gFile_isReturnOnError, 0);
  EXPECT_FALSE(THPIsInitialized());
  EXPECT_EQ(Heap_FreeBytes(mHeap), before);
}

TEST_F(MovieTest, PlusOnTheThirdRemoteSkipsOnlyWithoutAGivenInput) {
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  ClearPressed();
  Sys_Inputs[2]->pressed = kInputPlus;
  Movie_Update(movie, Sys_Inputs[0], 0.0f, 1);  // only the first remote counts
  EXPECT_EQ(movie->skipped, 0);
  EXPECT_EQ(movie->fadeTime, 0.0f);
  Movie_Update(movie, nullptr, 0.0f, 0);  // skipping not allowed
  EXPECT_EQ(movie->skipped, 0);
  Movie_Update(movie, nullptr, 0.0f, 1);
  EXPECT_EQ(movie->skipped, 1);
  EXPECT_EQ(movie->fadeTime, 1.0f);
  EXPECT_EQ(movie->savedVolume, 127);
  Movie_Delete(movie);

  movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  ClearPressed();
  Sys_Inputs[0]->pressed = kInputA;
  Movie_Update(movie, Sys_Inputs[0], 0.0f, 1);  // A on the given input
  EXPECT_EQ(movie->skipped, 1);
  Movie_Delete(movie);
  ClearPressed();
}

TEST_F(MovieTest, ASkipFadesTheSoundOutThenStopsTheMovie) {
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  Movie_Render(movie);
  EXPECT_GT(Peak(320), 7000);  // the tone at full volume
  THPSimpleSetVolume(100, 0);
  ClearPressed();
  Sys_Inputs[1]->pressed = kInputPlus;
  Movie_Update(movie, nullptr, 0.0f, 1);
  ClearPressed();
  ASSERT_EQ(movie->savedVolume, 100);
  // The fade goes on without allowSkip.
  const s32 volumes[] = {75, 50, 25, 0};
  for (s32 v : volumes) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Movie_isDone(movie), 0);
    Movie_Update(movie, nullptr, 0.25f, 0);
    EXPECT_EQ(THPSimpleGetVolume(), v);
    EXPECT_FLOAT_EQ(movie->level, v / 100.0f);
  }
  EXPECT_EQ(movie->fadeTime, 0.0f);
  EXPECT_EQ(Peak(320), 0);  // the sound is stopped
  EXPECT_EQ(Movie_isDone(movie), 2);
  Movie_Delete(movie);
}

TEST_F(MovieTest, AMovieLeftAloneEndsAfterItsLastFrame) {
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  // Frames 0, 30 and 59 of 60 (the clock counts from the first render), then just past the end.
  const f64 times[] = {0.0, 30.5 / 30, 59.5 / 30};
  f64 now = 0.0;
  for (f64 t : times) {
    SCOPED_TRACE(t);
    OSAdvanceManualTime(OSSecondsToTicks(t - now));
    now = t;
    Movie_Render(movie);
    EXPECT_EQ(Movie_isDone(movie), 0);
  }
  OSAdvanceManualTime(OSSecondsToTicks(60.2 / 30 - now));
  Movie_Render(movie);
  EXPECT_EQ(Movie_isDone(movie), 1);
  EXPECT_EQ(Peak(320), 0);  // isDone stopped the sound
  Movie_Delete(movie);
}

TEST_F(MovieTest, AResetClosesThePlayerAndTheMovieIsDeletedAfterwards) {
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  Movie_Render(movie);
  OSHost_PressReset();
  Loop();
  EXPECT_FALSE(THPIsInitialized());
  EXPECT_EQ(Movie_isDone(movie), 1);
  Movie_Update(movie, nullptr, 0.1f, 1);
  Movie_Render(movie);
  Movie_Delete(movie);
  DVDTest_WaitIdle(5000);
}

TEST_F(MovieTest, TheFrameFillsTheScreenAtTheLevelAndTheSoundFollowsTheVolume) {
  Movie* movie = New("data/mov/test", 0);
  ASSERT_NE(movie, nullptr);
  // The first 15 frames are solid red, the next 15 green.
  const auto expectScreen = [](int r, int g, int b) {
    const int points[][2] = {{0, 0}, {320, 240}, {639, 479}, {17, 400}};
    for (const auto& p : points) {
      SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
      const u32 c = GXStandIn_PeekColor(p[0], p[1]);
      EXPECT_NEAR((int)(c & 0xFF), r, 8);
      EXPECT_NEAR((int)((c >> 8) & 0xFF), g, 8);
      EXPECT_NEAR((int)((c >> 16) & 0xFF), b, 8);
    }
  };
  Movie_Render(movie);
  expectScreen(255, 0, 0);
  OSAdvanceManualTime(OSSecondsToTicks(0.6));
  Movie_Render(movie);
  expectScreen(0, 255, 0);
  // The layer's state is as before, with the units back to plain modulation.
  EXPECT_TRUE(glIsEnabled(kGLDepthTest));
  EXPECT_TRUE(glIsEnabled(kGLCullFace));
  EXPECT_FALSE(glIsEnabled(kGLBlend));
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.texturing.activeUnit, 0u);
  for (const TextureStage_t& s : __gl.texturing.stages) {
    EXPECT_EQ(s.combineMode, (u32)TEV_MODULATE);
    EXPECT_FALSE(s.flags & kStageTexturing);
  }

  // Half way through the fade: the picture at half brightness, the tone at half volume.
  EXPECT_NEAR(Peak(320), 8000, 300);
  ClearPressed();
  Sys_Inputs[0]->pressed = kInputA;
  Movie_Update(movie, nullptr, 0.0f, 1);
  ClearPressed();
  Movie_Update(movie, nullptr, 0.5f, 1);
  EXPECT_EQ(movie->level, 0.5f);
  EXPECT_EQ(THPSimpleGetVolume(), 63);
  Movie_Render(movie);
  expectScreen(0, 128, 0);
  Peak(320);  // the change of volume takes effect within a block
  EXPECT_NEAR(Peak(320), 8000 * 63 / 127, 300);
  Movie_Delete(movie);
}
