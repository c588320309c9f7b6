/*
 * Switches lights on many meshes at once through groups keyed by light id. AddMesh enters a mesh
 * in the group of each id it lists, AddLight marks a group's light as present, and either may come
 * first, since both create the group on demand. A script call finds a group by id, and SetState
 * passes the new state on to its meshes. RemoveMesh and RemoveLight delete a group once it has
 * neither meshes nor a light. Create must run first: without a manager the lookups return null and
 * the calls do nothing.
 */
#include "render/extlightmgr.h"

#include <new>

#include "core/guest.h"
#include "platform/os/os.h"
#include "render/mesh3d.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

ExtLightMgr* ExtLightMgr::mpMgr = nullptr;

namespace {

constexpr u32 kGroupBuckets = 10, kMaxGroups = 50;
constexpr u32 kMemberBuckets = 50, kMaxMembers = 200;

void DeleteMember(HashFixed*, u32, void* value, void*) { delete static_cast<ExtLightContoller::Member*>(value); }

// `user` points to a local of SetState, valid only during that HashFixed_Call.
void SwitchMember(HashFixed*, u32, void* value, void* user) {
  const auto* m = static_cast<ExtLightContoller::Member*>(value);
  Mesh3d_SetExtLightState(m->mesh, m->index, *static_cast<const bool*>(user));
}

void DeleteGroupFn(HashFixed*, u32, void* value, void*) { delete static_cast<ExtLightContoller*>(value); }

// The mesh's external-light ids, with their count; null without any.
const be_u32* Ids(Mesh3d* mesh, u32* count) {
  *count = 0;
  // The count is already 0 here, so callers get a null list and a zero count together.
  if (!mesh || !(mesh->flags & kMesh3dExtLights)) return nullptr;
  const be_u32* ids = mesh->extLightIds.get();
  if (ids) *count = mesh->numExtLights;
  return ids;
}

}  // namespace

// ---- Groups ---------------------------------------------------------------------------------

ExtLightContoller::ExtLightContoller() : mpMembers(HashFixed_New(kMemberBuckets, kMaxMembers)), mFlags(0) {}

// The table stores bare pointers, so the members are deleted before it. It is null when its
// allocation failed and FindOrCreate discards the group.
ExtLightContoller::~ExtLightContoller() {
  if (!mpMembers) return;
  HashFixed_Call(mpMembers, DeleteMember, nullptr);
  HashFixed_Delete(mpMembers);
}

void ExtLightContoller::SetState(int on) {
  const bool want = on != 0;
  if (want == IsOn()) return;
  // Only kOn changes; kPresent shares the field and must survive.
  mFlags = want ? (u16)(mFlags | kOn) : (u16)(mFlags & ~kOn);
  if (mpMembers) HashFixed_Call(mpMembers, SwitchMember, const_cast<bool*>(&want));
}

// ---- Manager --------------------------------------------------------------------------------

void ExtLightMgr::Create() {
  if (mpMgr) return;
  ExtLightMgr* mgr = new (std::nothrow) ExtLightMgr;
  if (!mgr) return;
  mgr->mpGroups = HashFixed_New(kGroupBuckets, kMaxGroups);
  if (!mgr->mpGroups) {
    OSReport("ExtLightMgr::Create - no room for the light groups\n");
    delete mgr;
    return;
  }
  // Published only once the table exists, so the other methods use mpGroups without a null check.
  mpMgr = mgr;
}

void ExtLightMgr::Destroy() {
  ExtLightMgr* mgr = mpMgr;
  if (!mgr) return;
  mpMgr = nullptr;
  HashFixed_Call(mgr->mpGroups, DeleteGroupFn, nullptr);
  HashFixed_Delete(mgr->mpGroups);
  delete mgr;
}

ExtLightContoller* ExtLightMgr::Find(u32 id) {
  return mpMgr ? static_cast<ExtLightContoller*>(HashFixed_Find(mpMgr->mpGroups, id)) : nullptr;
}

ExtLightContoller* ExtLightMgr::FindOrCreate(u32 id) {
  if (!mpMgr) return nullptr;
  if (ExtLightContoller* group = Find(id)) return group;
  ExtLightContoller* group = new (std::nothrow) ExtLightContoller;
  if (!group) return nullptr;
  if (!group->mpMembers) {
    delete group;
    return nullptr;
  }
  HashFixed_Insert(mpMgr->mpGroups, id, group);
  // Looking the id up again shows whether the insert took; a group left out of the table would be
  // leaked.
  if (Find(id) != group) {
    OSReport("ExtLightMgr: no room for light group %08x (%u groups)\n", id, kMaxGroups);
    delete group;
    return nullptr;
  }
  return group;
}

