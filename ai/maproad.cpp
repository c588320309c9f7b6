/*
 * Checks the road map of a cell block when the block is resolved, turns its file offsets into
 * pointers and then answers questions about it: which section or intersection holds a point, where
 * lanes and sidewalks lie, which car track crosses an intersection and where a pedestrian goes
 * next. MapRoad_Resolve has to run before the queries, because they index tables and follow track
 * offsets that are bounded only there. A map that fails the check is detached from its block, so
 * later lookups find no road. Ids carry a cell part, an index and an intersection bit, and lookups
 * by id go through MapCellMgr to the map of the id's own cell. Switch states are kept in the flags
 * of the sections, where the choice of tracks and of pedestrian exits reads them.
 */
#include "ai/maproad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "ai/maparea.h"
#include "ai/mapcellmgr.h"
#include "ai/maproadlimits.h"
#include "anim/animtrack.h"
#include "core/guest.h"
#include "core/qornrand.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "resources/vararray.h"

using namespace Corvanth::Math;

namespace {

// A car track is this head followed directly by its AnimTrack data, so a walk over the tracks
// advances by this size plus AnimTrack_Sizeof.
constexpr u32 kCarTrackHead = sizeof(MapRoadCarTrack);

// The operands are 64 bits wide so that adding two 32-bit values from the file cannot wrap: an
// offset of 0xFFFFFFFF plus 2 bytes stays past the end instead of becoming 1. A range that ends
// exactly at `size` fits.
bool Fits(u64 at, u64 bytes, u64 size) { return at + bytes <= size; }

// The header stores byte sizes for these two tables and no counts. The division drops a remainder,
// which is why CheckRoad refuses a table that ends in a partial record.
u32 NumSectionsOf(const MapRoadData* r) { return (u32)r->sectionBytes / sizeof(MapRoadSection); }
u32 NumPointsOf(const MapRoadData* r) { return (u32)r->pointBytes / sizeof(MapRoadPoint); }

// The offsets of the parts after the header, in file order (relative to the road map).
struct Layout {
  // Kept in 64 bits so that the running sum of 32-bit sizes cannot wrap before CheckRoad compares
  // it with the size of the road map.
  u64 intersections, tracks, sections, switches, points, foreignSections, foreignIntersections, gridIndex,
      gridBuckets, speedCodes;
};

// Each part starts where the one before it ends, so a wrong size moves everything after it. Three
// switches, at 8 bytes each, put the points 24 bytes after the switches. The speed codes come last
// and have no size of their own: they run to the end of the road map.
Layout LayoutOf(const MapRoadData* r) {
  Layout l;
  l.intersections = sizeof(MapRoadData);
  l.tracks = l.intersections + (u32)r->intersectionBytes;
  l.sections = l.tracks + (u32)r->trackBytes;
  l.switches = l.sections + (u32)r->sectionBytes;
  l.points = l.switches + 8ull * r->numSwitches;
  l.foreignSections = l.points + (u32)r->pointBytes;
  l.foreignIntersections = l.foreignSections + 4ull * r->numForeignSections;
  l.gridIndex = l.foreignIntersections + 4ull * r->numForeignIntersections;
  l.gridBuckets = l.gridIndex + (u32)r->gridIndexBytes;
  l.speedCodes = l.gridBuckets + (u32)r->gridBucketBytes;
  return l;
}

// A link or exit of this cell must name a record that exists.
bool LinkFits(u32 link, u32 cell, u32 numSections, u32 numIntersections) {
  // Links into other cells pass unchecked, since only this cell's tables are at hand here. Their
  // index is bounded later, when the id is looked up through its own cell's map.
  if (link == kAiMapNone || (link & kAiMapCellMask) != cell) return true;
  const u32 index = link & kAiMapIndexMask;
  return (link & kRoadIntersectionBit) ? index < numIntersections : index < numSections;
}

// The track blocks back to back: each block's tracks fit, and the walk ends exactly at the
// track data's end. `starts` collects the block offsets (up to `maxStarts`).
const char* CheckTracks(const u8* tracks, u64 size, u32* starts, u32 maxStarts, u32* numStarts) {
  // The blocks and their tracks vary in length, so the only way to the next block is through the
  // tracks of this one. Every length is tested before it moves `at` on.
  u64 at = 0;
  *numStarts = 0;
  while (at < size) {
    if (!Fits(at, sizeof(MapRoadTrackBlock), size)) return "track block cut short";
    const MapRoadTrackBlock* b = reinterpret_cast<const MapRoadTrackBlock*>(tracks + at);
    // HoldsPoint copies the corners into an array of five, and this bound keeps that copy inside
    // it.
    if (b->numCorners > 5) return "track block with more than 5 corners";
    // The count goes on past `maxStarts` while the offsets stop being stored. That is how
    // CheckRoad learns that the list is incomplete and that it has to walk the data again.
    if (*numStarts < maxStarts) starts[*numStarts] = (u32)at;
    ++*numStarts;
    at += sizeof(MapRoadTrackBlock);
    for (u32 t = 0; t < b->numTracks; ++t) {
      if (!Fits(at, kCarTrackHead, size)) return "car track cut short";
      const u8* track = tracks + at + kCarTrackHead;
      // The check must come before AnimTrack_Sizeof, whose result on unchecked data would send the
      // walk to an arbitrary place.
      if (const char* why = AnimTrack_Check(track, (u32)(size - at - kCarTrackHead))) return why;
      at += kCarTrackHead + AnimTrack_Sizeof(reinterpret_cast<const AnimTrack*>(track));
    }
  }
  return nullptr;
}

// The grid index maps the key of a square to the offset of its bucket. A bucket is a head, then
// count + 1 16-bit offsets, then the entries those offsets delimit. The checks follow that order,
// because each step reads a value that the next one uses as a position.
const char* CheckBuckets(const MapRoadData* r, const u8* base, const Layout& l, u32 numSections) {
  const u32 indexBytes = r->gridIndexBytes;
  if (indexBytes == 0) return nullptr;
  const HashCompact* h = reinterpret_cast<const HashCompact*>(base + l.gridIndex);
  if (const char* why = HashCompact_Check(h, indexBytes, 8)) return why;
  const u8* buckets = base + l.gridBuckets;
  const u64 bucketBytes = (u32)r->gridBucketBytes;
  const u32 numElements = HashCompact_NumElements(h);
  // The extents of the buckets, to find overlaps: a bucket's slots, written on first use,
  // must never land in another bucket checked here.
  std::unique_ptr<std::pair<u64, u64>[]> extents(new (std::nothrow) std::pair<u64, u64>[numElements ? numElements : 1]);
  if (!extents) return "no memory to check the grid buckets";
  for (u32 e = 0; e < numElements; ++e) {
    const u32 at = be_load<u32>(static_cast<const u8*>(HashCompact_Element(h, e)) + 4);
    if (!Fits(at, sizeof(MapRoadBucket), bucketBytes)) return "grid bucket past the buckets";
    const MapRoadBucket* b = reinterpret_cast<const MapRoadBucket*>(buckets + at);
    const u64 n = b->count;
    const u64 table = at + sizeof(MapRoadBucket);
    if (!Fits(table, 2 * (n + 1), bucketBytes)) return "grid bucket's offsets past the buckets";
    const u64 data = table + 2 * (n + 1);
    const u8* offsets = buckets + table;
    for (u32 i = 0; i < n; ++i) {
      const u32 from = be_load<u16>(offsets + 2 * i), to = be_load<u16>(offsets + 2 * i + 2);
      // An entry is a 16-bit section index followed by two bytes per segment, so it takes at least
      // 2 bytes and an even number of them. Offsets 0 and 6 delimit one section with two segments.
      if (to < from + 2 || (to - from) % 2) return "grid bucket entry malformed";
      if (!Fits(data, to, bucketBytes)) return "grid bucket entry past the buckets";
      const u8* entry = buckets + data + from;
      const u32 section = be_load<u16>(entry);
      if (section >= numSections) return "grid bucket names a section past the table";
      const MapRoadSection* s = reinterpret_cast<const MapRoadSection*>(base + l.sections) + section;
      for (u32 k = 2; k < to - from; k += 2) {
        // The second byte of each pair is the segment number. Segment j spans points j and j + 1,
        // so a section of 4 points has segments 0 to 2 and a 3 is refused.
        if ((u32)entry[k + 1] + 1 >= s->numPoints) return "grid bucket names a segment past its section";
      }
    }
    extents[e] = {at, data + be_load<u16>(offsets + 2 * n)};
  }
  // Once the extents are sorted by start, comparing neighbours is enough: if an extent reached
  // into a later one further on, it would also reach into the one right after it.
  std::sort(extents.get(), extents.get() + numElements);
  for (u32 e = 1; e < numElements; ++e) {
    // Squares may share a bucket; buckets may not overlap otherwise.
    if (extents[e].first != extents[e - 1].first && extents[e].first < extents[e - 1].second)
      return "grid buckets overlap";
    if (extents[e].first == extents[e - 1].first && extents[e].second != extents[e - 1].second)
      return "grid buckets overlap";
  }
  return nullptr;
}

// Returns the text of the first fault, or null. The order goes from the outside in: the header
// must fit before its sizes are read, the parts must fit before the tables are read, and the
// tables before the indices in them are followed.
const char* CheckRoad(const MapRoadData* r, u64 size, u32 cell) {
  if (size < sizeof(MapRoadData)) return "road map cut short";
  const Layout l = LayoutOf(r);
  // The offsets are running sums and the speed codes come last, so this one comparison bounds
  // every part before them too.
  if (l.speedCodes > size) return "road map parts past its end";
  if ((u32)r->sectionBytes % sizeof(MapRoadSection)) return "section table of a partial record";
  // The layout uses the byte size and the lookups use the count. Were they to differ, an index
  // within the count could land in the track data behind the table.
  if ((u32)r->intersectionBytes != r->numIntersections * sizeof(MapRoadIntersection))
    return "intersection table size differs from its count";
  if ((u32)r->pointBytes % sizeof(MapRoadPoint)) return "point table of a partial entry";
  const u8* base = reinterpret_cast<const u8*>(r);
  const u32 numSections = NumSectionsOf(r), numPoints = NumPointsOf(r), numIntersections = r->numIntersections;
  const u64 speedBytes = size - l.speedCodes;
  const MapRoadSection* sections = reinterpret_cast<const MapRoadSection*>(base + l.sections);
  for (u32 i = 0; i < numSections; ++i) {
    const MapRoadSection& s = sections[i];
    const u32 p = s.numPoints;
    if (p < 2) return "section of fewer than 2 points";
    // These seven fields are the first entries of runs in the shared point table, one entry per
    // point of the section. MapRoad_Point adds an index to them without testing it, so the full
    // runs are bounded here.
    for (u32 first : {(u32)s.centre, (u32)s.outerPlus, (u32)s.innerPlus, (u32)s.outerMinus, (u32)s.innerMinus,
                      (u32)s.forward, (u32)s.side}) {
      if (!Fits(first, p, numPoints)) return "section's points past the point table";
    }
    // One byte holds the codes of two segments, and a section of p points has p - 1 segments. Five
    // points make four segments in 2 bytes; four points make three segments, also in 2 bytes.
    if (!Fits(s.speedCodes, p / 2, speedBytes)) return "section's speed codes past the road map";
    if (!LinkFits(s.startLink, cell, numSections, numIntersections) ||
        !LinkFits(s.endLink, cell, numSections, numIntersections))
      return "section link past the tables";
  }
  u32 starts[256];
  u32 numStarts = 0;
  if (const char* why = CheckTracks(base + l.tracks, (u32)r->trackBytes, starts, 256, &numStarts)) return why;
  const MapRoadIntersection* in = reinterpret_cast<const MapRoadIntersection*>(base + l.intersections);
  for (u32 i = 0; i < numIntersections; ++i) {
    bool found = false;
    // The offset has to be the start of a block and not just lie inside the track data, because
    // MapRoad_TrackBlock casts whatever is there to a block.
    for (u32 k = 0; k < numStarts && k < 256; ++k) found = found || starts[k] == (u32)in[i].trackOffset;
    if (!found && numStarts > 256) {
      // More blocks than remembered: walk again for this one.
      const u8* tracks = base + l.tracks;
      for (u64 at = 0; at < (u32)r->trackBytes && !found;) {
        found = at == (u32)in[i].trackOffset;
        const MapRoadTrackBlock* b = reinterpret_cast<const MapRoadTrackBlock*>(tracks + at);
        at += sizeof(MapRoadTrackBlock);
        for (u32 t = 0; t < b->numTracks; ++t)
          at += kCarTrackHead + AnimTrack_Sizeof(reinterpret_cast<const AnimTrack*>(tracks + at + kCarTrackHead));
      }
    }
    if (!found) return "intersection's track block is not one of the track data's";
    for (int e = 0; e < 5; ++e) {
      const u32 exit = in[i].exits[e];
      if (exit != kAiMapNone && (exit & kRoadIntersectionBit)) return "intersection exit is no section";
      if (!LinkFits(exit, cell, numSections, numIntersections)) return "intersection exit past the section table";
    }
  }
  const MapRoadSwitch* sw = reinterpret_cast<const MapRoadSwitch*>(base + l.switches);
  for (u32 i = 0; i < r->numSwitches; ++i) {
    // MapRoad_ApplySwitches and MapRoad_SwitchSections write through the section found for a
    // switch without a null test and rely on this bound.
    if ((u32)sw[i].section >= numSections) return "switchable section past the section table";
  }
  // Only the kind of a foreign id is checked. Its index belongs to a table of another cell and is
  // bounded by MapRoad_Section at lookup.
  for (u32 i = 0; i < r->numForeignSections; ++i) {
    const u32 id = be_load<u32>(base + l.foreignSections + 4 * i);
    if (id == kAiMapNone || (id & kRoadIntersectionBit)) return "foreign section id is no section";
  }
  for (u32 i = 0; i < r->numForeignIntersections; ++i) {
    const u32 id = be_load<u32>(base + l.foreignIntersections + 4 * i);
    if (id == kAiMapNone || !(id & kRoadIntersectionBit)) return "foreign intersection id is no intersection";
  }
  return CheckBuckets(r, base, l, numSections);
}

bool Finite(const MapRoadPoint& p) { return std::isfinite((f32)p.x) && std::isfinite((f32)p.y) && std::isfinite((f32)p.z); }

f32 FromPlace(const MapRoadPoint& p) { return MapRoad_Distance(p.x, p.y, p.z); }

// The farthest outline corner's distance across the ground from the intersection's place.
f32 OutlineReach(const MapRoadTrackBlock* b) {
  f32 r = 0.0f;
  for (u32 k = 0; k < b->numCorners && k < 5; ++k) {
    const MapRoadPoint& c = b->corners[k];
    r = std::fmax(r, MapRoad_Across(c.x, c.y, c.z));
  }
  return r;
}

// Why a position of the block's frame (a waiting point, a track key) lies off the
// intersection's ground: not finite, past its reach across, or out of its corners' height band
// (`whose` names the intersection in the text). Null when it lies on it.
const char* OffGround(const MapRoadTrackBlock* b, f32 x, f32 y, f32 z, const char* whose, char* why, size_t size) {
  // The fault paths write the text and hand back `why` itself, so a result that is not null points
  // into the caller's buffer and lives as long as that buffer.
  const f32 d = MapRoad_Across(x, y, z), reach = MapRoad_PartReach(OutlineReach(b));
  if (std::isnan(d)) return std::snprintf(why, size, "is no finite position"), why;
  if (!MapRoad_Within(d, reach))
    return std::snprintf(why, size, "lies %.1f from %s place, more than %.1f", d, whose, reach), why;
  // The height band spans the lowest to the highest corner; a block without corners has a band at
  // height 0 of its own frame. The text measures from the nearer edge: with corners from 0.0 to
  // 0.5, a point at 3.5 is reported as 3.0 above.
  f32 lowest = b->numCorners ? (f32)b->corners[0].y : 0.0f, highest = lowest;
  for (u32 k = 1; k < b->numCorners && k < 5; ++k) {
    lowest = std::fmin(lowest, b->corners[k].y);
    highest = std::fmax(highest, b->corners[k].y);
  }
  if (MapRoad_HeightWithin(y, lowest, highest)) return nullptr;
  const bool above = y > highest;
  std::snprintf(why, size, "lies %.1f %s %s corners, %.1f or more", above ? y - highest : lowest - y,
                above ? "above" : "below", whose, kRoadCrossRise);
  return why;
}

// The values no query can do without, once the parts fit: every point, lane length and
// intersection placement finite, every outline corner within reach of its intersection's place.
// False with the reason in `why`.
bool ValuesSound(const MapRoadData* r, const Layout& l, char* why, size_t size) {
  // Must run after CheckRoad, since it follows the counts and track offsets bounded there. It
  // stops at the first bad value and leaves its description in `why`.
  const u8* base = reinterpret_cast<const u8*>(r);
  const MapRoadPoint* points = reinterpret_cast<const MapRoadPoint*>(base + l.points);
  for (u32 i = 0; i < NumPointsOf(r); ++i) {
    if (!Finite(points[i])) return std::snprintf(why, size, "point %u is not finite", i), false;
  }
  const MapRoadSection* sections = reinterpret_cast<const MapRoadSection*>(base + l.sections);
  for (u32 i = 0; i < NumSectionsOf(r); ++i) {
    for (const be_f32& length : sections[i].laneLength) {
      if (!std::isfinite((f32)length)) return std::snprintf(why, size, "section %u's lane length is not finite", i), false;
    }
  }
  const MapRoadIntersection* in = reinterpret_cast<const MapRoadIntersection*>(base + l.intersections);
  for (u32 i = 0; i < r->numIntersections; ++i) {
    for (const be_f32& v : in[i].mtx) {
      if (!std::isfinite((f32)v)) return std::snprintf(why, size, "intersection %u's placement is not finite", i), false;
    }
    const MapRoadTrackBlock* b = reinterpret_cast<const MapRoadTrackBlock*>(base + l.tracks + (u32)in[i].trackOffset);
    for (u32 k = 0; k < b->numCorners; ++k) {
      // Corners are stored in the intersection's own frame, whose origin is its place, so the
      // distance needs no matrix.
      const f32 d = FromPlace(b->corners[k]);
      if (std::isnan(d)) return std::snprintf(why, size, "intersection %u's corner %u is no finite position", i, k), false;
      if (!MapRoad_Within(d, kRoadCrossReach)) {
        std::snprintf(why, size, "intersection %u's corner %u lies %.1f from its place, more than %.1f", i, k, d,
                      kRoadCrossReach);
        return false;
      }
    }
  }
  return true;
}

// The index of the (first) intersection whose track block lies at that offset, or -1.
int IntersectionOfBlock(const MapRoadData* r, u64 offset) {
  // Reads the table through the resolved pointer, so MapRoad_Resolve sets the pointers before it
  // calls this. A result of -1 means no intersection uses the block, and the checks that need
  // exits are then skipped.
  const MapRoadIntersection* in = r->intersections.get();
  for (u32 i = 0; i < r->numIntersections; ++i) {
    if ((u32)in[i].trackOffset == offset) return (int)i;
  }
  return -1;
}

// Waiting points that lie nowhere a pedestrian can walk to (not finite, off the intersection's
// ground, of a corner past its outline) are left out of the block's mask, each with a line. A
// crossing's second point without its first, and a corner that an exit of the intersection `in`
// meets (exit e meets corners e and e + 1) without a point, are named and kept: a walker there
// goes to the nearest point instead.
void CheckWaits(const AiMapHeader* block, MapRoadTrackBlock* b, const MapRoadIntersection* in, int cross) {
  u32 leftOut = 0;
  for (u32 k = 0; k < 10; ++k) {
    // Bits 15 to 24 of the mask tell which of the ten waiting points exist, two to a corner: point
    // k belongs to corner k / 2. Point 7 is bit 22 and belongs to corner 3, so a block with three
    // corners loses it.
    const u32 bit = 1u << (15 + k);
    if (!((u32)b->waitMask & bit)) continue;
    char why[96];
    if ((k >> 1) >= b->numCorners)
      std::snprintf(why, sizeof why, "belongs to corner %u, past its %u corners", k >> 1, (u32)b->numCorners);
    else if (!OffGround(b, b->waits[k].x, b->waits[k].y, b->waits[k].z, "its", why, sizeof why))
      continue;
    OSReport("MapRoad: %s: cell %08x, intersection %d: waiting point %u %s, it is left out\n", ReportFile_Name(),
             (u32)block->cellId, cross, k, why);
    // The bit is cleared in the block itself, so Corners::Exists later answers no for this point
    // and the pedestrian queries pass it over.
    b->waitMask = (u32)b->waitMask & ~bit;
    leftOut |= bit;
  }
  // This second pass only reports and changes nothing. It reads the mask again for each corner, so
  // it judges the points left after the pass above.
  const u32 n = b->numCorners;
  for (u32 s = 0; s < n; ++s) {
    const u32 mask = b->waitMask;
    const bool first = mask >> (15 + 2 * s) & 1u, second = mask >> (16 + 2 * s) & 1u;
    // (A first point just left out has had its line.)
    if (first || (leftOut >> (15 + 2 * s) & 1u)) continue;
    if (second) {
      OSReport("MapRoad: %s: cell %08x, intersection %d: corner %u has the second waiting point of a crossing (%u) "
               "without its first (%u)\n",
               ReportFile_Name(), (u32)block->cellId, cross, s, 2 * s + 1, 2 * s);
      continue;
    }
    // The corner before corner 0 is the last one: with n = 4 and s = 0 this gives 3, and exit 3
    // meets corners 3 and 0. With a single corner `before` equals s, and the test below avoids
    // looking at the same exit twice.
    const u32 before = (s + n - 1) % n;
    if (in && ((u32)in->exits[s] != kAiMapNone || (s != before && (u32)in->exits[before] != kAiMapNone)))
      OSReport("MapRoad: %s: cell %08x, intersection %d: corner %u has no waiting point (%u), though exit %u meets "
               "it\n",
               ReportFile_Name(), (u32)block->cellId, cross, s, 2 * s,
               (u32)in->exits[s] != kAiMapNone ? s : before);
  }
}

// Why a car track cannot be driven across its intersection: fewer than two keys, key times not
// finite, not increasing or past the times a drive adds up to, a key off the intersection's
// ground. Null when it can.
const char* TrackFault(const MapRoadTrackBlock* b, const AnimTrack* t, char* why, size_t size) {
  // The times are checked in full before any position is interpolated, so that the interpolation
  // works on keys known to be in order. The first fault ends the check.
  const u32 n = AnimTrack_NumKeys(t);
  if (n < kRoadMinTrackKeys) return std::snprintf(why, size, "has %u key(s), fewer than %u", n, kRoadMinTrackKeys), why;
  for (u32 k = 0; k < n; ++k) {
    const f32 time = AnimTrack_KeyTime(t, k);
    // The first key has no predecessor, so it is marked as such and 0.0 merely fills the argument.
    if (!MapRoad_KeyTimeFollows(k == 0, k ? AnimTrack_KeyTime(t, k - 1) : 0.0f, time)) {
      std::snprintf(why, size, "key %u's time %g does not follow the key before", k, time);
      return why;
    }
    if (!MapRoad_KeyTimeWithin(time)) {
      std::snprintf(why, size, "key %u's time %g lies more than %g from 0", k, time, kRoadMaxKeyTime);
      return why;
    }
  }
  // Where the track stands at each key's time (the values of any key type the cars read).
  u16 cursor = 0;
  for (u32 k = 0; k < n; ++k) {
    f32 time = AnimTrack_KeyTime(t, k), out[16];
    // Filled with NaN so that a coordinate the interpolation leaves unwritten shows up as not
    // finite in OffGround, instead of passing as a leftover or zero position.
    std::fill(out, out + 16, NAN);
    AnimTrack_Interp(t, &cursor, &time, out);
    char off[80];
    if (!OffGround(b, out[0], out[1], out[2], "the intersection's", off, sizeof off)) continue;
    std::snprintf(why, size, "key %u %s", k, off);
    return why;
  }
  return nullptr;
}

// Why a car track of the intersection `in` cannot join its sections: a side with no exit
// section, a lane number past 4, or a lane that no car drives on the exit section where the
// track meets it (read in this road map: an exit of another cell is taken as it is). Null when
// it can.
const char* TrackLaneFault(const MapRoadData* r, u32 cell, const MapRoadIntersection* in, u8 code, const char* how,
                           char* why, size_t size) {
  // A code holds the side of the intersection in its low four bits and the lane number in its high
  // four: 0x32 is lane number 3 at side 2. The side may be anything up to 15, so it is tested
  // before it indexes the five exits.
  const u32 side = code & 15u, number = code >> 4;
  const u32 exit = side < 5 ? (u32)in->exits[side] : kAiMapNone;
  if (exit == kAiMapNone) return std::snprintf(why, size, "%s side %u, which has no exit section", how, side), why;
  if (number > 4) return std::snprintf(why, size, "%s lane number %u, past 4", how, number), why;
  const MapRoadSection* s = (exit & kAiMapCellMask) == cell ? MapRoad_Section(r, exit & kAiMapIndexMask) : nullptr;
  if (!s) return nullptr;
  // Lane numbers are counted as seen from the intersection, while a section's lanes are signed
  // along its own direction. Whether the section starts here therefore decides how the number maps
  // to a lane.
  const int lane = MapRoad_TrackLane(number, (u32)s->startLink == (u32)in->id);
  const u32 kind = MapRoad_LaneKindOf(s->laneKinds, lane);
  if (MapRoad_LaneDriven(kind)) return nullptr;
  std::snprintf(why, size, "%s lane %d of section %08x, where no car drives (lane kind %u)", how, lane, exit, kind);
  return why;
}

// Whether two car tracks are the same: the same entry, exit and keys.
bool SameTrack(const MapRoadCarTrack* a, const MapRoadCarTrack* b) {
  if (a->entry != b->entry || a->exit != b->exit) return false;
  const AnimTrack* ta = reinterpret_cast<const AnimTrack*>(a + 1);
  const AnimTrack* tb = reinterpret_cast<const AnimTrack*>(b + 1);
  // The sizes are compared first, so memcmp never reads past the shorter of the two tracks.
  const u32 size = AnimTrack_Sizeof(ta);
  return size == AnimTrack_Sizeof(tb) && std::memcmp(ta, tb, size) == 0;
}

// Folds three cases into one null: no block, a block without a road map (as after a failed check)
// and a map whose first word is 0.
MapRoadData* RoadOfBlock(const AiMapHeader* b) {
  MapRoadData* road = b ? b->road.get() : nullptr;
  return road && road->inUse != 0 ? road : nullptr;
}

// The section / intersection of an id through its own cell's road map.
MapRoadSection* SectionOfId(u32 id, MapRoadData** road) {
  // `*road` is written only when the section is found. The callers start it at null and can treat
  // the section and its map as one answer.
  if (id == kAiMapNone || (id & kRoadIntersectionBit)) return nullptr;
  MapRoadData* r = MapCellMgr::GetCellRoad(id);
  MapRoadSection* s = MapRoad_Section(r, id & kAiMapIndexMask);
  if (s && road) *road = r;
  return s;
}

V_t ToV(const MapRoadPoint& p) { return V_t{p.x, p.y, p.z}; }

// Copied value by value so that each stored float is converted on the way; copying the bytes as a
// whole would keep the byte order of the file.
Mtx_t MtxOf(const MapRoadIntersection* in) {
  Mtx_t m;
  for (int i = 0; i < 16; ++i) m.m[i] = in->mtx[i];
  return m;
}

// The corners and waiting points belong to the track block and are given in its frame. The matrix
// belongs to the intersection, which is why both are needed to get a position in the world.
V_t Transformed(const MapRoadIntersection* in, const MapRoadPoint& p) {
  const Mtx_t m = MtxOf(in);
  const V_t v = ToV(p);
  V_t out;
  Mtx_MulV(&m, &v, &out);
  return out;
}

// The segment's quad: the outer lines, or with `carriageway` the inner ones.
void Quad(const MapRoadData* r, const MapRoadSection* s, u32 j, bool carriageway, V_t q[4]) {
  const u32 minus = carriageway ? (u32)s->innerMinus : (u32)s->outerMinus;
  const u32 plus = carriageway ? (u32)s->innerPlus : (u32)s->outerPlus;
  // The points go round the quad, across at j and back at j + 1. Point_in_Poly takes its sign from
  // this direction, so reversing the order would swap inside and outside.
  q[0] = MapRoad_Point(r, minus, j);
  q[1] = MapRoad_Point(r, plus, j);
  q[2] = MapRoad_Point(r, plus, j + 1);
  q[3] = MapRoad_Point(r, minus, j + 1);
}

bool OverSegment(const V_t* p, const MapRoadData* r, const MapRoadSection* s, u32 j) {
  if (j + 1 >= s->numPoints) return false;
  V_t q[4];
  Quad(r, s, j, false, q);
  // Points on the outline count as inside. The ground test ignores height, so the band below it
  // keeps a point on a bridge off the road underneath: a quad between heights 10.0 and 11.0 takes
  // points between 8.0 and 13.0, both ends excluded.
  if (Point_in_Poly(p, q, 4) > 0.0f) return false;
  float lo = q[0].y, hi = q[0].y;
  for (const V_t& v : q) {
    lo = std::fmin(lo, v.y);
    hi = std::fmax(hi, v.y);
  }
  return p->y > lo - 2.0f && p->y < hi + 2.0f;
}

// The grid bucket of the point's square, resolved on first use; null when none.
MapRoadBucket* BucketOf(const AiMapHeader* b, const MapRoadData* r, const V_t* p) {
  if (!r->gridIndexBytes) return nullptr;
  // The positions become local to the cell's box. The range test below is a negated condition, so
  // a NaN coordinate, for which every comparison is false, gets no bucket either.
  const float lx = p->x - b->box[0], lz = p->z - b->box[2];
  const float width = (f32)b->box[3] - (f32)b->box[0], depth = (f32)b->box[5] - (f32)b->box[2];
  // Outside the box there is no square (a negative local value has no unsigned key).
  if (!(lx >= 0.0f && lz >= 0.0f && lx <= width && lz <= depth)) return nullptr;
  // Squares are numbered row by row along x: with 20 columns, a point in row 2 and column 3 has
  // key 43. Doubles hold every 32-bit key exactly, where a float would lose whole numbers above
  // 2^24.
  const double columns = std::ceil(std::ceil((double)width) / kRoadGridSquare);
  const double key = std::floor(lz / kRoadGridSquare) * columns + std::floor(lx / kRoadGridSquare);
  // A box too large for 32-bit keys has no squares there.
  if (!(key <= 4294967295.0)) return nullptr;
  return MapRoad_GridBucket(r, (u32)key);
}

// Limits the lane to -4 to 4 and moves an odd one outward to the next even lane: 1 becomes 2, -3
// becomes -4, 7 becomes 4 and 0 stays. KindAt and the track codes know even lanes only.
int EvenLane(int lane) {
  if (lane > 4) lane = 4;
  if (lane < -4) lane = -4;
  if (lane % 2) lane += lane > 0 ? 1 : -1;
  return lane;
}

// Five kinds of three bits each fill bits 0 to 14, from lane -4 up to lane 4; lane 2 is the group
// at bit 9. The lane must be even and within -4 to 4, else the shift reads other bits or is
// negative.
u32 KindAt(const MapRoadSection* s, int lane) { return ((u32)s->laneKinds >> (3 * (lane / 2 + 2))) & 7; }

// Only the index of the id is used, so the caller has to pass the road map of the intersection's
// own cell.
MapRoadTrackBlock* BlockOfId(const MapRoadData* road, u32 id, MapRoadIntersection** in) {
  if (!road || id == kAiMapNone) return nullptr;
  *in = MapRoad_Intersection(road, id & kAiMapIndexMask);
  return *in ? MapRoad_TrackBlock(road, *in) : nullptr;
}

// The tracks follow the block's head without a table, so track k is reached only by stepping over
// the k tracks before it. Stepping past the last one gives the end of the block, which
// MapRoad_Resolve uses to find the next.
MapRoadCarTrack* FirstTrack(MapRoadTrackBlock* b) { return reinterpret_cast<MapRoadCarTrack*>(b + 1); }
MapRoadCarTrack* NextTrack(MapRoadCarTrack* t) {
  const AnimTrack* track = reinterpret_cast<const AnimTrack*>(t + 1);
  return reinterpret_cast<MapRoadCarTrack*>(reinterpret_cast<u8*>(t + 1) + AnimTrack_Sizeof(track));
}

// `bit` is 5 times the entry side plus the exit side, at most 24 for real sides; 32 and above is
// refused before the shift. The block holds a pointer to the light's slot and not the state, so a
// state put into or taken out of the slot counts from the next call.
bool LaneOpen(const MapRoadIntersection* in, const MapRoadTrackBlock* b, u32 bit) {
  if (in->uncontrolled != 0) return true;
  const be_ptr<AiStopLightState>* slot = b->state.get();
  // No light of that key: every lane open.
  const AiStopLightState* state = slot ? slot->get() : nullptr;
  if (!state) return true;
  return bit < 32 && ((u32)state->openLanes >> bit & 1u);
}

// The side of the intersection whose exit is the section, or -1.
int SideOf(const MapRoadIntersection* in, u32 section) {
  // Unused exits hold this same value, so without the test a missing section would match the first
  // unused side.
  if (section == kAiMapNone) return -1;
  for (int e = 0; e < 5; ++e) {
    if ((u32)in->exits[e] == section) return e;
  }
  return -1;
}

// Tells which end of the section meets this intersection, and by that whether lanes and sides have
// to be mirrored. It is also false when the section cannot be found, for example because its cell
// is not loaded.
bool StartsAt(u32 section, const MapRoadIntersection* in) {
  const MapRoadSection* s = SectionOfId(section, nullptr);
  return s && (u32)s->startLink == (u32)in->id;
}

// A section that is not in the table answers with every flag set, so the callers take it as closed
// to both cars and pedestrians.
u8 FlagsOf(const MapRoadData* road, u32 exit) {
  const MapRoadSection* s = MapRoad_Section(road, exit & kAiMapIndexMask);
  return s ? s->flags : 0xFF;
}

// Waiting points of a track block's corners.
struct Corners {
  const MapRoadTrackBlock* b;
  u32 c;
  // The range test comes first because k can be computed from a stored code of four bits, which
  // reaches 15.
  bool Exists(u32 k) const { return k < 10 && ((u32)b->waitMask >> (15 + k) & 1u); }
  bool Crossing(u32 s) const { return Exists(2 * s + 1); }
  // A corner with two points has one towards the next corner and one towards the corner before;
  // bit s of `facing` tells which is which. For corner 2 with its bit set, point 4 faces corner 3
  // and point 5 faces corner 1; with the bit clear they swap.
  u32 NextFacing(u32 s) const { return (b->facing >> s & 1u) ? 2 * s : 2 * s + 1; }
  u32 PrevFacing(u32 s) const { return (b->facing >> s & 1u) ? 2 * s + 1 : 2 * s; }
  u32 Before(u32 s) const { return s == 0 ? c - 1 : s - 1; }
  // The point of corner s next to road e.
  u32 Adjacent(u32 s, u32 e) const {
    // Road e runs between corners e and e + 1. Its near point is the one facing the next corner
    // when seen from corner e and the one facing back when seen from corner e + 1. A corner with a
    // single point uses it for both of its roads.
    if (!Crossing(s)) return 2 * s;
    return s == e ? NextFacing(s) : PrevFacing(s);
  }
};

}  // namespace

