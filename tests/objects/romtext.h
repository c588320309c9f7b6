// Rom instance records in the data-set builder's text form (tools/vapstext), for tests
// that place objects carrying tracks and component property records.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/qornmath.h"
#include "core/types.h"
#include "tools/trackwriter.h"

namespace romtext {

// A float as the text form reads it back exactly.
inline std::string F(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// A track entry: the tag, the key type and its keys.
inline std::string Track(u32 tag, u32 type, const std::vector<vaps::TrackKey>& keys, u32 flags = 0) {
  std::string t = "entry " + std::to_string(tag) + "\ntrack " + std::to_string(type) + "\n";
  if (flags) t += "flags " + std::to_string(flags) + "\n";
  for (const vaps::TrackKey& k : keys) {
    t += "key " + F(k.time);
    for (double v : k.values) {
      char b[40];
      std::snprintf(b, sizeof b, " %.17g", v);  // note words are whole 32-bit numbers
      t += b;
    }
    t += "\n";
  }
  return t + "end\nend\n";
}

// Spline keys (KeySplV) a second apart through the points, their handles a third of the way
// to the neighbours: the curve runs straight from key to key at an even pace.
inline std::vector<vaps::TrackKey> Straight(const std::vector<V_t>& points) {
  std::vector<vaps::TrackKey> keys;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const V_t& v = points[i];
    const V_t& a = points[i ? i - 1 : i];
    const V_t& b = points[i + 1 < n ? i + 1 : i];
    keys.push_back({4800.0f * (float)i,
                    {v.x, v.y, v.z, v.x + (a.x - v.x) / 3, v.y + (a.y - v.y) / 3, v.z + (a.z - v.z) / 3,
                     v.x + (b.x - v.x) / 3, v.y + (b.y - v.y) / 3, v.z + (b.z - v.z) / 3}});
  }
  return keys;
}

// A rom instance record: name, archetype (null: none), place and entries.
inline std::string Rom(const char* name, const char* archetype, V_t at, const std::string& entries) {
  std::string t = std::string("record ") + name + "\ncrc " + name + "\nu32 0 0 0\nzero 8\n";
  t += archetype ? std::string("crc ") + archetype + "\n" : "u32 0\n";
  t += "f32 " + F(at.x) + " " + F(at.y) + " " + F(at.z) + " 0 0 0 1\nzero 20\nf32 0 -1 -1 -1 1 1 1\narea\n";
  return t + entries + "end\n";
}

// One property record of the component area: its name (or parameter key), kind, data
// words; the last record of the chain carries the end mark.
inline std::string Record(u32 name, int kind, const std::vector<u32>& words, bool last) {
  std::string t = "u32 " + std::to_string(name) + "\nu8 " + std::to_string(kind) + (last ? " 128" : " 0") +
                  "\nu16 " + std::to_string(8 + 4 * words.size()) + "\n";
  for (u32 w : words) t += "u32 " + std::to_string(w) + "\n";
  return t;
}

}  // namespace romtext
