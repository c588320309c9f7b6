/*
 * Holds a collision entry and the physics shape made from its data. Create shares an existing
 * entry or makes one, Resolve builds the shape through the registered physics calls, and the
 * destructor gives the shape's reference back.
 */
#include "resources/icsstr.h"

#include "platform/os/os.h"
#include "resources/havokdata.h"
#include "resources/streammgr.h"
#include "resources/streamreaders.h"

IcsStr::IcsStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamIcs, cityData, priority), mpShape(nullptr), mVector(), mDiagonal() {}

IcsStr* IcsStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamIcs, cityData)) return static_cast<IcsStr*>(found);
  IcsStr* e = static_cast<IcsStr*>(Keep(new IcsStr(crc, cityData, priority)));
  // Data from a data set is not waited for, so the entry is marked loaded and resolved at once.
  if (e && e->Is(kFromDataset)) {
    e->SetFlags(kLoaded | kResolved | kReady);
    e->Resolve(0);
  }
  return e;
}

IcsStr::~IcsStr() {
  const StreamReaderPhysicsCalls& p = StreamReaders_PhysicsCalls();
  if (mpShape && p.removeShapeReference) p.removeShapeReference(mpShape);
  mpShape = nullptr;
}

void IcsStr::Resolve(int reloaded) {
  // An existing shape is kept, so the destructor has one reference to return.
  if (reloaded || !mpData || mpShape) return;
  if (!Is(kFromDataset) && mSize < sizeof(HavokDataHeader)) {
    OSReport("IcsStr: collision %08x is cut short (%u bytes), not used\n", mCrc, mSize);
    return;
  }
  SetFlags(kResolved | kReady);
  const StreamReaderPhysicsCalls& p = StreamReaders_PhysicsCalls();
  // Data-set entries pass the largest u32 in place of a size.
  if (p.createShapeFromStream)
    mpShape = p.createShapeFromStream(mpData, Is(kFromDataset) ? 0xFFFFFFFFu : mSize, mVector, mDiagonal);
}