// ---- Resolution ------------------------------------------------------------------------------

void MapRoad_Resolve(AiMapHeader* block, MapSwitchLookupFn lookup) {
  MapRoadData* r = block ? block->road.get() : nullptr;
  // A road map whose first word is 0 is absent: nothing of it is read.
  if (!r || r->inUse == 0) return;
  char values[128];
  const char* why = CheckRoad(r, (u32)block->roadSize, (u32)block->cellId);
  // (The layout is read from the header only once the map is known to hold one.)
  Layout l{};
  if (!why) {
    l = LayoutOf(r);
    if (!ValuesSound(r, l, values, sizeof values)) why = values;
  }
  if (why) {
    OSReport("MapRoad: %s: road map of cell %08x is bad (%s), it answers nothing\n", ReportFile_Name(),
             (u32)block->cellId, why);
    // Detaching the map is what makes the queries skip it; the block itself stays loaded.
    block->road = nullptr;
    return;
  }
  u8* base = reinterpret_cast<u8*>(r);
  // The pointers are set before the loop over the track blocks, because IntersectionOfBlock and
  // MapRoad_Section already read through them there.
  r->intersections = reinterpret_cast<MapRoadIntersection*>(base + l.intersections);
  r->tracks = base + l.tracks;
  r->sections = reinterpret_cast<MapRoadSection*>(base + l.sections);
  r->switches = reinterpret_cast<MapRoadSwitch*>(base + l.switches);
  r->points = reinterpret_cast<MapRoadPoint*>(base + l.points);
  r->foreignSections = reinterpret_cast<be_u32*>(base + l.foreignSections);
  r->foreignIntersections = reinterpret_cast<be_u32*>(base + l.foreignIntersections);
  r->gridIndex = reinterpret_cast<HashCompact*>(base + l.gridIndex);
  r->gridBuckets = base + l.gridBuckets;
  r->speedCodes = base + l.speedCodes;

  u8* tracks = base + l.tracks;
  for (u64 at = 0; at < (u32)r->trackBytes;) {
    MapRoadTrackBlock* b = reinterpret_cast<MapRoadTrackBlock*>(tracks + at);
    b->state = AiStopLightMgr::GetCurrentState(b->lightKey);
    const int cross = IntersectionOfBlock(r, at);
    const MapRoadIntersection* in = cross < 0 ? nullptr : r->intersections.get() + cross;
    const u32 cellPart = (u32)block->cellId & kAiMapCellMask;
    CheckWaits(block, b, in, cross);
    // Counts the usable tracks by their entry byte, side and lane together, against the same limit
    // that MapRoad_GetIntersectionAnimTrack puts on its choice.
    u32 perEntry[256] = {};
    bool reported = false;
    MapRoadCarTrack* t = FirstTrack(b);
    for (u32 k = 0; k < b->numTracks; ++k, t = NextTrack(t)) {
      AnimTrack* track = reinterpret_cast<AnimTrack*>(t + 1);
      char fault[128];
      const char* unusable = TrackFault(b, track, fault, sizeof fault);
      if (!unusable && in) unusable = TrackLaneFault(r, cellPart, in, t->entry, "comes in from", fault, sizeof fault);
      if (!unusable && in) unusable = TrackLaneFault(r, cellPart, in, t->exit, "goes out to", fault, sizeof fault);
      // A second copy of a track kept before it.
      u32 same = 0;
      // Compared only with earlier tracks that were kept, so the first of several equal tracks
      // stays. A copy left in would double that track's chance in the random choice.
      for (MapRoadCarTrack* o = FirstTrack(b); !unusable && same < k; ++same, o = NextTrack(o)) {
        if (!o->track || !SameTrack(o, t)) continue;
        std::snprintf(fault, sizeof fault, "repeats car track %u", same);
        unusable = fault;
      }
      if (unusable) {
        // Left without its pointer: never chosen.
        OSReport("MapRoad: %s: cell %08x, intersection %d: car track %u (entry %02x, exit %02x) %s, it is never "
                 "chosen\n",
                 ReportFile_Name(), (u32)block->cellId, cross, k, t->entry, t->exit, fault);
        // The track keeps its place in the block, so the numbers of the tracks after it do not
        // shift. The queries know it by the null pointer.
        t->track = nullptr;
        continue;
      }
      t->track = track;
      if (++perEntry[t->entry] > kRoadMaxTracksPerEntry && !reported) {
        OSReport("MapRoad: %s: cell %08x: more than %u car tracks enter by code %02x, the rest are never chosen\n",
                 ReportFile_Name(), (u32)block->cellId, kRoadMaxTracksPerEntry, t->entry);
        reported = true;
      }
    }
    // After the loop `t` stands just past the last track, which is where the next block begins.
    at = reinterpret_cast<u8*>(t) - tracks;
  }
  // Sections without a stored value keep the flags they were loaded with; only a later update that
  // asks for it opens them.
  MapRoad_ApplySwitches(block, lookup, false);
}

