/*
 * Hands physics contacts and bullet events to callbacks subscribed under a 32-bit key, kept in a
 * hash table whose bucket heads are themselves event nodes. Collision subscriptions hash a pair of
 * layer or name values into the key; bullet subscriptions use their id directly. The contact
 * listener fills a record, plays the surface sounds and then tries the eight keys the two objects
 * can match. Key 0 marks an empty node, so it can never be subscribed. Chain nodes removed while
 * callbacks run are parked and freed when the outermost dispatch ends.
 */
#include "physics/eventmgr.h"

#include <new>

#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/gltextmgr.h"

EventMgr* EventMgr::mpMgr = nullptr;

namespace {

constexpr u32 kButtonUp = 1u << 30, kButtonDown = 1u << 28;
constexpr u32 kButtonCloseA = 1u << 19, kButtonCloseB = 1u << 21;

// The layer name CRC and the name of a kit object (0 and 0 for none).
u32 LayerOf(const hkWorldObject* o) {
  const u32 info = o ? o->getCollidable()->getCollisionFilterInfo() : 0;
  return HavokPhysics::CollisionLayerToCrc32(HavokPhysics::GetCollisionFilterLayer(info));
}
u32 NameOf(const hkWorldObject* o) { return o ? (u32)HavokPhysics::GetObjectName(o) : 0; }

}  // namespace

// ---- Life -------------------------------------------------------------------------------

void EventMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) EventMgr;
  if (!mpMgr) {
    OSReport("EventMgr::Create - Error, no memory for the event manager\n");
    return;
  }
  // The listener is hooked only to a world that exists at this moment; a later call returns early
  // above and does not hook a newer one. Subscriptions and bullet events work without a world.
  if (hkWorld* world = HavokPhysics::GetWorld()) {
    world->addCollisionListener(&mpMgr->mListener);
    mpMgr->mpListenedWorld = world;
  }
}

void EventMgr::Destroy() {
  EventMgr* m = mpMgr;
  if (!m) return;
  for (Event& head : m->maBuckets) {
    for (Event* e = head.next; e;) {
      Event* next = e->next;
      delete e;
      e = next;
    }
  }
  // Retired nodes are already unlinked from their buckets, so the loop above has not deleted them.
  m->FreeRetired();
  // The world may have been replaced since Create; the stored pointer is only used while it is
  // still the current world.
  if (m->mpListenedWorld && m->mpListenedWorld == HavokPhysics::GetWorld())
    m->mpListenedWorld->removeCollisionListener(&m->mListener);
  delete m;
  mpMgr = nullptr;
}

// ---- Subscriptions -------------------------------------------------------------------------

EventMgr::Event* EventMgr::RegisterEvent(u32 key, Callback callback, void* user) {
  EventMgr* m = mpMgr;
  if (!m) return nullptr;
  if (key == 0) {
    OSReport("EventMgr::RegisterEvent - Error, key 0 cannot be told from an empty event: refused\n");
    return nullptr;
  }
  Event& head = m->maBuckets[key % kNumBuckets];
  Event* e;
  if (head.key == 0) {
    e = &head;  // its chain (left by a head removed during a dispatch) stays behind it
  } else {
    e = new (std::nothrow) Event;
    if (!e) {
      OSReport("EventMgr::RegisterEvent - Error, no memory for event 0x%08x\n", key);
      return nullptr;
    }
    // Inserting right behind the head makes the newest chain node run first after the head. A walk
    // still standing on the head reaches it in the same dispatch; one further along does not.
    e->next = head.next;
    head.next = e;
  }
  e->key = key;
  e->callback = callback;
  e->user = user;
  ++m->mNumEvents;
  return e;
}

