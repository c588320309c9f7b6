/*
 * Copies registered descriptors out of DescMgr into a flat big-endian file image. Add first
 * collects pointers to the records of the wanted group, and DdfWriter_Write then goes through them
 * backwards, appending a head and the data for each. The data size comes from the record's type,
 * so a type must be registered for its records to be written.
 */
#include "tools/ddfwriter.h"

#include <cstring>

#include "core/bigendian.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"

namespace {

struct Collect {
  int group;
  std::vector<const DescMgr::DescRecord*> records;
};

void Add(const DescMgr::DescRecord* r, void* user) {
  Collect* c = static_cast<Collect*>(user);
  if (c->group == -1 || r->group == c->group) c->records.push_back(r);
}

}  // namespace

int DdfWriter_Write(std::vector<u8>& out, int group) {
  if (out.empty()) {
    out.resize(4);
    be_store<u32>(out.data(), kDescCompiledMagic);
  }
  Collect c{group, {}};
  DescMgr::ForEachRecord(Add, &c);
  int written = 0;
  // Table order is newest first in each bucket: the reverse loads back into it.
  for (auto it = c.records.rbegin(); it != c.records.rend(); ++it) {
    const DescMgr::DescRecord* r = *it;
    const DescMgr::DescType* type = DescMgr::GetType(r->typeId);
    if (!type) {
      OSReport("ddfwriter: descriptor %08x has the unknown type %08x, left out\n", r->nameCrc, (u32)r->typeId);
      continue;
    }
    const size_t at = out.size();
    // Growing out can move its storage, so the place is kept as an offset and the pointer is taken
    // only afterwards.
    out.resize(at + kDescCompiledRecordHead + type->size);
    u8* p = out.data() + at;
    be_store<u32>(p, r->nameCrc);
    be_store<s32>(p + 4, r->typeId);
    be_store<s32>(p + 8, r->group);
    be_store<s16>(p + 12, r->owned);
    be_store<s16>(p + 14, 0);
    be_store<u32>(p + 16, 0);  // the data pointer is set on load
    be_store<u32>(p + 20, type->size);
    std::memcpy(p + kDescCompiledRecordHead, r->data, type->size);
    ++written;
  }
  return written;
}