void MapRoad_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup, bool openMissing) {
  MapRoadData* r = RoadOfBlock(block);
  if (!r) return;
  MapRoadSwitch* sw = r->switches.get();
  for (u32 i = 0; i < r->numSwitches; ++i) {
    u32 value = 0;
    // A stored 0 closes the section and any other stored value opens it. With nothing stored,
    // `openMissing` decides between opening the section and leaving it alone.
    const bool stored = lookup && lookup(sw[i].id, &value);
    if (!stored && !openMissing) continue;
    MapRoadSection* s = MapRoad_Section(r, sw[i].section);
    if (!stored || value != 0)
      s->flags &= (u8)~kRoadSwitchedFlags;
    else
      s->flags |= kRoadSwitchedFlags;
  }
}

void MapRoad_SwitchSections(AiMapHeader* block, u32 id, bool on) {
  MapRoadData* r = RoadOfBlock(block);
  if (!r) return;
  MapRoadSwitch* sw = r->switches.get();
  for (u32 i = 0; i < r->numSwitches; ++i) {
    // An id may be listed for several sections, so the loop goes on after a match. Nothing is
    // stored here: the change lives in the flags of this block only.
    if ((u32)sw[i].id != id) continue;
    MapRoadSection* s = MapRoad_Section(r, sw[i].section);
    if (on)
      s->flags &= (u8)~kRoadSwitchedFlags;
    else
      s->flags |= kRoadSwitchedFlags;
  }
}