// Removes one subscription per call, the first whose key and callback match. The user pointer is
// not compared, so a pair registered twice needs two calls.
void EventMgr::UnregisterEvent(u32 key, Callback callback) {
  EventMgr* m = mpMgr;
  if (!m || key == 0) return;
  Event* head = &m->maBuckets[key % kNumBuckets];
  Event* prev = nullptr;
  for (Event* e = head; e; prev = e, e = e->next) {
    if (e->key != key || e->callback != callback) continue;
    --m->mNumEvents;
    // Without a predecessor this is the head, which lies inside the bucket array and cannot be
    // deleted, only overwritten or emptied.
    if (!prev) {
      if (e->next && m->mDispatchDepth == 0) {
        // The head takes its follower's place.
        Event* follower = e->next;
        *e = *follower;
        delete follower;
      } else {
        // Empty; during a dispatch its followers stay linked behind it, so that the walk
        // standing on it goes on to them.
        e->key = 0;
        e->callback = nullptr;
        e->user = nullptr;
      }
      return;
    }
    prev->next = e->next;
    // Nested dispatches can stand on different nodes, so any depth above 0 defers the delete. The
    // kept link may lead to a node retired later, which also stays allocated until then.
    if (m->mDispatchDepth > 0) {
      // A dispatch may stand on it: it keeps its link and never matches until the
      // outermost dispatch is over. The retired list runs through the user pointers.
      e->key = 0;
      e->callback = nullptr;
      e->user = m->mpRetired;
      m->mpRetired = e;
    } else {
      delete e;
    }
    return;
  }
}

u32 EventMgr::CollisionKey(int a, int b) {
  // Ordering the two values makes the key independent of argument order: (2, 1) and (1, 2) both
  // hash the bytes 0 0 0 1 0 0 0 2. The comparison is signed, and registering and dispatching must
  // share it.
  const int first = a < b ? a : b, second = a < b ? b : a;
  u8 pair[8];
  for (int i = 0; i < 4; ++i) {
    pair[i] = (u8)((u32)first >> (24 - 8 * i));
    pair[4 + i] = (u8)((u32)second >> (24 - 8 * i));
  }
  return qorncrc32(0, pair, 8);
}

EventMgr::Event* EventMgr::RegisterCollisionEvent(int a, int b, Callback callback, void* user) {
  return RegisterEvent(CollisionKey(a, b), callback, user);
}

void EventMgr::UnregisterCollisionEvent(int a, int b, Callback callback) {
  UnregisterEvent(CollisionKey(a, b), callback);
}

EventMgr::Event* EventMgr::RegisterBulletEvent(int id, Callback callback, void* user) {
  // The id is matched unhashed against the hit object's layer CRC and name in CallBulletEvents. An
  // id of 0 is refused by RegisterEvent.
  return RegisterEvent((u32)id, callback, user);
}

void EventMgr::UnregisterBulletEvent(int id, Callback callback) { UnregisterEvent((u32)id, callback); }

// ---- Dispatch -----------------------------------------------------------------------------

void EventMgr::CallKey(u32 key, void* data) {
  if (key == 0) return;  // empty heads carry key 0: nothing is subscribed under it
  ++mDispatchDepth;
  for (Event* e = &maBuckets[key % kNumBuckets]; e; e = e->next)
    if (e->key == key && e->callback) e->callback(e->user, data);
  if (--mDispatchDepth == 0) FreeRetired();
}

void EventMgr::FreeRetired() {
  while (Event* e = mpRetired) {
    // The next link sits in the node itself, so it is read before the delete.
    mpRetired = static_cast<Event*>(e->user);
    delete e;
  }
}

void EventMgr::CallCollisionEvents(CollisionEventData* data) {
  EventMgr* m = mpMgr;
  if (!m || !data) return;
  const int l1 = (int)LayerOf(data->mpObjectA), l2 = (int)LayerOf(data->mpObjectB);
  const int n1 = (int)NameOf(data->mpObjectA), n2 = (int)NameOf(data->mpObjectB);
  const int any = (int)HavokPhysics::CollisionLayerToCrc32(0);
  // Equal keys are not merged: for two objects of one layer the second and third keys coincide,
  // and a subscriber to that layer against any is called twice. The record keeps A and B in
  // contact order, whichever way round the callback was registered.
  const u32 keys[8] = {CollisionKey(l1, l2), CollisionKey(l1, any), CollisionKey(any, l2), CollisionKey(n1, l2),
                       CollisionKey(n2, l1), CollisionKey(n1, any), CollisionKey(n2, any), CollisionKey(n1, n2)};
  for (u32 key : keys) {
    if (!mpMgr) return;  // a callback ended the level
    mpMgr->CallKey(key, data);
  }
}

void EventMgr::CallBulletEvents(BulletEventData* data) {
  EventMgr* m = mpMgr;
  if (!m || !data) return;
  const u32 layer = LayerOf(data->mpObject), name = NameOf(data->mpObject);
  m->CallKey(layer, data);
  if (mpMgr) mpMgr->CallKey(name, data);
}

