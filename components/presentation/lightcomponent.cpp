/*
 * Owns a host-order copy of the level's light record and lends it to the light manager while
 * switched on. Init fills the copy and looks up the light group; messages, saved state and resets
 * all go through SwitchOn and SwitchOff, whose mOn guard pairs each add with one remove. Init must
 * come before the first switch-on: SwitchOn sets mOn even without a light, and further calls then
 * return early.
 */
#include "components/presentation/lightcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/extlightmgr.h"
#include "resources/rominstance.h"

// Set by the constructor of the global factory below; the null here is in place before that
// constructor runs.
LightComponentFactory* LightComponentFactory::mpFactory = nullptr;

namespace {

ComponentStructDescEntry aLightComponentStructDesc[3] = {
    {0x8DDAF3EE, kParamInt, LightComponent::kOnAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, LightComponent::kOnMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, LightComponent::kOffMsg, 0, nullptr, 0},
};

LightComponentFactory gLightComponentFactory;

constexpr u32 kLightWords = sizeof(Light) / 4;
static_assert(sizeof(Light) == 76);

// Reads the level's light record (big-endian words) into `out`: the flag word and the
// position at least; fields the entry is too short for keep their defaults. False when
// the entry cannot hold even the flag word and position.
bool ReadLight(const void* payload, Light* out) {
  const auto* words = static_cast<const be_u32*>(payload);
  const u32 entryWords = be_load<u32>(static_cast<const u8*>(payload) - 4);
  // The word before the payload holds the entry's length in words, two of which are not payload. A
  // length of 12 leaves 10, so words 0 to 9 are read and 10 to 18 keep their defaults. The test
  // for 2 stops the unsigned subtraction from wrapping.
  const u32 have = entryWords >= 2 ? entryWords - 2 : 0;
  if (have < 5) return false;
  Light_Init(out, 1.0f, 0, 0, 0);
  // Going through a word array swaps each word to host order and keeps the bit patterns of the
  // float fields.
  u32 raw[kLightWords];
  __builtin_memcpy(raw, out, sizeof raw);
  for (u32 i = 0; i < kLightWords && i < have; ++i) raw[i] = words[i];
  __builtin_memcpy(out, raw, sizeof raw);
  return true;
}

}  // namespace

LightComponent::LightComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Light_Init(&mLight, 1.0f, 0, 0, 0);
}

// Switching off comes first: the manager holds a pointer to the mLight member, and the group still
// has to exist to be set to 0.
LightComponent::~LightComponent() {
  SwitchOff();
  if (mpGroup) ExtLightMgr::RemoveLight(mGroupId);
  mpGroup = nullptr;
}

u32 LightComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }

void LightComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 3, aLightComponentStructDesc);
}

// Each early return leaves mpLight null on a first run, and the switches and Update then pass over
// the light.
void LightComponent::Init() {
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  if (!ri) return;
  const void* entry = RomInstance_Light(ri);
  if (!entry) return;
  if (!ReadLight(entry, &mLight)) {
    OSReport("LightComponent::Init - the light entry of %s is too short; no light\n", Where());
    return;
  }
  mpLight = &mLight;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  // The container's position replaces the one in the record.
  mLight.position[0] = w->m[12];
  mLight.position[1] = w->m[13];
  mLight.position[2] = w->m[14];
  if (mLight.word & kLightGroupFlag) {
    mGroupId = ri->name;
    ExtLightMgr::AddLight(mGroupId);
    mpGroup = ExtLightMgr::Find(mGroupId);
  }
}

void LightComponent::SwitchOn() {
  if (mOn) return;
  mOn = 1;
  if (mpLight) LightMgr::AddLight(mpLight);
  if (mpGroup) mpGroup->SetState(1);
}

void LightComponent::SwitchOff() {
  if (!mOn) return;
  mOn = 0;
  if (mpLight) LightMgr::RemoveLight(mpLight);
  if (mpGroup) mpGroup->SetState(0);
}

// The tests are separate, so if one message is both on and off, the light ends up off. Message 0
// is dropped, so a parameter left at 0 matches nothing.
void LightComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Word(kOnMsg)) SwitchOn();
  if ((u32)msg == Word(kOffMsg)) SwitchOff();
}

void LightComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpLight || !mpContainer || !mpContainer->IsMovable()) return;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t at = {w->m[12], w->m[13], w->m[14]};
  // A lit light is moved through the manager, not by writing to mLight here.
  LightMgr::UpdateLight(mpLight, &at);
}

void* LightComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    SwitchOn();
  else
    SwitchOff();
  return static_cast<u8*>(p) + 4;
}

void* LightComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn);
  return static_cast<u8*>(p) + 4;
}

void LightComponent::PersistenceReset() {
  if (Word(kOnAtReset))
    SwitchOn();
  else
    SwitchOff();
}

LightComponentFactory::LightComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void LightComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LightComponent::kType, this);
  ArchetypeMgr::RegisterComponent(LightComponent::kType, (int)LightComponent::kParamBytes, aLightComponentStructDesc,
                                  3);
}

Component* LightComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LightComponent(name, container, params);
}