// ---- Records ---------------------------------------------------------------------------------

u32 MapRoad_NumSections(const MapRoadData* road) { return road ? NumSectionsOf(road) : 0; }

MapRoadSection* MapRoad_Section(const MapRoadData* road, u32 index) {
  // The test against the table size lets callers pass an index taken straight from an id, along
  // with a null map from a cell lookup that found nothing.
  if (!road || index >= NumSectionsOf(road)) return nullptr;
  return road->sections.get() + index;
}

MapRoadIntersection* MapRoad_Intersection(const MapRoadData* road, u32 index) {
  if (!road || index >= road->numIntersections) return nullptr;
  return road->intersections.get() + index;
}

// Does no test of its own: the offset was matched against the block starts when the map was
// checked, and `in` must come from this same map.
MapRoadTrackBlock* MapRoad_TrackBlock(const MapRoadData* road, const MapRoadIntersection* in) {
  return reinterpret_cast<MapRoadTrackBlock*>(road->tracks.get() + (u32)in->trackOffset);
}

V_t MapRoad_Point(const MapRoadData* road, u32 first, u32 i) { return ToV(road->points.get()[first + i]); }

u32 MapRoad_SpeedCode(const MapRoadData* road, const MapRoadSection* s, u32 segment) {
  // Two codes share a byte, the even segment in the high half: segment 5 is the low four bits of
  // the section's byte 2.
  const u8 byte = road->speedCodes.get()[(u32)s->speedCodes + segment / 2];
  return segment % 2 ? byte & 15u : byte >> 4;
}

