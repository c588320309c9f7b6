// The scene graph: ObjectHead nodes with a local matrix, update, render and delete callbacks
// and child lists.
#pragma once
#include "core/node.h"
#include "core/qornmath.h"
#include "core/types.h"

// A chain of owned data blocks; the last node's next link is null.
struct ComponentListNode {
  Node_t links;
  void* data;  // owned, may be null
};
struct ComponentList {
  ComponentListNode* first;
};

// ObjectHead flags.
constexpr u16 kObjVisible = 0x1;
constexpr u16 kObjDrawChildren = 0x8;
constexpr u16 kObjInUpdate = 0x10;
constexpr u16 kObjDeathRequested = 0x20;
constexpr u16 kObjNoMatrix = 0x40;  // drawn in the parent's frame
constexpr u16 kObjTransCurrent = 0x4000;
constexpr u16 kObjRotCurrent = 0x8000;

struct ObjectHead;
typedef void (*ObjectHeadFunc)(ObjectHead* obj);

struct ObjectHead {
  Node_t links;
  f32 dt;  // the last update's time step
  u16 flags;
  ObjectHeadFunc update;
  ObjectHeadFunc onDelete;  // when null, the node is freed
  ObjectHeadFunc render;
  V_t pos;
  Q_t rot;
  List_t children;
  Mtx_t mtx;                  // local: the hierarchy is composed while drawing
  void* block;                // owned, freed when the node dies
  ComponentList* components;  // owned, deleted when the node dies
};

// Depth first, each node before its children. A node that asked for its death dies here (after
// its own callback returned), and its subtree is skipped this frame.
void ObjectList_Update(List_t* list, f32 dt);
void ObjectHead_Update(ObjectHead* obj, f32 dt);
// The local matrix from rotation and position, where they are not current.
void ObjectHead_UpdateMtx(ObjectHead* obj);
// Draws a visible node (and its children when asked) through the GL matrix stack.
void ObjectHead_Render(ObjectHead* obj);
// Inside its own update the node only asks for its death; otherwise it dies at once.
void ObjectHead_Delete(ObjectHead* obj);
// Frees what the node owns, kills its children, unlinks it and calls its delete callback (or
// frees it).
void ObjectHead_Kill(ObjectHead* obj);
void ComponentList_Delete(ComponentList* list);
