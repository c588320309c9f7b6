/*
 * Reads the tagged entries that follow a rom instance header. Walk steps through the area by each
 * entry's length; Payload finds the first entry with a tag, and several accessors add the size
 * test their payload needs before handing out a pointer or a name. RomInstance_Check confirms that
 * the entries fill the area exactly, and RomInstance_SetEntryPointers stores the track, path and
 * data payloads in the instance. RomHalo_FadeOn stands apart and moves a halo's alpha by one step.
 */
#include "resources/rominstance.h"

#include "platform/os/os.h"

namespace {

inline u8* AreaStart(const RomInstance* ri) { return const_cast<u8*>(reinterpret_cast<const u8*>(ri + 1)); }

// Walks the entries; stops at the first that is shorter than its header or runs past
// the area. fn returns true to stop.
template <class Fn>
RomEntry* Walk(const RomInstance* ri, Fn fn) {
  u8* p = AreaStart(ri);
  const u64 areaBytes = 4 * (u64)(u32)ri->entryWords;
  u64 left = areaBytes;
  while (left >= sizeof(RomEntry)) {
    RomEntry* e = reinterpret_cast<RomEntry*>(p);
    const u32 words = e->length;
    // A length counts words and includes the two of the header, so a smaller one is malformed, and
    // a zero would keep the walk on the same entry forever. The product is 64-bit: 0x40000000
    // words would come out as 0 bytes in 32.
    if (words < 2 || 4 * (u64)words > left) return nullptr;
    if (fn(e)) return e;
    p += 4 * (u64)words;
    left -= 4 * (u64)words;
  }
  return nullptr;
}

// The first entry with the tag and its payload size in words, or null.
be_u32* Payload(const RomInstance* ri, u32 tag, u32* words) {
  RomEntry* e = Walk(ri, [tag](RomEntry* x) { return x->tag == tag; });
  // The size is left unset here, so callers test the pointer before they look at it.
  if (!e) return nullptr;
  *words = e->length - 2;
  return reinterpret_cast<be_u32*>(e + 1);
}

// A payload that is a count followed by that many words; null when it does not hold them.
be_u32* CountedList(const RomInstance* ri, u32 tag) {
  u32 words;
  be_u32* p = Payload(ri, tag, &words);
  // A count of 3 needs four payload words; the sum is 64-bit so that a count of 0xFFFFFFFF cannot
  // wrap to 0.
  if (!p || words < 1 || (u64)(u32)p[0] + 1 > words) return nullptr;
  return p;
}

}  // namespace

const char* RomInstance_Check(const RomInstance* ri, u32 size) {
  if (size < sizeof(RomInstance)) return "rom instance cut short";
  const u64 areaBytes = 4 * (u64)(u32)ri->entryWords;
  if (sizeof(RomInstance) + areaBytes > size) return "entry area outside the record";
  u64 covered = 0;
  Walk(ri, [&covered](RomEntry* e) {
    covered += 4 * (u64)(u32)e->length;
    return false;
  });
  // Walk stops early without saying so, and the sum shows it: in an area of 10 words, entries of 4
  // and 3 followed by one claiming 9 cover 28 of 40 bytes.
  if (covered != areaBytes) return "malformed tagged entry";
  return nullptr;
}

void* RomInstance_FindStreamEntry(const RomInstance* ri, u32 tag) {
  u32 words;
  return Payload(ri, tag, &words);
}

void* RomInstance_FindStreamEntry(const RomInstance* ri, u32 tag, u32* bytes) {
  u32 words = 0;
  void* p = Payload(ri, tag, &words);
  *bytes = p ? 4 * words : 0;
  return p;
}

// The second word is the step in words; nothing limits it here, so the caller must know where the
// area ends.
be_u32* SkipStreamEntry(be_u32* entry) { return entry + (u32)entry[1]; }

const char* (*RomInstance_pCheckTrack)(const void* track, u32 bytes) = nullptr;

namespace {

// The payload of the track entry, or null (with a console line) when it fails the check.
void* CheckedTrack(const RomInstance* ri, u32 tag) {
  u32 bytes = 0;
  void* p = RomInstance_FindStreamEntry(ri, tag, &bytes);
  if (!p || !RomInstance_pCheckTrack) return p;
  if (const char* why = RomInstance_pCheckTrack(p, bytes)) {
    OSReport("RomInstance - %08x: track entry %u is bad (%s), left out\n", (unsigned)(u32)ri->name, (unsigned)tag,
             why);
    return nullptr;
  }
  return p;
}

}  // namespace

void RomInstance_SetEntryPointers(RomInstance* ri) {
  for (u32 i = 0; i < 3; ++i) ri->tracks[i] = static_cast<AnimTrack*>(CheckedTrack(ri, kRomEntryTrack0 + i));
  ri->path = CheckedTrack(ri, kRomEntryPath);
  ri->data = RomInstance_FindStreamEntry(ri, kRomEntryData);
}

void* RomInstance_Camera(const RomInstance* ri) { return RomInstance_FindStreamEntry(ri, kRomEntryCamera); }
void* RomInstance_Light(const RomInstance* ri) { return RomInstance_FindStreamEntry(ri, kRomEntryLight); }
be_u32* RomInstance_Children(const RomInstance* ri) { return CountedList(ri, kRomEntryChildren); }
be_u32* RomInstance_LightMeshes(const RomInstance* ri) { return CountedList(ri, kRomEntryLightMeshes); }
be_u32* RomInstance_ReflectionMeshes(const RomInstance* ri) { return CountedList(ri, kRomEntryReflectionMeshes); }

be_u32* RomInstance_CellInfo(const RomInstance* ri) {
  u32 words;
  be_u32* p = Payload(ri, kRomEntryCellInfo, &words);
  return p && words >= 2 ? p : nullptr;
}

u32 RomInstance_MeshName(const RomInstance* ri) {
  u32 words;
  be_u32* p = Payload(ri, kRomEntryMesh, &words);
  // The name is the second payload word, so two are needed; 0 stands for no name.
  return p && words >= 2 ? (u32)p[1] : 0;
}

u32 RomInstance_IcsName(const RomInstance* ri) {
  u32 words;
  be_u32* p = Payload(ri, kRomEntryCollision, &words);
  return p && words >= 2 ? (u32)p[1] : 0;
}

void* RomInstance_Components(const RomInstance* ri) {
  u32 words;
  be_u32* p = Payload(ri, kRomEntryComponents, &words);
  return p && words > 0 ? p : nullptr;
}

void RomInstance_ForEachEntry(const RomInstance* ri, RomEntryFn fn, void* user) {
  Walk(ri, [fn, user](RomEntry* e) {
    fn(e, user);
    return false;
  });
}

void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 time, f32 dt) {
  const bool rising = to > from;
  f32 v = halo->alpha;
  const bool reached = rising ? v >= to : v <= to;
  // A fade of no duration is finished at once.
  if (from == to || reached || time == 0.0f) {
    halo->alpha = to;
    return;
  }
  // Going from 0 to 1 over 2 with dt 0.5, each call adds 0.25, so 0.9 would reach 1.15 and is cut
  // to 1. A falling fade has a negative step and is stopped at its lower end.
  v += dt * (to - from) / time;
  if (rising ? v > to : v < to) v = to;
  halo->alpha = v;
}