// ---- Queries ---------------------------------------------------------------------------------

MapRoadBucket* MapRoad_GridBucket(const MapRoadData* road, u32 key) {
  if (!road || !road->gridIndexBytes) return nullptr;
  // An element of the index is the key followed, 4 bytes in, by the offset of the bucket from the
  // start of the bucket data.
  const void* e = HashCompact_Find(road->gridIndex.get(), key);
  if (!e) return nullptr;
  MapRoadBucket* bucket =
      reinterpret_cast<MapRoadBucket*>(road->gridBuckets.get() + be_load<u32>(static_cast<const u8*>(e) + 4));
  // The slots are written into the loaded data the first time a square is asked for, even though
  // the road map is passed as const.
  if (!bucket->resolved) {
    bucket->offsets = reinterpret_cast<be_u16*>(bucket + 1);
    bucket->data = reinterpret_cast<u8*>(bucket + 1) + 2 * ((u32)bucket->count + 1);
    bucket->resolved = 1;
  }
  return bucket;
}

// Computed from the bucket's own place, never from the slots.
const u8* MapRoad_BucketEntry(const MapRoadBucket* b, u32 i, u32* section, u32* numSegments) {
  // `i` must be below the bucket's count. With offsets 0, 6 and 10, entry 1 covers 4 bytes: the
  // section index and one pair, so 4 / 2 - 1 = 1 segment. The result points at the first pair,
  // whose second byte is the segment number.
  const u8* offsets = reinterpret_cast<const u8*>(b + 1);
  const u8* data = offsets + 2 * ((u32)b->count + 1);
  const u32 from = be_load<u16>(offsets + 2 * i), to = be_load<u16>(offsets + 2 * i + 2);
  *section = be_load<u16>(data + from);
  *numSegments = (to - from) / 2 - 1;
  return data + from + 2;
}

