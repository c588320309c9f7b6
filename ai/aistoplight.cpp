/*
 * Turns "aistoplight" XML into fixed-size records, runs one timed cycle per record, and passes
 * each new state on as messages. The parser fills a record, Create gathers the records the
 * descriptor registry holds at that moment, and from then on each slot points straight into its
 * record's state array. Update on the manager only moves those pointers. The component looks up
 * its slot by key every frame and treats a changed pointer as a changed state, so the records must
 * outlive the manager.
 */
#include "ai/aistoplight.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"

AiStopLightMgr* AiStopLightMgr::spAiStopLightMgr = nullptr;

namespace {

enum : u32 { kRowLight = 0, kRowState = 1, kRowClose = 2 };
const XMLKeyword kRows[] = {
    {kRowLight, "aistoplight"},
    {kRowState, "state"},
    {kRowClose, "/aistoplight"},
    {XML_KEYWORD_END, nullptr},
};

// The lane names in bit order: "11", "12" ... "55".
constexpr char kLaneNames[25][3] = {"11", "12", "13", "14", "15", "21", "22", "23", "24", "25", "31", "32", "33",
                                    "34", "35", "41", "42", "43", "44", "45", "51", "52", "53", "54", "55"};

// The piece is a stretch of the list with no terminator of its own, so the length is tested before
// its two characters are read. The table index is the bit: "23" stands at index 7 and gives 1 <<
// 7.
u32 LaneBit(const char* piece, size_t length) {
  for (u32 i = 0; i < 25; ++i)
    if (length == 2 && piece[0] == kLaneNames[i][0] && piece[1] == kLaneNames[i][1]) return 1u << i;
  return kIntersectionLaneUnknown;
}

// Fields are written only when their tag is found; the others keep the zeros the record was
// cleared to.
void ReadState(XML* xml, AiStopLightState* s) {
  f32 time = 0.0f;
  if (XML_Tag1f(xml, "time", &time)) s->duration = time;
  char text[XML_BUFFER_SIZE];
  if (XML_Tag1z(xml, "openlanes", text, true)) s->openLanes = IntersectionLane_Add(text);
  for (int i = 0; i < AiStopLightState::kNumMessages; ++i) {
    char name[24];
    if (i == 0)
      std::snprintf(name, sizeof name, "message");
    else
      std::snprintf(name, sizeof name, "message%d", i + 1);
    if (XML_Tag1z(xml, name, text, true)) s->messages[i] = Str_Crc32(text);
  }
}

ComponentStructDescEntry aTrafficLightMgrStructDesc[TrafficLightMgrComponent::kNumParams] = {
    {0x8CDE5729, kParamInt, 0, 0, nullptr, 0},
};

TrafficLightMgrComponentFactory gTrafficLightMgrComponentFactory;

}  // namespace

// "12|33 7" gives bit 1, bit 12 and, for the unknown "7", bit 25: 0x02001002. A lane named twice
// sets the same bit once, and a null list opens nothing.
u32 IntersectionLane_Add(const char* list) {
  u32 mask = 0;
  if (!list) return 0;
  const char* p = list;
  while (*p) {
    while (*p == '|' || *p == ' ') ++p;
    const char* start = p;
    while (*p && *p != '|' && *p != ' ') ++p;
    // A trailing separator leaves an empty piece, which must not count as an unknown lane.
    if (p > start) mask |= LaneBit(start, (size_t)(p - start));
  }
  return mask;
}

// Two different hashes come out of this: the record's key is made from "type" and is what lights
// are looked up by, while the returned value is made from "name".
int AiStopLightDesc_ParseXML(XML* xml, void* record) {
  auto* d = static_cast<AiStopLightDesc*>(record);
  std::memset(d, 0, sizeof *d);
  char name[XML_BUFFER_SIZE] = "", type[XML_BUFFER_SIZE] = "";
  XML_Tag1z(xml, "name", name, true);
  XML_Tag1z(xml, "type", type, true);
  d->key = Str_Crc32(type);
  const int crc = (int)Str_Crc32(name);
  // A light written as one empty element has no states.
  if (xml->opened <= xml->closed) return crc;
  u32 count = 0;
  bool refused = false;
  while (XML_GetRow(xml, kRows)) {
    const u32 id = xml->rowId;
    if (id == kRowClose) break;
    if (id == kRowState) {
      if (count < AiStopLightDesc::kMaxStates) {
        ReadState(xml, &d->states[count++]);
      } else if (!refused) {
        // The record holds 32 states: the rest are passed over.
        refused = true;
        OSReport("AiStopLightDesc - light %s: more than %u states, the rest are left out\n", name,
                 AiStopLightDesc::kMaxStates);
      }
    }
    // Reached by states that were read as well as by those left out, so the next row is looked for
    // after the section, not inside it.
    if (xml->opened > xml->closed) XML_SkipSection(xml);
  }
  d->numStates = count;
  return crc;
}

// ---- The manager ----------------------------------------------------------------------------

AiStopLightMgr::~AiStopLightMgr() {
  delete[] mpTimeLeft;
  delete[] mpStateIndex;
  delete[] mppDescs;
  delete[] mpSlots;
}

// All or nothing: the four arrays are parallel, indexed by the same light number, so a partial set
// is of no use.
bool AiStopLightMgr::Allocate(int n) {
  mpTimeLeft = new (std::nothrow) f32[n];
  mpStateIndex = new (std::nothrow) u32[n];
  mppDescs = new (std::nothrow) AiStopLightDesc*[n];
  mpSlots = new (std::nothrow) Slot[n];
  if (mpTimeLeft && mpStateIndex && mppDescs && mpSlots) return true;
  // Without all of them there are no lights.
  delete[] mpTimeLeft;
  delete[] mpStateIndex;
  delete[] mppDescs;
  delete[] mpSlots;
  // The destructor deletes these pointers again, so they must not keep the freed addresses.
  mpTimeLeft = nullptr;
  mpStateIndex = nullptr;
  mppDescs = nullptr;
  mpSlots = nullptr;
  return false;
}

