/*
 * Checks the record of a world-grid cell when it arrives from the stream and turns its stored
 * offsets into addresses. The stream entry's Resolve first runs the bounds check, which needs the
 * fields still as offsets, then relocates them. A record that fails is marked missing, so the
 * accessor keeps returning null for it. View offsets are left as they are and are turned into
 * pointers at each lookup.
 */
#include "resources/cellstr.h"

#include "platform/os/os.h"
#include "resources/streammgr.h"

namespace {

// The sum is taken in 64 bits so that a huge offset cannot wrap: 0xFFFFFFFC + 8 gives 0x100000004,
// which is past any u32 size.
bool Inside(u32 offset, u64 bytes, u32 size) { return (u64)offset + bytes <= size; }

}  // namespace

const char* CityGridCell_Check(const CityGridCell* c, u32 size) {
  if (size < kCityGridCellFixedSize) return "cell record cut short";
  if (c->numViews > kCellMaxViews) return "more than 8 views";
  if (!Inside(kCityGridCellFixedSize, 4u * c->numViews, size)) return "views cut short";
  if (c->numPhysicalNeighbours > c->numNeighbours) return "more physical neighbours than neighbours";
  if (!Inside(c->planes.addr(), 16u * c->numPlanes, size)) return "planes outside the record";
  if (!Inside(c->neighbours.addr(), 4u * c->numNeighbours, size)) return "neighbours outside the record";
  for (u32 k = 0; k < kCellNumLists; ++k) {
    if (c->loadRanges[k].diffCount > c->loadRanges[k].end) return "load list diff past its end";
    if (!Inside(c->loadLists[k].addr(), 4u * c->loadRanges[k].end, size)) return "load list outside the record";
    if (!Inside(c->releaseLists[k].addr(), 4u * c->releaseCounts[k], size)) return "release list outside the record";
  }
  if (!Inside(c->extras.addr(), 2u * c->numExtras, size)) return "extra objects outside the record";
  const u8* base = reinterpret_cast<const u8*>(c);
  for (u32 v = 0; v < c->numViews; ++v) {
    const u32 at = c->views[v];
    // The two count bytes must lie inside the record before they are read. A view at 200 with 3
    // instances then needs 2 + 6 bytes, up to 208.
    if (!Inside(at, 2, size)) return "view outside the record";
    const u32 count = be_load<u16>(base + at);
    if (!Inside(at + 2, 2u * count, size)) return "view outside the record";
  }
  return nullptr;
}

const CityGridCellView* CityGridCell_View(const CityGridCell* c, u32 v) {
  if (v >= c->numViews) return nullptr;
  return reinterpret_cast<const CityGridCellView*>(reinterpret_cast<const u8*>(c) + c->views[v]);
}

CellStr::CellStr(unsigned crc, int physical, int cityData)
    : StreamDataEntry(crc, kStreamCell, cityData, 1), mPhysical((u32)physical) {}

CellStr* CellStr::Create(unsigned crc, int physical, int cityData) {
  if (StreamDataEntry* found = Share(crc, kStreamCell, cityData)) {
    CellStr* c = static_cast<CellStr*>(found);
    // The entry is shared, so this changes the physical state for its other holders too.
    if (!cityData) c->mPhysical = (u32)physical;
    return c;
  }
  return static_cast<CellStr*>(Keep(new CellStr(crc, physical, cityData)));
}

void CellStr::Resolve(int reloaded) {
  // A record refused earlier has lost kReady, so a read-back leaves it alone.
  if (reloaded && !Is(kReady)) return;
  ::CityGridCell* c = static_cast<::CityGridCell*>(mpData);
  if (!c) return;
  if (const char* why = CityGridCell_Check(c, mSize)) {
    OSReport("CellStr: cell %08x is bad (%s), treated as missing\n", mCrc, why);
    ClearFlags(kResolved | kReady);
    SetFlags(kMissing);
    return;
  }
  u8* base = reinterpret_cast<u8*>(c);
  // Adds the base to the stored offset in place, so it may run just once on each freshly read
  // copy.
  const auto relocate = [base](auto& field) { field = reinterpret_cast<decltype(field.get())>(base + field.addr()); };
  relocate(c->planes);
  relocate(c->neighbours);
  for (u32 k = 0; k < kCellNumLists; ++k) {
    relocate(c->loadLists[k]);
    relocate(c->releaseLists[k]);
  }
  relocate(c->extras);
  SetFlags(kResolved | kReady);
}