// Works on the ground only, in x and z, for a convex outline. Returns the first positive edge
// value, meaning outside, or else the value of the last usable edge. For the square (0,0), (4,0),
// (4,4), (0,4) the point (2,1) gives -8 and (2,-1) gives 4. The values grow with edge length and
// are no distances.
float Point_in_Poly(const V_t* p, const V_t* poly, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    const V_t& a = poly[i];
    const V_t& b = poly[(i + 1) % n];
    const float dx = b.x - a.x, dz = b.z - a.z;
    // An edge this short has no usable direction and is skipped, which lets an outline have two
    // corners in the same place. If no edge is left the result is 0, which the callers count as
    // inside.
    if (std::fabs(dx) < 0.1f && std::fabs(dz) < 0.1f) continue;
    s = (p->x - a.x) * dz - (p->z - a.z) * dx;
    if (s > 0.0f) return s;
  }
  return s;
}

MapRoadSection* MapRoad_FindSection(u32 id) { return SectionOfId(id, nullptr); }
MapRoadSection* MapRoad_FindSection(u32 id, MapRoadData** road) { return SectionOfId(id, road); }

MapRoadSection* MapRoad_FindSection(const V_t* p, u8* segment) {
  if (!p) return nullptr;
  const AiMapHeader* b = MapCellMgr::GetCell(p);
  const MapRoadData* r = RoadOfBlock(b);
  const MapRoadBucket* bucket = r ? BucketOf(b, r, p) : nullptr;
  if (!bucket) return nullptr;
  // The first segment that holds the point wins, in the order of the bucket. `*segment` stays
  // untouched when none does, and neighbouring cells are not searched.
  for (u32 i = 0; i < bucket->count; ++i) {
    u32 index, n;
    const u8* segments = MapRoad_BucketEntry(bucket, i, &index, &n);
    MapRoadSection* s = MapRoad_Section(r, index);
    for (u32 k = 0; s && k < n; ++k) {
      const u32 j = segments[2 * k + 1];
      if (OverSegment(p, r, s, j)) {
        if (segment) *segment = (u8)j;
        return s;
      }
    }
  }
  return nullptr;
}

// Looks for the segment with the lowest Point_in_Poly value below `best` and returns that value.
// When nothing is lower it returns `best` as it came and leaves the outputs alone, so the caller
// detects a hit by comparing. `numPoints` can shorten the scan but not extend it past the section.
float MapRoad_HelperPointInSection(const V_t* p, const MapRoadData* road, u32 index, u32 numPoints, float best,
                                   u8* segment, int* onCarriageway) {
  const MapRoadSection* s = MapRoad_Section(road, index);
  if (!s || !p) return best;
  if (numPoints > s->numPoints) numPoints = s->numPoints;
  for (u32 j = 0; j + 1 < numPoints; ++j) {
    V_t q[4];
    Quad(road, s, j, false, q);
    const float v = Point_in_Poly(p, q, 4);
    if (!(v < best)) continue;
    // Answered anew with every improvement, so the flag belongs to the segment reported with it:
    // the inner lines hold the carriageway, and a point between inner and outer line gives 0.
    if (onCarriageway) {
      Quad(road, s, j, true, q);
      *onCarriageway = Point_in_Poly(p, q, 4) <= 0.0f ? 1 : 0;
    }
    best = v;
    if (segment) *segment = (u8)j;
  }
  return best;
}

MapRoadSection* MapRoad_FindClosestSection(const V_t* p, MapRoadData** road, u8* segment, float maxDistance,
                                           int* onCarriageway) {
  if (!p) return nullptr;
  const AiMapHeader* b = MapCellMgr::GetCell(p);
  MapRoadData* r = RoadOfBlock(b);
  if (!r) return nullptr;
  // The bound is compared with Point_in_Poly values. With a `maxDistance` of 0 only a negative
  // value passes, so the point has to be inside an outline.
  float best = maxDistance * maxDistance;
  MapRoadSection* answer = nullptr;
  if (const MapRoadBucket* bucket = BucketOf(b, r, p)) {
    // Written as soon as the square has a bucket, before a section is found, so callers have to go
    // by the returned section and not by `*road`.
    if (road) *road = r;
    for (u32 i = 0; i < bucket->count; ++i) {
      u32 index, n;
      MapRoad_BucketEntry(bucket, i, &index, &n);
      MapRoadSection* s = MapRoad_Section(r, index);
      const float v = MapRoad_HelperPointInSection(p, r, index, s->numPoints, best, segment, onCarriageway);
      if (v < best) {
        answer = s;
        best = v;
      }
    }
    // A section of the point's own cell wins over the foreign ones, even if one of those would
    // give a lower value.
    if (answer) return answer;
  }
  u32 cell = 0x0FFFFFFF;
  MapRoadData* other = nullptr;
  for (u32 i = 0; i < r->numForeignSections; ++i) {
    const u32 id = r->foreignSections.get()[i];
    // The map is looked up only when the cell part changes, so a run of ids from one cell costs
    // one lookup. For a cell that has no map `other` is null and its sections are skipped.
    if ((id & kAiMapCellMask) != cell) {
      cell = id & kAiMapCellMask;
      other = MapCellMgr::GetCellRoad(id);
    }
    MapRoadSection* s = MapRoad_Section(other, id & kAiMapIndexMask);
    if (!s) continue;
    const float v =
        MapRoad_HelperPointInSection(p, other, id & kAiMapIndexMask, s->numPoints, best, segment, onCarriageway);
    if (v < best) {
      answer = s;
      best = v;
      // The map has to change together with the answer, since the section and segment mean
      // something only in their own cell's tables.
      if (road) *road = other;
    }
  }
  return answer;
}

bool MapRoad_CheckInSection(const V_t* p, const MapRoadData* road, const MapRoadSection* s, u32 segment) {
  return p && road && s && OverSegment(p, road, s, segment);
}

bool MapRoad_CheckInSection(const V_t* p, u32 section, u32 segment) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  // When the section is not found, `s` and `r` are both null and the other overload answers false.
  return MapRoad_CheckInSection(p, r, s, segment);
}

namespace {
bool HoldsPoint(const MapRoadData* r, const MapRoadIntersection* in, const V_t* p) {
  const MapRoadTrackBlock* b = MapRoad_TrackBlock(r, in);
  const u32 c = b->numCorners;
  // An intersection without corners holds nothing.
  if (c == 0) return false;
  // The outline is placed in the world anew on each call. The height is compared with the first
  // corner only: if that lies at 5.0, points strictly between 3.0 and 7.0 can be held.
  V_t outline[5];
  for (u32 i = 0; i < c; ++i) outline[i] = Transformed(in, b->corners[i]);
  return Point_in_Poly(p, outline, (int)c) <= 0.0f && std::fabs(outline[0].y - p->y) < 2.0f;
}
}  // namespace

MapRoadIntersection* MapRoad_FindIntersection(u32 id) {
  if (id == kAiMapNone) return nullptr;
  // The intersection bit is taken off before the cell is looked up. Unlike the section lookup,
  // this one does not ask for the bit, so an id without it is read as an intersection index too.
  return MapRoad_Intersection(MapCellMgr::GetCellRoad(id & ~kRoadIntersectionBit), id & kAiMapIndexMask);
}

// Goes through the intersections of the point's own cell in table order and takes the first whose
// outline holds the point.
MapRoadIntersection* MapRoad_FindIntersection(const V_t* p) {
  const MapRoadData* r = p ? MapCellMgr::GetCellRoad(p) : nullptr;
  for (u32 i = 0; r && i < r->numIntersections; ++i) {
    MapRoadIntersection* in = MapRoad_Intersection(r, i);
    if (HoldsPoint(r, in, p)) return in;
  }
  return nullptr;
}

bool MapRoad_OnCarriageway(const V_t* p) {
  if (MapRoad_FindIntersection(p)) return true;
  MapRoadData* road = nullptr;
  u8 segment = 0;
  int on = 0;
  // A distance of 0 admits only sections that have the point inside their outer lines, and `on`
  // then separates the carriageway from the sidewalks beside it.
  return MapRoad_FindClosestSection(p, &road, &segment, 0.0f, &on) && on;
}

bool MapRoad_CheckInIntersection(const V_t* p, u32 intersection) {
  if (!p || intersection == kAiMapNone) return false;
  const MapRoadData* r = MapCellMgr::GetCellRoad(intersection & ~kRoadIntersectionBit);
  const MapRoadIntersection* in = MapRoad_Intersection(r, intersection & kAiMapIndexMask);
  return in && HoldsPoint(r, in, p);
}

