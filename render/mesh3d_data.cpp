/*
 * Turns a loaded mesh data block into one usable in place, and runs its texture animations.
 * Mesh3dData_Resolve computes where the parts lie, checks them against the block size, converts
 * the vertex arrays and indices to host order, and only then sets the addresses. A non-null
 * positions address is what marks a block as resolved. Animation works in two steps:
 * Mesh3dData_Update adds time to the group clocks and raises a flag, and Mesh3dData_TexAnimUpdate
 * later turns that time into texture names and clears the flag.
 */
#include "render/mesh3d_data.h"

#include <cmath>
#include <cstring>

#include "platform/os/os.h"

namespace {

// Where the parts of a block lie, as offsets from its start.
struct Layout {
  u64 positions, normals, texCoords;  // 0: absent (positions never are)
  u64 groups, indices, end;           // end: past the last index
  u64 table;                          // animation table (when present)
  u64 tableEntries;                   // entries that fit between the table and the block's end
};

Layout LayoutOf(const Mesh3dData* d, u32 size) {
  const u64 v = d->numVerts;
  // Padding runs to the next multiple of 32 and adds a full 32 bytes when the size already is one:
  // 3 vertices take 36 bytes and pad to 64, while 8 take 96 and pad to 128. The offsets of every
  // later part depend on this.
  const u64 p12 = v * 12 + (32 - v * 12 % 32), p8 = v * 8 + (32 - v * 8 % 32);
  Layout l{};
  l.positions = sizeof(Mesh3dData);
  u64 next = l.positions + p12;
  switch (d->flags & kMesh3dDataArrays) {
    case 3:
      l.normals = next;
      next += p12;
      break;
    case 9:
      l.texCoords = next;
      next += p8;
      break;
    case 11:
      l.normals = next;
      l.texCoords = next + p12;
      next += p12 + p8;
      break;
    default:
      break;
  }
  l.groups = next;
  l.indices = l.groups + (u64)d->numGroups * sizeof(Mesh3dGroup);
  l.end = l.indices + 2 * (u64)d->numIndices;
  // Indices are 2 bytes each, so their end may be off a 4-byte boundary: an end of 102 puts the
  // table at 104.
  l.table = (l.end + 3) & ~3ull;
  // The comparison keeps the unsigned subtraction from wrapping when the table would start past
  // the block.
  l.tableEntries = l.table < size ? (size - l.table) / sizeof(Mesh3dTexAnim) : 0;
  return l;
}

bool NeedsNormals(u32 flags) { return (flags & kMesh3dDataKind) >= kMesh3dKindLit; }

u16 IndexAt(const u8* p, bool host) {
  u16 v;
  std::memcpy(&v, p, 2);
  return host ? v : __builtin_bswap16(v);
}

// Null when the block can be used; otherwise why not.
const char* Check(const Mesh3dData* d, u32 size, const Layout& l) {
  if (d->numVerts > 0x10000) return "more vertices than 16-bit indices reach";
  // Must come before the loops below, which read groups and indices at these offsets.
  if (l.end > size) return "arrays, groups or indices past the end of the block";
  if (NeedsNormals(d->flags) && !l.normals) return "a lit vertex kind without normals";
  const u8* base = reinterpret_cast<const u8*>(d);
  const Mesh3dGroup* groups = reinterpret_cast<const Mesh3dGroup*>(base + l.groups);
  u64 animEntries = 0;
  for (u32 i = 0; i < d->numGroups; ++i) {
    const Mesh3dGroup& g = groups[i];
    // With 100 indices, a group starting at 90 with 12 of them would end at 102 and is refused.
    if ((u32)g.firstIndex + g.numIndices > d->numIndices) return "a group's indices past the index count";
    animEntries += g.animCount;
    if (d->hasTexAnim && (u64)g.animFirst + g.animCount > l.tableEntries)
      return "a group's animation entries past the end of the block";
  }
  // The sum is checked besides each group's range because Mesh3dData_GetTexAnimIDs reads that many
  // entries from the start of the table.
  if (d->hasTexAnim && animEntries > l.tableEntries) return "animation table past the end of the block";
  // A block resolved before already has swapped indices, so they must be read without another
  // swap.
  const bool host = d->hostOrder == kMesh3dDataHostOrder;
  const u8* indices = base + l.indices;
  for (u32 i = 0; i < d->numIndices; ++i)
    if (IndexAt(indices + 2 * i, host) >= d->numVerts) return "an index past the vertex count";
  return nullptr;
}

// Turns `count` big-endian values of type T at p into host order.
template <class T>
void ToHost(u8* p, u64 count) {
  // Floats are passed through here as u32, so their bits are swapped without ever being handled as
  // floating-point values.
  for (u64 i = 0; i < count; ++i, p += sizeof(T)) {
    const T v = be_load<T>(p);
    std::memcpy(p, &v, sizeof v);
  }
}

Mesh3dGroup* GroupOf(Mesh3dData* data, int group) {
  Mesh3dGroup* g = data->groups;
  if (!g || group < 0 || group >= (int)data->numGroups) return nullptr;
  return g + group;
}

bool GoodDuration(f32 d) { return d > 0.0f && std::isfinite(d); }

void AdvanceGroup(Mesh3dGroup& g, const Mesh3dTexAnim* entries) {
  const u32 count = g.animCount;
  f32 total = 0.0f;
  for (u32 i = 0; i < count; ++i)
    if (GoodDuration(entries[i].duration)) total += entries[i].duration;
  f32 clock = g.animClock;
  if (!std::isfinite(clock)) clock = 0.0f;
  // Without a positive total no entry would use up time and the walk below would not end. The
  // group keeps its texture.
  if (!(total > 0.0f) || !std::isfinite(total)) {
    g.animClock = clock;
    return;
  }
  // Whole cycles past the first change nothing: they are dropped, so the walk below stays short.
  if (clock >= 2.0f * total) clock = total + std::fmod(clock - total, total);
  u32 current = g.animCurrent < count ? g.animCurrent : 0;
  // With durations 0.5 and 0.25, a clock of 0.6 at entry 0 leaves 0.1 and moves to entry 1, where
  // 0.1 < 0.25 ends the walk. Entries with a bad duration take no time but still apply their
  // texture name; a name of 0 keeps the previous texture.
  for (;;) {
    const f32 d = entries[current].duration;
    if (GoodDuration(d)) {
      if (clock < d) break;
      clock -= d;
    }
    current = current + 1 < count ? current + 1 : 0;
    if (const u32 name = entries[current].texName) g.texName = name;
  }
  g.animCurrent = (u8)current;
  g.animClock = clock;
}

}  // namespace

