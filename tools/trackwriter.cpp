/*
 * Turns a description of keys into the bytes of one animation track: an 8-byte header, then the
 * keys, all of the same size. The text route parses statements into a description and hands it to
 * the same builder that callers can use directly, so both share its checks. What a key type needs
 * comes from tables indexed by its number, and the types with packed or integer fields get their
 * own encoding. Errors name the key, and the text route uses that name to find the line the key
 * stood on.
 */
#include "tools/trackwriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "anim/animkeys.h"

namespace vaps {
namespace {

// This table and the two below share one index, the key type's number, so they must keep the same
// order. Index 4, for example, is KeyBezF with 3 values and 4 words.
const char* const kTypeNames[kAnimKeyTypes] = {
    "KeyLinF", "KeyLinV", "KeyLinQ",   "KeyLinQV", "KeyBezF",  "KeyBezV",  "Key6",    "Key7",      "KeyTcbQ",
    "KeySplV", "KeyNote", "KeyLinQ16", "KeyLinV2", "KeyBezV2", "KeyLinQ8", "KeyCatV", "KeyLinQ14", "KeyStpV",
};
// The time is not counted here. Unpacked keys thus take one word more than their values, while the
// quantised ones pack four values into fewer words.
const int kValueCounts[kAnimKeyTypes] = {1, 3, 4, 7, 3, 9, 0, 0, 9, 9, 8, 4, 3, 9, 4, 9, 4, 3};
// Key sizes in words (kKeySplV without normals).
const int kKeyWords[kAnimKeyTypes] = {2, 4, 5, 8, 4, 10, 1, 1, 10, 10, 9, 3, 4, 10, 2, 10, 2, 4};

// The "key N: " prefix is read back by BuildTrackFromText to find the key's line, so its form must
// not change alone.
std::string KeyError(size_t i, const std::string& msg) {
  std::ostringstream s;
  s << "key " << i << ": " << msg;
  return s.str();
}

// A quantised component: v x scale rounded, which must fit [-scale, scale].
bool Quantise(double v, double scale, int32_t* out) {
  const double q = std::nearbyint(v * scale);
  // The test is on the rounded value, so 1.003 at scale 127 still passes as 127. Written in the
  // negative, it also refuses NaN.
  if (!(q >= -scale && q <= scale)) return false;
  *out = (int32_t)q;
  return true;
}

bool Word(double v, uint32_t* out) {
  // Accepts whole numbers of 0 to 2^32 - 1; NaN fails the first comparison.
  if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) return false;
  *out = (uint32_t)v;
  return true;
}

// Appends one key in its type's layout. Values are indexed without a check, so BuildTrack must
// have compared their number with the type's first.
bool WriteKey(uint32_t type, const TrackKey& k, Bytes* b, std::string* error) {
  const std::vector<double>& v = k.values;
  switch (type) {
    case kKeyLinQ16:
    case kKeyLinQ8: {
      const double scale = type == kKeyLinQ16 ? 32767 : 127;
      b->F32(k.time);
      for (double c : v) {
        int32_t q;
        if (!Quantise(c, scale, &q)) return *error = "rotation component outside [-1, 1]", false;
        type == kKeyLinQ16 ? b->U16((uint16_t)q) : b->U8((uint8_t)q);
      }
      return true;
    }
    case kKeyLinQ14: {
      int32_t q[4];
      for (int i = 0; i < 4; ++i)
        if (!Quantise(v[i], 32767, &q[i])) return *error = "rotation component outside [-1, 1]", false;
      // The time is stored in steps, so it loses precision: 1000 ticks give 6.25, which is stored
      // as step 6 and stands for 960 ticks.
      const double step = std::nearbyint(k.time / 160.0);
      if (!(step >= 0 && step <= 255)) return *error = "time past 255 steps of 160 ticks", false;
      // The high byte of w gets a byte of its own, and its bits 7 to 2 are spread over x, y and z
      // in pairs; the last two bits are lost. For w = 0x1234 the pairs are 0, 3 and 1, and the
      // byte is 0x12.
      const uint16_t w = (uint16_t)q[3];
      // x, y and z carry w's low bits in their own low two bits.
      for (int i = 0; i < 3; ++i) b->U16((uint16_t)((q[i] & ~3) | ((w >> (6 - 2 * i)) & 3)));
      b->U8((uint8_t)(w >> 8)).U8((uint8_t)step);
      return true;
    }
    case kKeyNote: {
      b->F32(k.time).F32((float)v[0]).F32((float)v[1]).F32((float)v[2]);
      for (int i = 3; i < 8; ++i) {
        uint32_t word;
        if (!Word(v[i], &word)) return *error = "note word is not a 32-bit number", false;
        b->U32(word);
      }
      return true;
    }
    // The remaining types are plain floats behind the time; types 6 and 7 have no values and store
    // the time alone.
    default:
      b->F32(k.time);
      for (double c : v) b->F32((float)c);
      return true;
  }
}

bool ParseNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Integers are tried first, with base 0, so "0x05" is 5 and "010" is octal 8. Text such as
  // "1.5", or a number too large for long long, goes on to strtod.
  const long long i = std::strtoll(s.c_str(), &end, 0);
  if (*end == 0 && errno == 0) {
    *out = (double)i;
    return true;
  }
  const double d = std::strtod(s.c_str(), &end);
  if (*end != 0) return false;
  *out = d;
  return true;
}

}  // namespace

