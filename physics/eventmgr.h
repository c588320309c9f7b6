// The collision and bullet event dispatcher: code subscribes a callback to contacts
// between collision layers or named objects, and to bullet hits on them.
//
// Subscriptions live in 251 buckets by key; each bucket holds the first event of its chain
// in place (key 0 marks an empty head) and further events of the chain are allocated and
// linked in second place. A removed head takes its follower's place; during a dispatch it
// is emptied instead and its followers stay linked behind it. A collision key hashes two identifiers (layer name CRCs or object
// name CRCs; layer 0's name stands for anything); a bullet key is one identifier itself.
//
// The manager owns a collision listener on the physics world that, for every new contact
// point, plays the collision sounds of the two surfaces and dispatches the contact. Weapons
// report their hits through CallBulletEvents.
//
// Main thread only; collision dispatch runs inside the physics step. A callback may
// unregister events (its own among them) while a dispatch runs: they leave their chains at
// once and are freed when the outermost dispatch returns.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkworld.h"

// Hands every new contact point of the world to the dispatcher.
class EventCollisionListener : public hkCollisionListener {
 public:
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}
};

class EventMgr {
 public:
  static constexpr u32 kNumBuckets = 251;
  // The debug page's rows.
  static constexpr int kDebugRows = 13;

  typedef void (*Callback)(void* user, void* data);

  struct Event {
    u32 key;  // 0: an empty bucket head
    Event* next;
    Callback callback;
    void* user;
  };

  // What collision callbacks receive.
  struct CollisionEventData {
    hkWorldObject* mpObjectA;  // the owner of the first root collidable
    hkWorldObject* mpObjectB;  // the owner of the second
    V_t mNormal;
    V_t mPosition;
    f32 mProjectedSpeed;  // the speed at which the two approach along the normal
  };

  // What bullet callbacks receive: the object hit, then the weapon's record.
  struct BulletEventData {
    hkWorldObject* mpObject;
    void* mpWeapon;
    f32 mDamage;
    f32 mForce;
    V_t mPosition;
    V_t mNormal;
    V_t mOrigin;     // where the shot started
    V_t mDirection;  // unit, the way the shot went
  };

  // Makes the manager once, with its listener on the physics world (when there is one).
  static void Create();
  // Frees every event left, takes the listener off the world and clears the manager.
  static void Destroy();

  // Adds an event: the empty bucket head takes it, else it is linked second in the chain.
  // Null without a manager, for key 0 (which would read as an empty head) or when memory
  // runs out.
  static Event* RegisterEvent(u32 key, Callback callback, void* user);
  // Removes the first event of the key and callback in chain order; nothing when none is.
  static void UnregisterEvent(u32 key, Callback callback);
  static Event* RegisterCollisionEvent(int a, int b, Callback callback, void* user);
  static void UnregisterCollisionEvent(int a, int b, Callback callback);
  static Event* RegisterBulletEvent(int id, Callback callback, void* user);
  static void UnregisterBulletEvent(int id, Callback callback);

  // The key of a pair of identifiers: the CRC-32 of both, the smaller (signed) first, each
  // written most significant byte first.
  static u32 CollisionKey(int a, int b);
  // Calls the events of the contact's eight keys: (L1, L2), (L1, A), (A, L2), (N1, L2),
  // (N2, L1), (N1, A), (N2, A), (N1, N2), with L the layer names, N the object names and A
  // layer 0's name.
  static void CallCollisionEvents(CollisionEventData* data);
  // Calls the events of the hit object's layer name, then those of its name.
  static void CallBulletEvents(BulletEventData* data);

  // The debug page: moves the selection with UP and DOWN of player 1; non-zero while A or
  // B is held, which closes the page.
  static int UpdateDebugInfo();
  static void RenderDebugInfo();
  // The first row the debug page shows.
  static int DebugFirstRow(int selected, int count);

  static EventMgr* mpMgr;  // null while no level runs

  int mNumEvents = 0;
  int mSelected = 0;
  Event maBuckets[kNumBuckets] = {};
  EventCollisionListener mListener;
  hkWorld* mpListenedWorld = nullptr;  // the world the listener was added to
  // Dispatches under way, and the events unregistered meanwhile (freed when the outermost
  // ends).
  int mDispatchDepth = 0;
  Event* mpRetired = nullptr;

 private:
  void CallKey(u32 key, void* data);
  void FreeRetired();
};
