// Shared fixture of the tests that run the test view with its overlay from the test disc: the
// GL layer started afresh (the call recorder off), and after the test the overlay, the script
// manager, the fonts and the data base let go. Frame() runs one frame as the game does.
#pragma once
#include "core/job.h"
#include "render/framebuffer.h"
#include "render/gltextmgr.h"
#include "render/testview.h"
#include "render/wiiromfont.h"
#include "resources/db.h"
#include "script/dscriptmgr.h"
#include "tests/render/glfixture.h"
#include "ui/testoverlay.h"

class TestViewFixture : public GLFixture {
 protected:
  static constexpr f32 kFrameTime = 1.0f / 60.0f;

  void SetUp() override {
    GLFixture::SetUp();
    GXRecord_Stop();
  }
  void TearDown() override {
    TestOverlay_Stop();
    DScriptMgr::Destroy();
    FreeROMFont();
    glTextMgr::Destroy();  // its fonts are the data base's
    DB_Delete();
    JobLib_Flush();
    GLFixture::TearDown();
  }
  // One frame of 1/60 s through the game's frame calls, swapped through the video stand-in.
  static void Frame() {
    TestView_Frame(kFrameTime);
    wiiglSwapBuffers(false);
    glEffectResetFrameBufferEXT();
  }
};
