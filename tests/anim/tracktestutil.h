// Tracks for the animation tests, built by the track writer and kept as bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "anim/animtrack.h"
#include "tools/trackwriter.h"

struct TestTrack {
  vaps::ByteVec bytes;
  AnimTrack* get() { return reinterpret_cast<AnimTrack*>(bytes.data()); }
  operator const AnimTrack*() const { return reinterpret_cast<const AnimTrack*>(bytes.data()); }
};

inline TestTrack MakeTrack(const vaps::TrackDesc& desc) {
  TestTrack t;
  std::string error;
  EXPECT_TRUE(vaps::BuildTrack(desc, &t.bytes, &error)) << error;
  return t;
}

inline TestTrack MakeTrack(uint32_t type, uint8_t flags, std::vector<vaps::TrackKey> keys) {
  vaps::TrackDesc d;
  d.type = type;
  d.flags = flags;
  d.keys = std::move(keys);
  return MakeTrack(d);
}