// `group` is dangling after this; callers must not touch it again.
void ExtLightMgr::DeleteGroup(u32 id, ExtLightContoller* group) {
  HashFixed_RemoveSpecific(mpMgr->mpGroups, id, group);
  delete group;
}

void ExtLightMgr::DeleteIfUnused(u32 id, ExtLightContoller* group) {
  if (group->NumMembers() == 0 && !group->IsPresent()) DeleteGroup(id, group);
}

template <class Fn>
void ExtLightMgr::EachId(Mesh3d* mesh, Fn fn) {
  u32 count;
  const be_u32* ids = Ids(mesh, &count);
  if (!mpMgr || !ids) return;
  // The key comes from the mesh's address, so RemoveMesh finds the member that AddMesh stored.
  const u32 key = toGuest(mesh);
  for (u32 i = 0; i < count; ++i) fn(i, (u32)ids[i], key);
}

void ExtLightMgr::AddMesh(Mesh3d* mesh) {
  EachId(mesh, [mesh](u32 i, u32 id, u32 key) {
    ExtLightContoller* group = FindOrCreate(id);
    if (!group) return;
    auto* member = static_cast<ExtLightContoller::Member*>(HashFixed_Find(group->mpMembers, key));
    if (member) {
      // With ids 7, 9, 7 the third pass finds the first one's member and moves its index from 0 to
      // 2, so SetState on group 7 switches entry 2.
      member->index = i;  // the id is listed twice: the later entry counts
    } else {
      member = new (std::nothrow) ExtLightContoller::Member{mesh, i};
      if (!member) return;
      HashFixed_Insert(group->mpMembers, key, member);
      if (HashFixed_Find(group->mpMembers, key) != member) {
        OSReport("ExtLightMgr: light group %08x is full (%u meshes); a mesh does not follow it\n", id, kMaxMembers);
        delete member;
        // FindOrCreate may have made the group just now, so it goes again if nothing else holds
        // it.
        DeleteIfUnused(id, group);
        return;
      }
    }
    // A mesh that joins late takes on the group's current state; without a light it is left as it
    // is.
    if (group->IsPresent()) Mesh3d_SetExtLightState(mesh, i, group->IsOn());
  });
}

// Must run while the mesh and its id list are still intact: members keep a raw mesh pointer that
// SetState follows.
void ExtLightMgr::RemoveMesh(Mesh3d* mesh) {
  EachId(mesh, [](u32, u32 id, u32 key) {
    ExtLightContoller* group = Find(id);
    if (!group) return;
    void* member = nullptr;
    if (HashFixed_Remove1(group->mpMembers, key, &member)) delete static_cast<ExtLightContoller::Member*>(member);
    DeleteIfUnused(id, group);
  });
}

// A new group starts off, and meshes already in the group are not switched here.
void ExtLightMgr::AddLight(u32 id) {
  if (ExtLightContoller* group = FindOrCreate(id)) group->mFlags |= ExtLightContoller::kPresent;
}

void ExtLightMgr::RemoveLight(u32 id) {
  ExtLightContoller* group = Find(id);
  if (!group) return;
  // kOn stays, so a group kept alive by its meshes remembers its state for the next AddLight.
  group->mFlags &= (u16)~ExtLightContoller::kPresent;
  if (group->NumMembers() == 0) DeleteGroup(id, group);
}

// ---- Script ---------------------------------------------------------------------------------

void ExtLightMgr::RegisterNomvexFunctions() {
  if (DScriptMgr::IsCreated())
    DScriptMgr::AddFunction("extlightmgr_setlight", 2, DExtLightTweak, nullptr);
  else
    OSReport("ExtLightMgr::RegisterNomvexFunctions - no script manager\n");
}

// Expects the light id as user data, then a number. Other types and unknown ids change nothing,
// and the result is nil in each case.
void ExtLightMgr::DExtLightTweak(int argc, int result) {
  if (argc >= 2) {
    const VM::VarType& id = VM::mpStack[0];
    const VM::VarType& on = VM::mpStack[1];
    if (id.type == VM::TYPE_USERDATA && on.type == VM::TYPE_NUMBER) {
      if (ExtLightContoller* group = Find(id.payload)) {
        // For example 0.9 and -0.9 give 0, while 1.0 and -3.5 give 1.
        const f32 f = VM::GetNumber(&on);
        // Truncated toward zero; a value beyond any integer counts as on, NaN as off.
        const int state = f != f ? 0 : (f > -1.0f && f < 1.0f) ? 0 : 1;
        group->SetState(state);
      }
    }
  }
  VM::ReturnNil(result);
}