int TrackValueCount(uint32_t type, bool normals) {
  if (type >= kAnimKeyTypes) return -1;
  return kValueCounts[type] + (type == kKeySplV && normals ? 3 : 0);
}

int TrackKeyWords(uint32_t type, bool normals) {
  if (type >= kAnimKeyTypes) return -1;
  // 13 is the time and 12 floats: value, in, out and normal.
  return type == kKeySplV && normals ? 13 : kKeyWords[type];
}

bool TrackTypeOf(const std::string& word, uint32_t* type) {
  for (uint32_t i = 0; i < kAnimKeyTypes; ++i)
    if (word == kTypeNames[i]) return *type = i, true;
  double d;
  if (!ParseNumber(word, &d) || d < 0 || d >= (double)kAnimKeyTypes || d != std::floor(d)) return false;
  *type = (uint32_t)d;
  return true;
}

bool BuildTrack(const TrackDesc& desc, ByteVec* out, std::string* error) {
  if (desc.type >= kAnimKeyTypes) return *error = "key type past the table", false;
  // The first key decides for the whole track, so mixing keys of 9 and 12 values fails at the
  // first one that differs.
  const bool normals = desc.type == kKeySplV && !desc.keys.empty() && (int)desc.keys[0].values.size() == 12;
  const int values = TrackValueCount(desc.type, normals);
  const int ownWords = TrackKeyWords(desc.type, normals);
  const int words = desc.keyWords >= 0 ? desc.keyWords : ownWords;
  // These checks run on the wide types, before the casts below cut the numbers down to the
  // header's one- and two-byte fields.
  if (words > 255) return *error = "key size past 255 words", false;
  if (desc.keys.size() > 0xFFFF) return *error = "more than 65535 keys", false;
  const int count = desc.count >= 0 ? desc.count : (int)desc.keys.size();
  if (count > 0xFFFF) return *error = "key count past 65535", false;

  Bytes b;
  b.U8((uint8_t)desc.type).U8((uint8_t)words).U8(desc.flags).U8(desc.channel);
  // The evaluated count comes before the number of keys stored; the two differ when the
  // description sets a count of its own.
  b.U16((uint16_t)count).U16((uint16_t)desc.keys.size());
  for (size_t i = 0; i < desc.keys.size(); ++i) {
    const TrackKey& k = desc.keys[i];
    if ((int)k.values.size() != values) {
      std::ostringstream s;
      s << "takes " << values << " values, not " << k.values.size();
      return *error = KeyError(i, s.str()), false;
    }
    Bytes key;
    std::string why;
    if (!WriteKey(desc.type, k, &key, &why)) return *error = KeyError(i, why), false;
    // Keys are cut or padded with zeros to the key size.
    key.bytes.resize((size_t)words * 4, 0);
    b.Raw(key.bytes);
  }
  *out = b.bytes;
  return true;
}

bool BuildTrackFromText(const std::string& text, ByteVec* out, std::string* error) {
  TrackDesc desc;
  bool typed = false;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::vector<int> keyLines;
  // lineNo is captured by reference, so changing it before a call changes the line that is
  // reported.
  auto fail = [&](const std::string& msg) {
    std::ostringstream s;
    s << "line " << lineNo << ": " << msg;
    *error = s.str();
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    if (t.empty()) continue;
    if (!typed && t[0] != "track") return fail("a track description starts with: track <key type>");
    std::vector<double> nums;
    // The word after "track" may be a type name, so that statement is left out of the number
    // parsing.
    for (size_t i = 1; i < t.size() && t[0] != "track"; ++i) {
      double d;
      if (!ParseNumber(t[i], &d)) return fail("not a number: " + t[i]);
      nums.push_back(d);
    }
    if (t[0] == "track") {
      if (typed) return fail("one track per description");
      if (t.size() != 2 || !TrackTypeOf(t[1], &desc.type)) return fail("track <key type>");
      typed = true;
    } else if (t[0] == "flags") {
      if (nums.size() != 1 || nums[0] < 0 || nums[0] > 255) return fail("flags <0 to 255>");
      desc.flags = (uint8_t)nums[0];
    } else if (t[0] == "channel") {
      if (nums.size() != 1 || nums[0] < 0 || nums[0] > 255) return fail("channel <0 to 255>");
      desc.channel = (uint8_t)nums[0];
    } else if (t[0] == "keywords") {
      if (nums.size() != 1 || nums[0] < 0 || nums[0] > 255) return fail("keywords <0 to 255>");
      desc.keyWords = (int)nums[0];
    } else if (t[0] == "count") {
      if (nums.size() != 1 || nums[0] < 0 || nums[0] > 65535) return fail("count <0 to 65535>");
      desc.count = (int)nums[0];
    } else if (t[0] == "key") {
      if (nums.empty()) return fail("key <time> <values...>");
      desc.keys.push_back({(float)nums[0], std::vector<double>(nums.begin() + 1, nums.end())});
      keyLines.push_back(lineNo);
    } else {
      return fail("unknown statement: " + t[0]);
    }
  }
  if (!typed) return fail("no track");
  std::string why;
  if (!BuildTrack(desc, out, &why)) {
    // A key's fault is reported at its line.
    if (why.compare(0, 4, "key ") == 0) {
      const size_t key = std::strtoul(why.c_str() + 4, nullptr, 10);
      if (key < keyLines.size()) lineNo = keyLines[key];
    }
    return fail(why);
  }
  return true;
}

}  // namespace vaps