bool MapRoad_GetRandomSideWalkPos(V_t* out, const MapRoadData* road, u32 section, u32 segment, int side,
                                  float fraction) {
  const MapRoadSection* s = MapRoad_Section(road, section & kAiMapIndexMask);
  // `segment` serves as a point index here, so the last point of the section is allowed as well.
  if (!out || !s || segment >= s->numPoints) return false;
  const V_t a0 = MapRoad_Point(road, side == 2 ? s->outerPlus : s->outerMinus, segment);
  const V_t b0 = MapRoad_Point(road, side == 2 ? s->innerPlus : s->innerMinus, segment);
  V_t d = Sub(b0, a0);
  const float width = Length(d);
  // On a sidewalk of almost no width the difference is too short to normalise, and the position
  // stays practically on the outer line.
  if (LengthSq(d) > 0.00001f) V_Norm(&d);
  // How far in from the outer line the two ends lie: 1.0, and 1.5 short of the inner line. On
  // a sidewalk narrower than 2.0 those fall out of it (fraction 1 on the outer line, where a
  // walker's body reaches over whatever stands along it): the points keep kSidewalkRoom inside
  // both lines (or the middle of a sidewalk narrower than twice that).
  const float lo = std::min(kSidewalkRoom, 0.5f * width), hi = std::max(width - kSidewalkRoom, 0.5f * width);
  // `lo` is at most half the width and `hi` at least half, so they are in the order std::clamp
  // requires. Where the limits do not bite, a sidewalk 6.0 wide gives 1.0 and 4.5, and fraction
  // 0.5 puts the point 2.75 from the outer line.
  const float first = std::clamp(1.0f, lo, hi), last = std::clamp(width - 1.5f, lo, hi);
  // A negative fraction asks for a random place, drawn in steps of 0.0001 from 0 to 1 with both
  // ends possible.
  const float f = fraction >= 0.0f ? fraction : (float)(QornRand_Rand() % 10001) * 0.0001f;
  *out = Add(a0, Scale(d, first + f * (last - first)));
  out->y += 0.1f;
  return true;
}

bool MapRoad_GetRandomSideWalkPos(V_t* out, u32 section, u32 segment, int side, float fraction) {
  MapRoadData* r = nullptr;
  if (!SectionOfId(section, &r)) return false;
  return MapRoad_GetRandomSideWalkPos(out, r, section, segment, side, fraction);
}

bool MapRoad_GetSideWalkLine(V_t* dir, V_t* point, u32 section, u32 segment, int side) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  // Needs a point after the segment's first, so the last point is refused here. `dir` is not
  // normalised: its length is that of the inner line along the segment.
  if (!dir || !point || !s || segment + 1 >= s->numPoints) return false;
  const u32 line = side == 2 ? s->innerPlus : s->innerMinus;
  *point = MapRoad_Point(r, line, segment);
  *dir = Sub(MapRoad_Point(r, line, segment + 1), *point);
  return true;
}

bool MapRoad_GetForward(V_t* out, u32 section, u32 segment, int direction) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  if (!out || !s || segment >= s->numPoints) return false;
  // The stored vector points along the order of the section's points; direction 1 travels against
  // it.
  const V_t f = MapRoad_Point(r, s->forward, segment);
  *out = direction == 1 ? Scale(f, -1.0f) : f;
  return true;
}

bool MapRoad_GetUp(V_t* out, u32 section, u32 segment) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  // The order of the cross product matters, forward first and side second: swapping them would
  // turn the vector to the other side of the road.
  if (!out || !s || segment >= s->numPoints) return false;
  *out = Cross(MapRoad_Point(r, s->forward, segment), MapRoad_Point(r, s->side, segment));
  return true;
}

bool MapRoad_GetGndPlane(Plane* out, u32 section, u32 segment) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  if (!out || !s || segment >= s->numPoints) return false;
  out->normal = Cross(MapRoad_Point(r, s->forward, segment), MapRoad_Point(r, s->side, segment));
  // The offset is taken at the centre point and raised by 0.1: an upright unit normal at height
  // 3.0 gives 3.1.
  out->d = Dot(out->normal, MapRoad_Point(r, s->centre, segment)) + 0.1f;
  return true;
}

float MapRoad_GetDistanceInLane(u32 section, u32 segment, int lane, int direction, const V_t* p) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = SectionOfId(section, &r);
  if (!p || !s || segment >= s->numPoints) return 0.0f;
  if (lane > 4) lane = 4;
  if (lane < -4) lane = -4;
  // Lanes lie 2.0 apart along the side vector, so lane 2 runs 4.0 from the centre line and a
  // negative lane lies on the other side.
  const auto lanePoint = [&](u32 i) {
    return Add(MapRoad_Point(r, s->centre, i), Scale(MapRoad_Point(r, s->side, i), 2.0f * (float)lane));
  };
  float sum = 0.0f;
  V_t prev = lanePoint(0);
  for (u32 i = 1; i <= segment; ++i) {
    const V_t next = lanePoint(i);
    sum += Length(Sub(next, prev));
    prev = next;
  }
  // Adds the straight leg from the segment's first point to the position. It is not projected onto
  // the lane, so standing beside the lane lengthens the result a little.
  sum += Length(Sub(*p, prev));
  // Direction 1 counts from the far end, hence the lane's length less the distance so far. Lengths
  // are stored for the even lanes only, and an odd lane takes the mean of its neighbours: lane -3
  // averages entries 0 and 1, lanes -4 and -2.
  if (direction != 1) return sum;
  float length;
  if (lane % 2) {
    const int below = lane - 1, above = lane + 1;
    length = 0.5f * ((f32)s->laneLength[below / 2 + 2] + (f32)s->laneLength[above / 2 + 2]);
  } else {
    length = s->laneLength[lane / 2 + 2];
  }
  return length - sum;
}

int MapRoad_LaneChange(u32 from, u32 to, int lane, int flag) {
  const MapRoadSection* a = SectionOfId(from, nullptr);
  const MapRoadSection* b = SectionOfId(to, nullptr);
  if (!a || !b) return lane;
  const int l = EvenLane(lane);
  // If the lane and its neighbours have the same kinds on both sections, the layout carries on and
  // the car keeps its lane. The outermost lanes have a neighbour on one side only.
  bool same = KindAt(a, l) == KindAt(b, l);
  if (l != -4) same = same && KindAt(a, l - 2) == KindAt(b, l - 2);
  if (l != 4) same = same && KindAt(a, l + 2) == KindAt(b, l + 2);
  int chosen = l;
  if (!same) {
    const u32 wanted = flag ? 2 : 1;
    int candidates[2];
    int n = 0;
    // Going straight on is a candidate unless the kind there is 4. The neighbour at l + 2 is tried
    // first, and the one at l - 2 only if that fails, so there are at most two candidates.
    if (KindAt(b, l) != 4) candidates[n++] = l;
    if (l != 4 && KindAt(b, l + 2) == wanted)
      candidates[n++] = l + 2;
    else if (l != -4 && KindAt(b, l - 2) == wanted)
      candidates[n++] = l - 2;
    // No candidate: the incoming lane is kept.
    if (n > 0) chosen = candidates[QornRand_Rand() % n];
  }
  // Bit 15 lies just above the five lane kinds. When it is set the lane moves one towards the
  // centre: 4 becomes 3, -2 becomes -1 and 0 stays.
  if (((u32)b->laneKinds & 0x8000u) && chosen != 0) chosen += chosen > 0 ? -1 : 1;
  return chosen;
}

bool MapRoad_GetIntersectionTrackState(const MapRoadData* road, u32 intersection, u32 laneCode) {
  MapRoadIntersection* in = nullptr;
  const MapRoadTrackBlock* b = BlockOfId(road, intersection, &in);
  if (!b) return false;
  // The code has the entry side in its high four bits and the exit side in the low four, as
  // MapRoad_GetIntersectionAnimTrack hands it out: 0x13 asks for bit 8.
  return LaneOpen(in, b, 5 * ((laneCode >> 4) & 15) + (laneCode & 15));
}

// Picks at random a track that enters from the given section and lane and leads to an open exit,
// and returns the time from its first to its last key. 0 means no track was found, and the outputs
// are then left as they were.
float MapRoad_GetIntersectionAnimTrack(const MapRoadData* road, u32 intersection, u32 from, int lane,
                                       u32* trackNumber, int* exitLane, u32* exitSection, u32* laneCode) {
  MapRoadIntersection* in = nullptr;
  MapRoadTrackBlock* b = BlockOfId(road, intersection, &in);
  if (!b) return 0.0f;
  const int e = SideOf(in, from);
  if (e < 0) return 0.0f;
  int l = EvenLane(lane);
  if (StartsAt(from, in)) l = -l;
  // Turns the lane into the number used in track codes: 4 is 0, 0 is 2 and -4 is 4. From side 1,
  // lane 2 gives number 1 and entry 0x11; if the section starts at this intersection the lane is
  // mirrored to -2, giving number 3 and entry 0x31.
  const u32 number = (u32)std::abs(l / 2 - 2);
  const u8 entry = (u8)(e | number << 4);
  MapRoadCarTrack* kept[kRoadMaxTracksPerEntry];
  u32 keptNumber[kRoadMaxTracksPerEntry];
  u32 n = 0, matching = 0;
  MapRoadCarTrack* t = FirstTrack(b);
  for (u32 k = 0; k < b->numTracks; ++k, t = NextTrack(t)) {
    // A track the resolution found unusable has no pointer and is never chosen.
    if (t->entry != entry || !t->track || ++matching > kRoadMaxTracksPerEntry) continue;
    const u32 side = t->exit & 15u;
    const u32 exit = side < 5 ? (u32)in->exits[side] : kAiMapNone;
    if (exit == kAiMapNone || (FlagsOf(road, exit) & kRoadClosedToTraffic)) continue;
    kept[n] = t;
    keptNumber[n++] = k;
  }
  if (n == 0) return 0.0f;
  const u32 pick = (u32)QornRand_Rand() % n;
  const MapRoadCarTrack* chosen = kept[pick];
  const u32 side = chosen->exit & 15u;
  const u32 exit = in->exits[side];
  // The reverse of the entry calculation: exit code 0x32 means lane -2 at side 2, mirrored to 2 if
  // that section starts here.
  int outLane = (2 - (int)(chosen->exit >> 4)) * 2;
  if (StartsAt(exit, in)) outLane = -outLane;
  // This is the track's place in the block, unusable ones included, because
  // MapRoad_ResolveIntersectionAnimTrack counts the same way.
  if (trackNumber) *trackNumber = keptNumber[pick];
  if (exitSection) *exitSection = exit;
  if (laneCode) *laneCode = (u32)e << 4 | side;
  if (exitLane) *exitLane = outLane;
  const AnimTrack* track = reinterpret_cast<const AnimTrack*>(chosen + 1);
  const u32 keys = AnimTrack_NumKeys(track);
  if (keys == 0) return 0.0f;
  return AnimTrack_KeyTime(track, keys - 1) - AnimTrack_KeyTime(track, 0);
}