void EventCollisionListener::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  const hkCollidable* a = event.m_bodyA ? event.m_bodyA->getRootCollidable() : nullptr;
  const hkCollidable* b = event.m_bodyB ? event.m_bodyB->getRootCollidable() : nullptr;
  // Zeroed first, so a contact without a point reports a zero normal and position.
  EventMgr::CollisionEventData data = {};
  data.mpObjectA = a ? a->getOwner() : nullptr;
  data.mpObjectB = b ? b->getOwner() : nullptr;
  if (event.m_contactPoint) {
    data.mNormal = ToV(event.m_contactPoint->getNormal());
    data.mPosition = ToV(event.m_contactPoint->getPosition());
  }
  data.mProjectedSpeed = event.m_projectedVelocity;
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(
      data.mpObjectA ? HavokPhysics::GetObjectSurfaceComponent(data.mpObjectA) : nullptr,
      data.mpObjectB ? HavokPhysics::GetObjectSurfaceComponent(data.mpObjectB) : nullptr, data.mProjectedSpeed,
      data.mPosition);
  EventMgr::CallCollisionEvents(&data);
}

// ---- The debug page --------------------------------------------------------------------------

int EventMgr::UpdateDebugInfo() {
  EventMgr* m = mpMgr;
  const Input* in = Sys_Input1;
  if (!m || !in) return 0;
  // With no events the modulo below would divide by zero.
  if (m->mNumEvents > 0) {
    if (in->pressed & kButtonUp) --m->mSelected;
    if (in->pressed & kButtonDown) ++m->mSelected;
    // Wraps both ways and pulls the selection back after removals: with 5 events, 5 becomes 0, 7
    // becomes 2, and -1 stays -1 until the next line makes it 4.
    m->mSelected %= m->mNumEvents;
    if (m->mSelected < 0) m->mSelected += m->mNumEvents;
  }
  return (in->held & (kButtonCloseA | kButtonCloseB)) != 0;
}

int EventMgr::DebugFirstRow(int selected, int count) {
  // Keeps six rows above the selection where possible: in a long list, selection 10 starts at row
  // 4 and selection 3 at row 0. Near the end the second bound keeps the page full.
  const int first = selected - 6 < count - kDebugRows ? selected - 6 : count - kDebugRows;
  return first > 0 ? first : 0;
}

void EventMgr::RenderDebugInfo() {
  EventMgr* m = mpMgr;
  if (!m) return;
  glTextMgr::print(320.0f, 432.0f, 1, 1, 1, 1, 0, "Events");
  f32 oldX = 1.0f, oldY = 1.0f;
  glTextMgr::GetScale(oldX, oldY);
  glTextMgr::SetScale(oldX * 0.5f, oldY * 0.5f);
  glTextMgr::print(320.0f, 408.0f, 1, 1, 1, 1, 0, "(Use debug build for more info)");
  glTextMgr::SetScale(oldX, oldY);
  glTextMgr::print(32.0f, 384.0f, 1, 1, 1, 1, 1, "Type:");
  glTextMgr::print(192.0f, 384.0f, 1, 1, 1, 1, 1, "Key:");
  glTextMgr::print(320.0f, 384.0f, 1, 1, 1, 1, 1, "Function:");
  const int first = DebugFirstRow(m->mSelected, m->mNumEvents);
  const int last = first + kDebugRows < m->mNumEvents ? first + kDebugRows : m->mNumEvents;
  int index = 0;
  for (const Event& head : m->maBuckets) {
    for (const Event* e = &head; e && index < last; e = e->next) {
      // Emptied heads are skipped uncounted, so the index agrees with mNumEvents and mSelected.
      if (e->key == 0) continue;
      if (index++ < first) continue;
      // The index has already moved on, hence the -1: with first at 4, event 4 is drawn at 360 and
      // event 5 at 345.6.
      const f32 y = 360.0f - 14.4f * (f32)(index - 1 - first);
      const f32 c = index - 1 == m->mSelected ? 1.0f : 0.5f;
      glTextMgr::print(192.0f, y, c, c, c, 1, 1, "0x%08x", e->key);
      glTextMgr::print(320.0f, y, c, c, c, 1, 1, "%p", reinterpret_cast<void*>(e->callback));
    }
    if (index >= last) break;
  }
}
