// Shared fixture of the overlay's streamed-texture tests: three 8 x 8 level textures (red,
// blue and green) and a record that is no texture from the texture builder in a per-type stream file on a test disc, the GL layer
// taking the resident textures, a script manager and the overlay.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl.h"
#include "render/varnis.h"
#include "resources/streamreaders.h"
#include "script/dscriptmgr.h"
#include "tests/resources/threads/streamdisc.h"
#include "tools/streamwriter.h"
#include "tools/texwriter.h"
#include "ui/overlay.h"

class TextureDiscTest : public StreamDiscTest {
 protected:
  static constexpr u32 kRed = 0x7E570001, kBlue = 0x7E570002, kGreen = 0x7E570003, kBad = 0x7E570004;

  static std::vector<u8> Texture(const char* colour) {
    texw::Source src;
    std::string error;
    std::vector<u8> bytes;
    const std::string text = std::string("size 8 8\nformat rgba8\nfill ") + colour + "\n";
    EXPECT_TRUE(texw::ParseSource(text, &src, &error)) << error;
    EXPECT_TRUE(texw::Build(src, &bytes, &error)) << error;
    return bytes;
  }
  void AddFiles() override {
    vaps::StreamFileWriter w;
    w.Add(kRed, Texture("ff0000ff"));
    w.Add(kBlue, Texture("0000ffff"));
    w.Add(kGreen, Texture("00ff00ff"));
    w.Add(kBad, std::vector<u8>(64, 0xEE));  // no texture's header
    const vaps::ByteVec file = w.Build();
    mDisc.Add("menu_t.wii", std::string(file.begin(), file.end()));
  }
  void SetUp() override {
    Mem_InitMainHeaps();
    wiiglInit();
    Varnis_InstallStreamCalls();  // resident textures become GL textures
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamTexture, "menu_t", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
    DScriptMgr::Create();
    Overlay::Create();
    ASSERT_NE(Overlay::mpOverlay, nullptr);
  }
  void TearDown() override {
    DVDTest_HoldDrive(false);
    Overlay::Destroy();
    DScriptMgr::Destroy();
    Pump([] { return StreamMgr::isIdle() != 0; });
    StreamDiscTest::TearDown();
    StreamReaders_SetRenderCalls(nullptr);
    StreamMgr_SetRenderCalls(nullptr);
  }
};
