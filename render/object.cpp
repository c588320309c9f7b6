// The scene graph's update and lifetime.
#include "render/object.h"

#include "core/qornheap.h"

namespace {

// Each element of the list, which `visit` may unlink and free.
template <typename F>
void ForEach(List_t* list, F visit) {
  for (Node_t* n = list->head; n->next;) {
    Node_t* next = n->next;
    visit(reinterpret_cast<ObjectHead*>(n));
    n = next;
  }
}

}  // namespace

void ObjectList_Update(List_t* list, f32 dt) {
  ForEach(list, [dt](ObjectHead* obj) { ObjectHead_Update(obj, dt); });
}

void ObjectHead_Update(ObjectHead* obj, f32 dt) {
  obj->dt = dt;
  if (obj->update) {
    obj->flags |= kObjInUpdate;
    obj->update(obj);
    obj->flags &= (u16)~kObjInUpdate;
  }
  if (obj->flags & kObjDeathRequested) {
    // Still inside an outer update of the same node: it dies when that returns.
    if (!(obj->flags & kObjInUpdate)) ObjectHead_Kill(obj);
    return;
  }
  ObjectHead_UpdateMtx(obj);
  ObjectList_Update(&obj->children, dt);
}

void ObjectHead_UpdateMtx(ObjectHead* obj) {
  const u16 both = kObjTransCurrent | kObjRotCurrent;
  if ((obj->flags & both) == both) return;
  if (obj->flags & kObjRotCurrent) {
    obj->mtx.m[12] = obj->pos.x;
    obj->mtx.m[13] = obj->pos.y;
    obj->mtx.m[14] = obj->pos.z;
    obj->mtx.m[15] = 1.0f;
  } else {
    Mtx_QV(&obj->mtx, &obj->rot, &obj->pos);
  }
  obj->flags |= both;
}

void ObjectHead_Delete(ObjectHead* obj) {
  if (obj->flags & kObjInUpdate)
    obj->flags |= kObjDeathRequested;
  else
    ObjectHead_Kill(obj);
}

void ObjectHead_Kill(ObjectHead* obj) {
  if (obj->components) {
    ComponentList_Delete(obj->components);
    obj->components = nullptr;
  }
  if (obj->block) {
    Mem_Free(obj->block);
    obj->block = nullptr;
  }
  ForEach(&obj->children, ObjectHead_Kill);
  Node_Remove(&obj->links);
  if (obj->onDelete)
    obj->onDelete(obj);
  else
    Mem_Free(obj);
}

void ComponentList_Delete(ComponentList* list) {
  for (ComponentListNode* n = list->first; n;) {
    ComponentListNode* next = reinterpret_cast<ComponentListNode*>(n->links.next);
    Node_Remove(&n->links);
    // A bare chain starts without a predecessor: the next node must not point back at this one.
    if (next && next->links.prev == &n->links) next->links.prev = nullptr;
    if (n->data) Mem_Free(n->data);
    Mem_Free(n);
    n = next;
  }
  Mem_Free(list);
}