bool MapRoad_ResolveIntersectionAnimTrack(const MapRoadData* road, u32 intersection, AnimTrack** out, u32 number) {
  MapRoadIntersection* in = nullptr;
  MapRoadTrackBlock* b = BlockOfId(road, intersection, &in);
  if (!b || !out || number >= b->numTracks) return false;
  MapRoadCarTrack* t = FirstTrack(b);
  for (u32 k = 0; k < number; ++k) t = NextTrack(t);
  if (!t->track) return false;
  *out = t->track.get();
  return true;
}

// Chooses a pedestrian's next step at an intersection. A code of 255 means he arrives from
// `section`; otherwise its low four bits are the waiting point he stands at and its high four the
// one he came from. Returns 1 with the next waiting point and a new code, or 0: then either the
// code is 255 and the outputs name the section to leave by, or there was no option and nothing was
// written.
int MapRoad_GetIntersectionPedOption(const MapRoadData* road, u32 intersection, u32 section, int side, V_t* point,
                                     int* outSide, u32* outSection, u8* code) {
  MapRoadIntersection* in = nullptr;
  const MapRoadTrackBlock* b = BlockOfId(road, intersection, &in);
  if (!b || !code || b->numCorners == 0) return 0;
  const Corners cs{b, b->numCorners};
  const u32 c = cs.c;
  const bool arriving = *code == 255;
  u32 k, s;
  int adjusted = side;
  if (arriving) {
    const int e = SideOf(in, section);
    // A section that is no exit of the intersection gives no option.
    if (e < 0 || (u32)e >= c) return 0;
    // Sides are signed along the section's own direction, so a section that starts here is
    // mirrored. After that a positive side stands for corner e + 1 and any other for corner e.
    if (StartsAt(section, in)) adjusted = -adjusted;
    s = adjusted > 0 ? ((u32)e + 1) % c : (u32)e;
    k = cs.Adjacent(s, (u32)e);
  } else {
    // Code 0x35 is a walker at point 5, which belongs to corner 2, who came from point 3.
    k = *code & 15u;
    s = k >> 1;
    if (s >= c) return 0;
  }
  // This keeps the walker from going straight back. On arrival it is 15, which is no waiting point
  // and rules nothing out.
  const u32 previous = *code >> 4;
  // Changing to the other point of the same corner crosses no road, so the light is asked only
  // when the corner changes.
  const auto keep = [&](u32 candidate, u32 light) {
    return cs.Exists(candidate) && candidate != previous && (candidate >> 1 == s || LaneOpen(in, b, light));
  };
  u32 crossings[2];
  u32 numCrossings = 0;
  {
    u32 cand;
    // Towards the next corner: a walker not yet at the point facing it first moves there on his
    // own corner. Otherwise he crosses to the point of corner n that faces back, which is 2n + 1
    // if its facing bit is set and it has two points, else 2n.
    if (cs.Crossing(s) && k != cs.NextFacing(s)) {
      cand = cs.NextFacing(s);
    } else {
      const u32 n = (s + 1) % c;
      cand = cs.Crossing(n) && (b->facing >> n & 1u) ? 2 * n + 1 : 2 * n;
    }
    // Road s lies between corners s and s + 1, and bit 6s is 5s + s, the lane from side s back to
    // side s. The walk in the other direction below crosses the road of the corner before, so its
    // bit comes from the candidate's corner.
    if (keep(cand, 6 * s)) crossings[numCrossings++] = cand;
  }
  {
    u32 cand;
    if (cs.Crossing(s) && k != cs.PrevFacing(s)) {
      cand = cs.PrevFacing(s);
    } else {
      const u32 p = cs.Before(s);
      cand = cs.Crossing(p) && !(b->facing >> p & 1u) ? 2 * p + 1 : 2 * p;
    }
    if (keep(cand, 6 * (cand >> 1))) crossings[numCrossings++] = cand;
  }
  u32 crossing = 0;
  int options = 0;
  if (numCrossings > 0) {
    crossing = crossings[QornRand_Rand() % numCrossings];
    // Waiting points together weigh as two options, whether one or two were found. With one
    // section to leave by there are three options, and the walker goes on to a waiting point for
    // two of them.
    options = 2;
  }
  struct Leave {
    u32 section;
    int side;
  } leaves[2];
  int numLeaves = 0;
  const auto usable = [&](u32 exit) {
    return exit != kAiMapNone && !(FlagsOf(road, exit) & kRoadNoPedestrians);
  };
  if (!arriving) {
    const u32 p = cs.Before(s);
    const u32 exitS = in->exits[s], exitP = in->exits[p];
    // A corner touches road s and the road before it. With two waiting points the walker can leave
    // only by the road his present point stands beside. The side is the one that leads back to
    // this same corner in the arrival calculation above.
    if ((!cs.Crossing(s) || k == cs.NextFacing(s)) && usable(exitS))
      leaves[numLeaves++] = {exitS, StartsAt(exitS, in) ? 2 : -2};
    if ((!cs.Crossing(s) || k == cs.PrevFacing(s)) && usable(exitP))
      leaves[numLeaves++] = {exitP, StartsAt(exitP, in) ? -2 : 2};
  } else if (!cs.Crossing(s)) {
    // On arrival at a corner without a second point the walker may turn round the corner at once,
    // into the other road that meets there: exit s from corner e + 1, or the exit before from
    // corner e.
    const u32 q = adjusted > 0 ? s : cs.Before(s);
    const u32 exitQ = in->exits[q];
    if (exitQ != kAiMapNone) leaves[numLeaves++] = {exitQ, StartsAt(exitQ, in) ? adjusted : -adjusted};
  }
  options += numLeaves;
  if (options == 0) return 0;
  const int pick = QornRand_Rand() % options;
  // Picks 0 and 1 belong to the waiting points whenever there are any; without them the picks
  // index `leaves` directly, hence the shift further down. From point 5 to point 7 the new code is
  // 0x57.
  if (pick < 2 && numCrossings > 0) {
    if (point) *point = Transformed(in, b->waits[crossing]);
    if (outSection) *outSection = section;
    if (outSide) *outSide = side;
    *code = (u8)(k << 4 | crossing);
    return 1;
  }
  const Leave& leave = leaves[pick - (numCrossings > 0 ? 2 : 0)];
  *code = 255;
  if (outSection) *outSection = leave.section;
  if (outSide) *outSide = leave.side;
  return 0;
}

bool MapRoad_GetIntersectionPedEntryPoint(const MapRoadData* road, const V_t* p, u32 intersection, u32* section,
                                          int side, V_t* point) {
  MapRoadIntersection* in = nullptr;
  const MapRoadTrackBlock* b = BlockOfId(road, intersection, &in);
  if (!b || !section || !point || b->numCorners == 0) return false;
  const Corners cs{b, b->numCorners};
  // Without a section, every waiting point is tried and the nearest wins, together with an exit
  // that meets its corner: the corner's own, or else the one before. `best` is a squared distance,
  // so points 1000.0 or more away are not considered.
  if (*section == kAiMapNone) {
    if (!p) return false;
    float best = 1000000.0f;
    u32 found = kAiMapNone;
    V_t at{};
    for (u32 s = 0; s < cs.c; ++s) {
      u32 exit = in->exits[s];
      if (exit == kAiMapNone) exit = in->exits[cs.Before(s)];
      if (exit == kAiMapNone) continue;
      for (u32 k = 2 * s; k <= 2 * s + 1; ++k) {
        if (!cs.Exists(k)) continue;
        const V_t w = Transformed(in, b->waits[k]);
        const float d = LengthSq(Sub(w, *p));
        if (d < best) {
          best = d;
          found = exit;
          at = w;
        }
      }
    }
    if (found == kAiMapNone) return false;
    *section = found;
    *point = at;
    return true;
  }
  const int e = SideOf(in, *section);
  if (e < 0 || (u32)e >= cs.c) return false;
  // The same choice of corner and point as for an arriving walker in
  // MapRoad_GetIntersectionPedOption, so a walker sent here starts from the point that function
  // assumes. If that point is missing the answer is false and no other is tried.
  const int adjusted = StartsAt(*section, in) ? -side : side;
  const u32 s = adjusted > 0 ? ((u32)e + 1) % cs.c : (u32)e;
  const u32 k = cs.Adjacent(s, (u32)e);
  if (!cs.Exists(k)) return false;
  *point = Transformed(in, b->waits[k]);
  return true;
}
