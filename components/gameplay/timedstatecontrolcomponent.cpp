/*
 * Runs a repeating cycle of timed messages for one container. Start picks the entry to begin with
 * and loads its time; Update counts that time down, sends the entry's message, then moves to the
 * next entry and wraps at the end. Start is reached from the start message or from a reset with
 * the running parameter set. The entries stay in the list the parameter block points to and are
 * looked up at each use, so the changing state is just the running flag, the remaining time and
 * the entry index.
 */
#include "components/gameplay/timedstatecontrolcomponent.h"

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

using T = TimedStateControlComponent;

ComponentStructDescEntry aTimedStateControlComponentStructDesc[T::kNumParams] = {
    {T::kKeyRunning, kParamInt, T::kAtRunning, 0, nullptr, 0},
    {T::kKeyStartMsg, kParamInt, T::kAtStartMsg, 0, nullptr, 0},
    {T::kKeyStopMsg, kParamInt, T::kAtStopMsg, 0, nullptr, 0},
    {T::kKeyRandomStart, kParamInt, T::kAtRandomStart, 0, nullptr, 0},
    {T::kKeyToChildren, kParamInt, T::kAtToChildren, 0, nullptr, 0},
    {T::kKeyEntries, kParamTable, T::kAtEntries, 0, nullptr, 8},
};

TimedStateControlComponentFactory gTimedStateControlCompFact;

// One entry of the cycle.
struct Entry {
  be_f32 seconds;
  be_u32 message;
};
// Entries are read in place from the loaded list, so the struct must match its 8-byte stride, the
// same size the table parameter above gives.
static_assert(sizeof(Entry) == 8);

// The cycle's entries and their count (0 without a list).
const Entry* Entries(const u8* params, u32* count) {
  // The parameter word is a guest address, not a host pointer; 0 means no list and yields a null
  // result with count 0.
  const u32 address = be_load<u32>(params + T::kAtEntries);
  const auto* list = address ? fromGuest<const ComponentListHeader>(address) : nullptr;
  *count = list ? (u32)list->count : 0;
  return list ? reinterpret_cast<const Entry*>(list->Items()) : nullptr;
}

}  // namespace

TimedStateControlComponent::TimedStateControlComponent(int name, ComponentContainer* container,
                                                       const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void TimedStateControlComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aTimedStateControlComponentStructDesc);
}

void TimedStateControlComponent::Init() { Component_CheckSends(this, "TimedStateControlComponent", mParams); }

// Also restarts a cycle that is already running, since the entry and its time are set anew.
void TimedStateControlComponent::Start() {
  u32 count;
  const Entry* entries = Entries(mParams, &count);
  // An empty cycle has nothing to run.
  if (!count) return;
  mRunning = 1;
  // The cast to unsigned comes before the modulo so that the index can't be negative: a random 7
  // with 3 entries starts at entry 1.
  mEntry = be_load<u32>(mParams + kAtRandomStart) ? (u32)QornRand_Rand() % count : 0;
  mRemaining = entries[mEntry].seconds;
}

void TimedStateControlComponent::Message(int msg) {
  // An unset message parameter is 0, so message 0 must not get as far as the comparisons.
  if (msg == 0) return;
  if ((u32)msg == be_load<u32>(mParams + kAtStartMsg)) Start();
  // Tested after the start message and not as an else: if both parameters hold the same message,
  // the cycle ends up stopped.
  if ((u32)msg == be_load<u32>(mParams + kAtStopMsg)) mRunning = 0;
}

void TimedStateControlComponent::Update(float dt) {
  Component::Update(dt);
  if (!mRunning) return;
  u32 count;
  const Entry* entries = Entries(mParams, &count);
  if (!count) {
    mRunning = 0;
    return;
  }
  mRemaining -= dt;
  // At most one entry fires per update, however large dt is.
  if (mRemaining > 0.0f) return;
  // A saved entry beyond this cycle starts it again.
  if (mEntry >= count) mEntry = 0;
  if (mpContainer) mpContainer->SendMsg((int)(u32)entries[mEntry].message, be_load<u32>(mParams + kAtToChildren) ? 1 : 0);
  mEntry = (mEntry + 1) % count;
  // The next entry gets its full time; the overshoot is not carried over. A 1.0 s entry stepped by
  // 0.3 fires at 1.2 s, and the next one counts from there.
  mRemaining = entries[mEntry].seconds;
}

// Reads the three words in the order PersistenceSave writes them. The entry index is taken
// unchecked here; Update bounds it before using it.
void* TimedStateControlComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mRunning = (int)be_load<u32>(b);
  mRemaining = be_load<f32>(b + 4);
  mEntry = be_load<u32>(b + 8);
  return b + 12;
}

void* TimedStateControlComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<u32>(b, (u32)mRunning);
  be_store<f32>(b + 4, mRemaining);
  be_store<u32>(b + 8, mEntry);
  return b + 12;
}

// Clears the state first, so the cycle stays stopped when the parameter is off or when Start finds
// an empty cycle.
void TimedStateControlComponent::PersistenceReset() {
  mRemaining = 0.0f;
  mRunning = 0;
  if (be_load<u32>(mParams + kAtRunning)) Start();
}

TimedStateControlComponentFactory::TimedStateControlComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TimedStateControlComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(T::kType, this);
  ArchetypeMgr::RegisterComponent(T::kType, (int)T::kParamBytes, aTimedStateControlComponentStructDesc, T::kNumParams);
}

Component* TimedStateControlComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new TimedStateControlComponent(name, container, params);
}
