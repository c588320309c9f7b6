// The GL layer started afresh for each test, with the GX call recorder on.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "tests/support/consolecapture.h"

class GLFixture : public testing::Test {
 protected:
  void SetUp() override {
    mCapture = std::make_unique<ConsoleCapture>();
    Mem_InitMainHeaps();
    wiiglInit();
    GXRecord_Start();
  }
  void TearDown() override {
    GXRecord_Stop();
    mCapture.reset();
  }

  // The calls recorded since the last look, as "Name(args)"; the record starts again.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls = GXRecord_Texts();
    GXRecord_Clear();
    return calls;
  }

  // The GXBegin calls recorded since the last look, as their argument texts; the record starts
  // again.
  static std::vector<std::string> Begins() {
    std::vector<std::string> out;
    for (const GXCallRecord& c : GXRecord_Calls())
      if (std::string(c.name) == "GXBegin") out.push_back(c.args);
    GXRecord_Clear();
    return out;
  }

  std::unique_ptr<ConsoleCapture> mCapture;
};

typedef std::vector<std::string> CallList;
