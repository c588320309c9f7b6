/*
 * Keeps one tree registered with the renderer's tree manager while the component is on. Messages,
 * a persistence load and a persistence reset all end in TurnOn or TurnOff, and mpTree being
 * non-null is the on state itself. TurnOn makes the tree from a record in the container's rom
 * instance; Update then only refreshes its visibility from the screen frustum.
 */
#include "components/presentation/treecomponent.h"

#include <new>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/treemgr.h"
#include "render/varnis.h"
#include "resources/rominstance.h"
#include "resources/texromstr.h"

// The header spells the tag as a plain number; if the two drifted apart, TurnOn would look up the
// wrong kind of entry.
static_assert(TreeComponent::kTreeEntryTag == kRomEntryTree);

namespace {

ComponentStructDescEntry aTreeComponentStructDesc[TreeComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, TreeComponent::kAtOnAtReset, 0, nullptr, 0},
    {0x750F694A, kParamInt, TreeComponent::kAtOnMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, TreeComponent::kAtOffMsg, 0, nullptr, 0},
};

TreeComponentFactory gTreeComponentFactory;

}  // namespace

TreeComponent::TreeComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

TreeComponent::~TreeComponent() { TurnOff(); }

u32 TreeComponent::W(u32 at) const { return be_load<u32>(mParams + at); }

void TreeComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aTreeComponentStructDesc);
}

void TreeComponent::TurnOn() {
  if (mpTree || !mpContainer) return;
  const RomInstance* ri = mpContainer->GetRomInstance();
  u32 bytes = 0;
  const auto* record = ri ? static_cast<const RomTreeParticles*>(RomInstance_FindStreamEntry(ri, kTreeEntryTag, &bytes))
                          : nullptr;
  if (!record) return;
  // The size test comes first: a shorter entry has no whole header to read, and the unsigned
  // subtraction would wrap. The 64-bit product cannot overflow.
  if (bytes < sizeof(RomTreeParticles) ||
      (u64)record->numParticles * sizeof(RomTreeParticle) > bytes - sizeof(RomTreeParticles)) {
    OSReport("TreeComponent::TurnOn - %s: the tree record's %u particles run past its %u bytes, no tree\n",
             Where(), bytes < sizeof(RomTreeParticles) ? 0u : (u32)record->numParticles, bytes);
    return;
  }
  mpTree = TreeMgr::AddTree(mpContainer->GetWorldMtx(), record);
  // A texture may still be held from before, when Update dropped the tree because the manager was
  // gone; it is kept, not requested twice.
  if (mpTree && !mpTexture) mpTexture = TexRomStr::Create(record->texName, 0, 0);
}

void TreeComponent::TurnOff() {
  if (mpTree) {
    TreeMgr::RemoveTree(mpTree);
    mpTree = nullptr;
  }
  if (TexRomStr* t = mpTexture) {
    mpTexture = nullptr;
    t->Delete(0);
  }
}

// Zero is ignored because an unset message parameter is also 0 and would match.
void TreeComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == W(kAtOnMsg))
    TurnOn();
  else if ((u32)msg == W(kAtOffMsg))
    TurnOff();
}

void TreeComponent::Update(float) {
  if (!mpTree) return;
  if (!TreeMgr::mpMgr) {
    // The manager went, and its trees with it.
    mpTree = nullptr;
    return;
  }
  // Only the matrix's translation is added: a centre of (0, 3, 0) moved by (10, 0, 5) tests at
  // (10, 3, 5).
  const Sphere s = {{mpTree->mCentre.x + mpTree->mMtx.m[12], mpTree->mCentre.y + mpTree->mMtx.m[13],
                     mpTree->mCentre.z + mpTree->mMtx.m[14]},
                    mpTree->mRadius};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  mpTree->SetVisible(seen == 1 || seen == 2);
}

void* TreeComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mpTree ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

// Restoring "on" goes through TurnOn, so it does nothing when the tree already exists.
void* TreeComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    TurnOn();
  else
    TurnOff();
  return static_cast<u8*>(p) + 4;
}

void TreeComponent::PersistenceReset() {
  if (W(kAtOnAtReset))
    TurnOn();
  else
    TurnOff();
}

TreeComponentFactory::TreeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TreeComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TreeComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TreeComponent::kType, (int)TreeComponent::kParamBytes, aTreeComponentStructDesc,
                                  TreeComponent::kNumParams);
}

Component* TreeComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) TreeComponent(name, container, params);
}
