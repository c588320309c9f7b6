// A stream manager over a temporary disc with the real request list and reader
// threads, for the tests of the manager and its stream files.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/cdvd.h"
#include "platform/dvd/dvd.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"
#include "tests/support/tempdisc.h"

// The game's table of entry capacities.
inline StreamMgr::DataTypeInfo gStreamTable[kStreamNumTypes] = {{4000, 36}, {4000, 40}, {2000, 232}, {500, 36},
                                                                {150, 40},  {50, 36},   {2000, 64},  {50, 36}};

class StreamDiscTest : public testing::Test {
 protected:
  // Writes the disc's files; the disc is mounted afterwards.
  virtual void AddFiles() = 0;

  void SetUp() override {
    AddFiles();
    mDisc.Mount();
    CDVD_SetStreamCreate(streamCreateEx);
    CDVD_Create(1, 0);  // starts the reader threads, once
    StreamMgr::Create(13812, 8192, gStreamTable);
    ASSERT_NE(StreamMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    DVDTest_HoldDrive(false);
    DVDTest_SetDriveStatus(0);
    StreamMgr::Destroy();
  }

  // Runs frames until done() holds (at most two seconds).
  static bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      StreamMgr::Update(0);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static IopStreamer* Streamer() { return StreamMgr::mpMgr->mpStreamer; }

  TempDisc mDisc;
};