bool Mesh3dData_Resolve(Mesh3dData* data, u32 size) {
  if (size < sizeof(Mesh3dData)) {
    OSReport("Mesh3dData_Resolve: block %08x of %u bytes is shorter than its header; not used\n", toGuest(data), size);
    return false;
  }
  // Cleared before the checks, so a block that fails them counts as unresolved even if an earlier
  // call had succeeded.
  data->positions = nullptr;
  data->normals = nullptr;
  data->texCoords = nullptr;
  data->indices = nullptr;
  data->groups = nullptr;
  data->texAnim = nullptr;
  const Layout l = LayoutOf(data, size);
  const char* why = (uintptr_t)data % 4 ? "not on a 4-byte boundary" : Check(data, size, l);
  if (why) {
    OSReport("Mesh3dData_Resolve: block %08x is bad (%s); not used\n", toGuest(data), why);
    return false;
  }
  u8* base = reinterpret_cast<u8*>(data);
  const u64 v = data->numVerts;
  // The mark makes a repeated call harmless: a second swap would turn the values back to
  // big-endian.
  if (data->hostOrder != kMesh3dDataHostOrder) {
    ToHost<u32>(base + l.positions, v * 3);
    if (l.normals) ToHost<u32>(base + l.normals, v * 3);
    if (l.texCoords) ToHost<u32>(base + l.texCoords, v * 2);
    ToHost<u16>(base + l.indices, data->numIndices);
    data->hostOrder = kMesh3dDataHostOrder;
  }
  data->positions = reinterpret_cast<f32*>(base + l.positions);
  if (l.normals) data->normals = reinterpret_cast<f32*>(base + l.normals);
  if (l.texCoords) data->texCoords = reinterpret_cast<f32*>(base + l.texCoords);
  data->groups = reinterpret_cast<Mesh3dGroup*>(base + l.groups);
  data->indices = reinterpret_cast<u16*>(base + l.indices);
  if (data->hasTexAnim) data->texAnim = reinterpret_cast<Mesh3dTexAnim*>(base + l.table);
  return true;
}

bool Mesh3dData_IsResolved(const Mesh3dData* data) { return data && data->positions.addr() != 0; }

int Mesh3dData_GetTexNames(Mesh3dData* data, int max, u32* out) {
  Mesh3dGroup* g = data->groups;
  if (!g) return 0;
  int n = 0;
  for (; n < max && n < (int)data->numGroups; ++n) out[n] = g[n].texName;
  return n;
}

int Mesh3dData_GetTexAnimIDs(Mesh3dData* data, u32* out, int max) {
  Mesh3dGroup* g = data->groups;
  Mesh3dTexAnim* table = data->texAnim;
  if (!g || !table) return 0;
  int n = 0;
  for (u32 i = 0; i < data->numGroups; ++i) n += g[i].animCount;
  for (int i = 0; i < n && i < max; ++i) out[i] = table[i].texName;
  // Returns the total, not the number written: with 6 entries and max 4, four names are stored and
  // 6 comes back.
  return n;
}

void Mesh3dData_SetTex(Mesh3dData* data, int group, u32 name) {
  if (Mesh3dGroup* g = GroupOf(data, group)) g->texName = name;
}

void Mesh3dData_SetTexID(Mesh3dData* data, u32 name, int group) {
  if (group != -1) {
    Mesh3dData_SetTex(data, group, name);
    return;
  }
  for (int i = 0; i < (int)data->numGroups; ++i) Mesh3dData_SetTex(data, i, name);
}

void Mesh3dData_Update(Mesh3dData* data, f32 dt) {
  // Only time is added here, so several updates between two draws add up and are walked once.
  if (dt == 0.0f || !data->texAnim.addr()) return;
  if (Mesh3dGroup* g = data->groups)
    for (u32 i = 0; i < data->numGroups; ++i)
      if (g[i].animCount) g[i].animClock += dt;
  data->flags |= kMesh3dDataTexAnimAdvanced;
}

void Mesh3dData_TexAnimUpdate(Mesh3dData* data) {
  Mesh3dTexAnim* table = data->texAnim;
  Mesh3dGroup* g = data->groups;
  if (!(data->flags & kMesh3dDataTexAnimAdvanced) || !table || !g) return;
  for (u32 i = 0; i < data->numGroups; ++i)
    if (g[i].animCount) AdvanceGroup(g[i], table + g[i].animFirst);
  // Several placed meshes can share this block; clearing the flag lets the first one drawn do the
  // walk and the rest skip it until the next update.
  data->flags &= ~kMesh3dDataTexAnimAdvanced;
}
