// Drawing the scene graph.
#include "render/gl.h"
#include "render/object.h"

// Draws an object and then its children, depth first and inside its matrix when it has one; an
// invisible object hides its whole subtree.
void ObjectHead_Render(ObjectHead* obj) {
  if (!(obj->flags & kObjVisible)) return;
  const bool ownFrame = !(obj->flags & kObjNoMatrix);
  if (ownFrame) glPushMultMatrixf(obj->mtx.m);
  if (obj->render) obj->render(obj);
  if (obj->flags & kObjDrawChildren) {
    for (Node_t* n = obj->children.head; n->next; n = n->next) ObjectHead_Render(reinterpret_cast<ObjectHead*>(n));
  }
  if (ownFrame) glPopMatrix();
}
