// The level builder's writing: the rom records of the instances with their entries, the level's
// stream files and its data set.
#include "tools/levelwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/qorncrc32.h"
#include "tools/levelbuilder.h"
#include "tools/texwriter.h"

namespace vaps {

const char* const kLevelStreamSuffixes[8] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"};

namespace levelbuild {

// A number of seconds for a message.
std::string Seconds(float s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", (double)s);
  return text;
}

// An instance entry holding one animation track (the kind, its length in words, the track
// padded to a whole word); the tracks made here are small enough always to build.
ByteVec TrackEntry(uint32_t kind, const TrackDesc& desc) {
  ByteVec track;
  std::string error;
  BuildTrack(desc, &track, &error);
  while (track.size() % 4) track.push_back(0);
  Bytes b;
  b.U32(kind).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  return b.bytes;
}

// The position track of a slide (key times in ticks of 1/4800 s): where the instance
// stands, the far end at half time, and back; or, sliding once, the far end at the end.
ByteVec SlideEntry(const Instance& inst) {
  TrackDesc desc;
  desc.type = 1;  // linear vector keys
  const double ticks = 4800.0 * inst.slideTime;
  auto at = [&](double f) {
    return std::vector<double>{inst.pos[0] + f * inst.slideBy[0], inst.pos[1] + f * inst.slideBy[1],
                               inst.pos[2] + f * inst.slideBy[2]};
  };
  if (inst.slideOnce)
    desc.keys = {{0.0f, at(0)}, {(float)ticks, at(1)}};
  else
    desc.keys = {{0.0f, at(0)}, {(float)(ticks / 2), at(1)}, {(float)ticks, at(0)}};
  return TrackEntry(21, desc);  // three keys of three values always fit
}

// The rotation track of a turn (entry 22, linear quaternion keys): turned by the first angle
// about the axis at the start (upright unless given), by the second at the end, where it
// stays; a key at least every 90 degrees between them, so that a whole turn turns.
ByteVec TurnEntry(const Instance& inst) {
  TrackDesc desc;
  desc.type = 2;  // linear quaternion keys
  const double len = std::sqrt((double)inst.turnAxis[0] * inst.turnAxis[0] + (double)inst.turnAxis[1] * inst.turnAxis[1] +
                               (double)inst.turnAxis[2] * inst.turnAxis[2]);
  const double span = (double)inst.turnDegrees - inst.turnFrom;
  const int steps = std::max(1, (int)std::ceil(std::fabs(span) / 90.0 - 1e-9));
  for (int k = 0; k <= steps; ++k) {
    const double f = (double)k / steps;
    const double half = (inst.turnFrom + f * span) * 3.14159265358979 / 360.0;
    const double s = std::sin(half) / len;
    // (+ 0.0: no axis of 0 turned the other way writes a negative zero)
    desc.keys.push_back({(float)(4800.0 * inst.turnTime * f),
                         {inst.turnAxis[0] * s + 0.0, inst.turnAxis[1] * s + 0.0, inst.turnAxis[2] * s + 0.0,
                          std::cos(half)}});
  }
  return TrackEntry(22, desc);  // at most five keys of four values: always fits
}

ByteVec LightEntry(const InstanceLight& l) {
  // The light record: its flag word (0x10: a light group named by the instance), its position (the object's, filled in by the game;
  // w 1: a point light), ambient, diffuse and specular colours, then the radii.
  Bytes b;
  b.U32(4).U32(2 + 19).U32(l.group ? 0x10 : 0);
  b.F32(0).F32(0).F32(0).F32(1);
  b.F32(0).F32(0).F32(0).F32(1);
  for (int k = 0; k < 4; ++k) b.F32((float)((l.colour >> (8 * k)) & 0xFF) / 255.0f);
  b.F32(0).F32(0).F32(0).F32(1);
  b.F32(l.inner).F32(l.outer);
  return b.bytes;
}

// The tree record entry: the particle count, the texture's name, 8 spare bytes, then the
// particles (eight signed 16-bit values: z, y and x in 16ths, the half width in 4096ths,
// three spare, the half height in 4096ths) winding up a cone 1 wide and 3 high.
ByteVec TreeEntry(const InstanceTree& t) {
  Bytes b;
  const uint32_t n = t.particles;
  b.U32(12).U32(2 + 4 + 4 * n).U32(n).U32(NameKey(t.texture)).Zeros(8);
  for (uint32_t i = 0; i < n; ++i) {
    const float f = (float)i / (float)n, angle = 2.4f * (float)i, r = 1.0f - f;
    const float x = r * std::cos(angle), y = 0.6f + 2.4f * f, z = r * std::sin(angle);
    auto s16 = [&](float v) { b.U16((uint16_t)(int16_t)std::lround(v)); };
    s16(z * 16.0f), s16(y * 16.0f), s16(x * 16.0f), s16(0.6f * 4096.0f);
    s16(0), s16(0), s16(0), s16(0.6f * 4096.0f);
  }
  return b.bytes;
}

// The component area (entry 14): for each component named, in the order first named, a record
// beginning it (its name, kind 0, its type's key as the data), then a record a value (the
// parameter's name, kind 1, the value's word); each record 12 bytes, the last one flagged.
ByteVec ComponentEntry(const std::vector<InstanceProperty>& props) {
  std::vector<std::string> order;
  for (const InstanceProperty& p : props)
    if (std::find(order.begin(), order.end(), p.component) == order.end()) order.push_back(p.component);
  std::vector<std::array<uint32_t, 3>> records;  // name, kind, data word
  for (const std::string& c : order) {
    bool begun = false;
    for (const InstanceProperty& p : props) {
      if (p.component != c) continue;
      if (!begun) records.push_back({NameKey(c), 0, NameKey(p.type)});
      begun = true;
      // A parameter known by its key only is written "0x" and eight hex digits.
      if (!p.adds) records.push_back({Str_NameCrc(p.param.c_str()), 1, p.word});
    }
  }
  Bytes b;
  b.U32(14).U32(2 + 3 * (uint32_t)records.size());
  for (size_t i = 0; i < records.size(); ++i)
    b.U32(records[i][0]).U8((uint8_t)records[i][1]).U8(i + 1 == records.size() ? 0x80 : 0).U16(12).U32(records[i][2]);
  return b.bytes;
}

// The note track entry (entry 25): a key a note at its time, carrying the sound's and the
// message's names (0: none).
ByteVec NotesEntry(const std::vector<InstanceNote>& notes) {
  TrackDesc desc;
  desc.type = 10;  // note keys
  for (const InstanceNote& n : notes)
    desc.keys.push_back({4800.0f * n.time,
                         {0, 0, 1, 0, n.sound.empty() ? 0.0 : (double)NameKey(n.sound), 0, 0,
                          n.message.empty() ? 0.0 : (double)NameKey(n.message)}});
  return TrackEntry(25, desc);
}

ByteVec Builder::RomInstanceBytes(const Instance& inst) const {
  Vec lo, hi;
  BoxOf(inst, &lo, &hi);
  Bytes b;
  b.U32(NameKey(inst.name)).U32(0).U32(0).U32(inst.mission.empty() ? 0 : NameKey(inst.mission));
  b.Zeros(8).U32(NameKey(inst.archetype));
  b.F32(inst.pos[0]).F32(inst.pos[1]).F32(inst.pos[2]);
  const double half = inst.yaw * 3.14159265358979 / 360.0;
  b.F32(0).F32((float)std::sin(half)).F32(0).F32((float)std::cos(half));
  b.Zeros(20).F32(inst.priority);
  b.F32(lo[0]).F32(lo[1]).F32(lo[2]).F32(hi[0]).F32(hi[1]).F32(hi[2]);
  Bytes entries;
  if (!inst.mesh.empty()) entries.U32(0).U32(4).U32(NameKey(inst.mesh)).U32(NameKey(inst.mesh));
  if (!inst.shape.empty()) entries.U32(2).U32(4).U32(NameKey(inst.shape)).U32(NameKey(inst.shape));
  if (inst.light.present) entries.Raw(LightEntry(inst.light));
  if (inst.tree.particles) entries.Raw(TreeEntry(inst.tree));
  // A start marker's cell information: its grid cell and its AI map block (0: none).
  if (inst.start) entries.U32(19).U32(4).U32(NameKey(inst.cell)).U32(inst.mapBlock);
  if (inst.slide) entries.Raw(SlideEntry(inst));
  if (!inst.track.empty()) {
    const ByteVec& track = mPaths.at(inst.track);
    entries.U32(21).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  }
  if (inst.turn) entries.Raw(TurnEntry(inst));
  if (!inst.notes.empty()) entries.Raw(NotesEntry(inst.notes));
  if (!inst.properties.empty()) entries.Raw(ComponentEntry(inst.properties));
  // Its path: the track as the entry's payload.
  if (!inst.path.empty()) {
    const ByteVec& track = mPaths.at(inst.path);
    entries.U32(24).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  }
  // Its pieces: their names, which it makes when it asks for its children.
  if (!inst.pieces.empty()) {
    entries.U32(20).U32(3 + (uint32_t)inst.pieces.size()).U32((uint32_t)inst.pieces.size());
    for (size_t row : inst.pieces) entries.U32(NameKey(mInstances[row].name));
  }
  b.U32((uint32_t)entries.Size() / 4).Raw(entries.bytes);
  return b.bytes;
}

const ByteVec& Builder::ShapeBytes(Shape& shape) {
  if (shape.isSoup && shape.bytes.empty()) {
    CollisionData data;
    data.soups.push_back(shape.soup);
    shape.bytes = CollisionBlob(data);
  }
  return shape.bytes;
}

bool Builder::Find(const std::string& name, LevelInstance* out) {
  for (const Instance& inst : mInstances) {
    if (inst.name != name) continue;
    out->pos = inst.pos;
    out->archetype = inst.archetype;
    Vec lo, hi;
    BoxOf(inst, &lo, &hi);
    for (int k = 0; k < 3; ++k) out->boxLo[k] = lo[k], out->boxHi[k] = hi[k];
    out->priority = inst.priority;
    out->shape.clear();
    if (!inst.shape.empty()) out->shape = ShapeBytes(mShapes.at(inst.shape));
    out->mesh.clear();
    out->meshData.clear();
    if (!inst.mesh.empty()) out->mesh = mMeshes.at(inst.mesh).mesh, out->meshData = mMeshes.at(inst.mesh).data;
    out->light.clear();
    if (inst.light.present) out->light = LightEntry(inst.light);
    out->path.clear();
    if (!inst.path.empty()) out->path = mPaths.at(inst.path);
    out->mapBlock = inst.start ? inst.mapBlock : 0;
    out->components = inst.properties.empty() ? ByteVec() : ComponentEntry(inst.properties);
    out->notes = inst.notes.empty() ? ByteVec() : NotesEntry(inst.notes);
    out->missionId = GetU32(RomInstanceBytes(inst), 12);  // as its record holds it
    return true;
  }
  return Fail(0, "no instance " + name);
}

bool Builder::Build(LevelFiles* out) {
  MakeLists();
  out->name = mLevel;

  // The per-type files.
  StreamFileWriter files[8];
  std::map<std::pair<uint32_t, uint32_t>, ByteVec> records;  // (list kind, key) -> record
  std::vector<uint32_t> sizes;
  auto put = [&](int file, uint32_t list, uint32_t key, const ByteVec& bytes) {
    files[file].Add(key, bytes);
    records[{list, key}] = bytes;
    sizes.push_back((uint32_t)((bytes.size() + kRecordUnit - 1) / kRecordUnit * kRecordUnit));
  };
  for (const Instance& inst : mInstances) put(0, kInstances, NameKey(inst.name), RomInstanceBytes(inst));
  DatasetWriter ds;
  for (const auto& t : mTextures) {
    if (mResident.count(t.first))
      ds.Section(kDatasetTextures).Add(NameKey(t.first), t.second);
    else
      put(3, kTextures, NameKey(t.first), t.second);
  }
  for (auto& s : mShapes) put(6, kCollision, NameKey(s.first), ShapeBytes(s.second));
  for (const auto& m : mMeshes) {
    put(1, kMeshes, NameKey(m.first), m.second.mesh);
    put(2, kMeshData, NameKey(m.first + "_data"), m.second.data);
  }

  std::vector<CellRecord> cellRecords(mCells.size());
  for (size_t i = 0; i < mCells.size(); ++i) {
    const Cell& c = mCells[i];
    CellRecord& r = cellRecords[i];
    for (const std::string& n : c.neighbours) r.neighbours.push_back(NameKey(n));
    r.physicalNeighbours = (uint8_t)c.physical;
    r.createPerFrame = c.create;
    r.releasePerFrame = c.release;
    r.flags = c.flags;
    r.planes = {{-1, 0, 0, -c.lo[0]}, {1, 0, 0, c.hi[0]},  {0, -1, 0, -c.lo[1]},
                {0, 1, 0, c.hi[1]},   {0, 0, -1, -c.lo[2]}, {0, 0, 1, c.hi[2]}};
    r.views.assign(kViews, {});
    const float cx = (c.lo[0] + c.hi[0]) / 2, cz = (c.lo[2] + c.hi[2]) / 2;
    for (size_t row : c.seen) {
      // A view lists what reaches its side of the cell's centre.
      Vec lo, hi;
      ReachOf(mInstances[row], &lo, &hi);
      const bool side[kViews] = {hi[0] >= cx, hi[2] >= cz, lo[0] <= cx, lo[2] <= cz};
      for (uint32_t v = 0; v < kViews; ++v)
        if (side[v]) r.views[v].push_back((uint16_t)row);
    }
    for (uint32_t k = 0; k < kCellRecordLists; ++k) {
      std::vector<uint32_t> diff, release;
      for (size_t e : mEntries[i]) {
        const std::vector<uint32_t>& from = mCells[e].lists[k];
        for (uint32_t key : c.lists[k])
          if (!Holds(from, key)) AddOnce(diff, key);
        for (uint32_t key : from)
          if (!Holds(c.lists[k], key)) AddOnce(release, key);
      }
      // The diff part in the order of the complete list.
      std::vector<uint32_t> ordered;
      for (uint32_t key : c.lists[k])
        if (Holds(diff, key)) ordered.push_back(key);
      r.diff[k] = (uint16_t)ordered.size();
      r.loads[k] = ordered;
      r.loads[k].insert(r.loads[k].end(), c.lists[k].begin(), c.lists[k].end());
      r.releases[k] = release;
    }
    put(4, kCells, NameKey(c.name), CellRecordBytes(r));
  }

  std::string why;
  for (int f = 0; f < 7; ++f)
    if (!StreamFileFromBlob(files[f].Build(), &out->streams[kLevelStreamSuffixes[f]], &why))
      return Fail(0, std::string(kLevelStreamSuffixes[f]) + ": " + why);

  // The AI map blocks, when the level has an AI map (else "_a" stays empty).
  if (mHasAiMap && !aimap::BuildStreamFile(mAiMap, &out->streams["_a"], &why)) return Fail(0, "_a: " + why);

  // The duplicated-data file: per cell a block per cell it is entered from, then the start.
  DuplFileWriter dupl;
  for (const auto& r : records) dupl.AddRecord(kListDuplKind[r.first.first], r.first.second, r.second);
  for (size_t i = 0; i < mCells.size(); ++i) {
    const Cell& c = mCells[i];
    auto block = [&](uint32_t origin, const Lists* from) {
      DuplFileWriter::Tables tables;
      for (uint32_t k = 0; k < kCellRecordLists; ++k)
        for (uint32_t key : c.lists[k])
          if (!from || !Holds((*from)[k], key)) tables[kListDuplKind[k]].push_back(key);
      dupl.AddBlock(NameKey(c.name), origin, tables);
    };
    for (size_t e : mEntries[i]) block(NameKey(mCells[e].name), &mCells[e].lists);
    block(0, nullptr);
  }
  if (!dupl.Build(&out->streams["_s"], &why)) return Fail(0, "_s: " + why);

  // The grid definition: the instance rows, then one block statistic per record size
  // (in 128-byte units) with the number of streamed records of that size.
  std::map<uint32_t, uint32_t> bins;
  for (uint32_t s : sizes) ++bins[s];
  Bytes grid;
  grid.U32((uint32_t)mInstances.size()).U32(0).U16((uint16_t)bins.size()).U8(1).U8(0).U32(0);
  for (const Instance& inst : mInstances) grid.U32(NameKey(inst.name)).U32(0).U32(0);
  for (const auto& bin : bins) grid.U32(bin.first).U16((uint16_t)std::min<uint32_t>(bin.second, 0xFFFF)).U16(0);
  ds.Section(5).Add(NameKey(mLevel), grid.bytes);
  out->dataset = ds.Build();
  return true;
}

}  // namespace levelbuild

using levelbuild::Builder;

bool BuildLevel(const std::string& text, LevelFiles* out, std::string* error, const LevelArchetypes* archetypes) {
  Builder b(archetypes);
  if (!b.Parse(text) || !b.Build(out)) {
    *error = b.error;
    return false;
  }
  return true;
}

bool FindLevelInstance(const std::string& text, const std::string& name, LevelInstance* out, std::string* error) {
  Builder b;
  if (!b.Parse(text) || !b.Find(name, out)) {
    *error = b.error;
    return false;
  }
  return true;
}

}  // namespace vaps
