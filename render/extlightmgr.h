// External lights: switchable light groups named by an id. Placed meshes carry pre-lit
// vertex colours for every on/off combination of up to eight such lights; switching a
// group moves every member mesh to the matching colour set.
#pragma once
#include "core/hashfixed.h"
#include "core/types.h"

struct Mesh3d;

// One light group (the name is spelled as the game's code always spelled it).
class ExtLightContoller {
 public:
  enum : u16 { kPresent = 0x1, kOn = 0x2 };
  struct Member {
    Mesh3d* mesh;
    u32 index;  // of the group's id within the mesh's id list
  };

  ExtLightContoller();
  ~ExtLightContoller();
  ExtLightContoller(const ExtLightContoller&) = delete;
  ExtLightContoller& operator=(const ExtLightContoller&) = delete;

  // Switches every member's light when the on state changes.
  void SetState(int on);
  bool IsOn() const { return (mFlags & kOn) != 0; }
  bool IsPresent() const { return (mFlags & kPresent) != 0; }
  u32 NumMembers() const { return mpMembers ? HashFixed_NumEntries(mpMembers) : 0; }

  HashFixed* mpMembers;  // Mesh3d address -> Member
  u16 mFlags;
};

class ExtLightMgr {
 public:
  static void Create();
  static void Destroy();
  static bool Exists() { return mpMgr != nullptr; }

  // Called when a stream mesh resolves or resumes / is suspended or deleted.
  static void AddMesh(Mesh3d* mesh);
  static void RemoveMesh(Mesh3d* mesh);
  // Called by light components: a light of the id exists / no longer exists.
  static void AddLight(u32 id);
  static void RemoveLight(u32 id);
  // The group of an id, or null.
  static ExtLightContoller* Find(u32 id);

  // "extlightmgr_setlight"(id, on).
  static void RegisterNomvexFunctions();
  static void DExtLightTweak(int argc, int result);

  static ExtLightMgr* mpMgr;
  HashFixed* mpGroups;  // light id -> ExtLightContoller

 private:
  static ExtLightContoller* FindOrCreate(u32 id);
  static void DeleteGroup(u32 id, ExtLightContoller* group);
  // Deletes the group when no mesh follows it and no light of its id exists.
  static void DeleteIfUnused(u32 id, ExtLightContoller* group);
  // fn(index, id, mesh key) for each external-light id of the mesh.
  template <class Fn>
  static void EachId(Mesh3d* mesh, Fn fn);
};