void AiStopLightMgr::Create() {
  if (spAiStopLightMgr) return;
  AiStopLightMgr* m = new (std::nothrow) AiStopLightMgr;
  if (!m) {
    OSReport("AiStopLightMgr::Create - no room for the manager, the level runs without traffic lights\n");
    return;
  }
  // Published before the arrays exist. If there are no descriptors or the allocation fails, the
  // manager stays with zero lights, its loops do nothing, and a later Create returns early without
  // trying again.
  spAiStopLightMgr = m;
  const int n = DescMgr::CountByType((int)kAiStopLightDescType);
  if (n <= 0) return;
  if (!m->Allocate(n)) {
    OSReport("AiStopLightMgr::Create - no room for %d lights, the level runs without traffic lights\n", n);
    return;
  }
  void** descs = reinterpret_cast<void**>(m->mppDescs);
  const int found = DescMgr::FindAllByType((int)kAiStopLightDescType, descs, n);
  // The arrays hold n entries, so the smaller of the two counts bounds every later loop.
  m->mNumLights = found < n ? found : n;
  for (int i = 0; i < m->mNumLights; ++i) {
    AiStopLightDesc* d = m->mppDescs[i];
    // A record read from a compiled file may claim more states than it holds.
    if (d->numStates > AiStopLightDesc::kMaxStates) {
      OSReport("AiStopLightMgr::Create - light %08x claims %u states, %u are used\n", (u32)d->key,
               (u32)d->numStates, AiStopLightDesc::kMaxStates);
      // Corrected in the registry's own record, because Update takes its wrap-around count from
      // there and would otherwise index past the state array.
      d->numStates = AiStopLightDesc::kMaxStates;
    }
    m->mpStateIndex[i] = 0;
    m->mpTimeLeft[i] = d->states[0].duration;
    m->mpSlots[i].key = (u32)d->key;
    // Valid even for a light with no states, since the array has a fixed size; the slot therefore
    // always has a state to point at.
    m->mpSlots[i].state = &d->states[0];
  }
}

void AiStopLightMgr::Destroy() {
  delete spAiStopLightMgr;
  spAiStopLightMgr = nullptr;
}

void AiStopLightMgr::Update(float dt) {
  AiStopLightMgr* m = spAiStopLightMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumLights; ++i) {
    AiStopLightDesc* d = m->mppDescs[i];
    const u32 count = d->numStates;
    // A light without states has nothing to cycle through: it stays in state 0.
    if (count == 0) continue;
    m->mpTimeLeft[i] -= dt;
    // A time left of exactly 0 still belongs to the current state.
    if (!(m->mpTimeLeft[i] < 0.0f)) continue;
    // The last state wraps to state 0. A light with a single state gets the same address again, so
    // its component sees no change and sends nothing more.
    const u32 next = (m->mpStateIndex[i] + 1) % count;
    m->mpStateIndex[i] = next;
    m->mpSlots[i].state = &d->states[next];
    // Added, not assigned: 0.01 left and a step of 0.03 leave -0.02, and a next state of 5 seconds
    // starts at 4.98. If the overshoot is longer than the next state, the time stays negative and
    // the following update moves on again.
    m->mpTimeLeft[i] += d->states[next].duration;
  }
}

be_ptr<AiStopLightState>* AiStopLightMgr::GetCurrentState(u32 key) {
  AiStopLightMgr* m = spAiStopLightMgr;
  if (!m) return nullptr;
  for (int i = 0; i < m->mNumLights; ++i)
    if ((u32)m->mpSlots[i].key == key) return &m->mpSlots[i].state;
  return nullptr;
}

// ---- The component --------------------------------------------------------------------------

TrafficLightMgrComponent::TrafficLightMgrComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void TrafficLightMgrComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aTrafficLightMgrStructDesc);
}

// The last state starts as null, so the first update that finds the light also sends out its
// current state. Only the state seen now counts: one that came and went between two updates of the
// component is not sent.
void TrafficLightMgrComponent::Update(float dt) {
  Component::Update(dt);
  be_ptr<AiStopLightState>* slot = AiStopLightMgr::GetCurrentState(Key());
  // A key no light has: nothing to follow.
  if (!slot || !mpContainer) return;
  const AiStopLightState* state = slot->get();
  if (!state || state == mpLastState) return;
  // Recorded even when there are no children, so a child attached later hears nothing until the
  // next change.
  mpLastState = state;
  for (ComponentContainer* c = mpContainer->GetFirstChild(); c;) {
    // The child stays alive until its next link has been read.
    c->Lock();
    // One child gets the whole list, in order, before its sibling gets any; absent entries are
    // passed as 0.
    for (int i = 0; i < AiStopLightState::kNumMessages; ++i) c->SendMsg((int)(u32)state->messages[i], 1);
    ComponentContainer* next = c->GetNextSibling();
    c->Release();
    c = next;
  }
}

// Runs during static initialisation for the global factory above, so it only announces the
// factory; the type and its parameter layout are registered in Create.
TrafficLightMgrComponentFactory::TrafficLightMgrComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TrafficLightMgrComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TrafficLightMgrComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TrafficLightMgrComponent::kType, (int)TrafficLightMgrComponent::kParamBytes,
                                  aTrafficLightMgrStructDesc, TrafficLightMgrComponent::kNumParams);
}

// Gives null when memory runs out.
Component* TrafficLightMgrComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) TrafficLightMgrComponent(name, container, params);
}
