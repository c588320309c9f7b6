/*
 * Sets up listeners and triggers in a trigger manager and checks which enter and exit callbacks
 * arrive, in what order, and what the listeners' touched lists hold. The recording callbacks
 * append to one event list that outlives each test, so tests clear it to cut off the events of
 * their own setup. Adding, removing, switching and mask changes call back within the call itself,
 * while a moved box waits for an update with positive time. The fixture creates the manager before
 * each test and destroys its listeners and triggers before the manager goes. The last two tests do
 * without the fixture: one runs the manager between starting and quitting the physics kit, the
 * other checks the conversion between mask bits, names and checksums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "tests/support/consolecapture.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The first two bits lie in the group mask 0xF8000000 given to Create, the other three in the kind
// mask 0x0001FFFF. A pair meets when it shares a bit in both ranges: 0x40000080 and 0x08000080
// share 0x80 but no group, so they do not.
constexpr u32 kPlayer = 0x40000000, kEnemies = 0x08000000, kInteract = 0x80, kCallback = 0x8000, kRumble = 0x40;

struct Event {
  char what;  // 'e' enter, 'x' exit
  TriggerComponent* trigger;
  void* user;
  // Comparing all three fields lets one vector comparison check the kind, the trigger, the user
  // pointer and the order of the calls.
  bool operator==(const Event&) const = default;
};

std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}
void OnEnter(TriggerComponent* t, void* user) { Events().push_back({'e', t, user}); }
void OnExit(TriggerComponent* t, void* user) { Events().push_back({'x', t, user}); }

// A trigger without a container: its centre is its offset.
std::unique_ptr<TriggerComponent> MakeTrigger(V_t at, float radius, u32 mask, bool on = true) {
  // The block starts as zeros and takes big-endian floats, so values go in through be_store rather
  // than by plain assignment.
  u8 params[TriggerComponent::kParamBytes] = {};
  be_store<f32>(params + TriggerComponent::kAtRange, radius);
  be_store<f32>(params + TriggerComponent::kAtOffset, at.x);
  be_store<f32>(params + TriggerComponent::kAtOffset + 4, at.y);
  be_store<f32>(params + TriggerComponent::kAtOffset + 8, at.z);
  auto t = std::make_unique<TriggerComponent>(0, nullptr, params);
  t->Init();
  // The pending mask counts once ApplyMasks has run. Both come before TurnOn, so a trigger
  // switched on around a listener is matched with its real mask.
  t->mPendingMask = mask;
  t->ApplyMasks();
  if (on) t->TurnOn();
  return t;
}

class Triggers : public testing::Test {
 protected:
  void SetUp() override {
    mConsole = std::make_unique<ConsoleCapture>();
    Events().clear();
    // A fatal failure here skips the test body, so the tests can rely on a manager being there.
    ASSERT_NE(TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr), nullptr);
  }
  void TearDown() override {
    // Touched lists lived in the test's frame.
    for (TriggerListener* l : mListeners) l->mpList = nullptr;
    // Every listener still recorded is destroyed here, so a test that destroys one itself must
    // also call Forget, or it would be destroyed twice.
    for (TriggerListener* l : mListeners) l->Destroy();
    mTriggers.clear();
    // With listeners and triggers gone, a count other than zero means that some handle was not
    // given back.
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);
    TriggerMgr::Destroy();
    mConsole.reset();
  }

  // Records the listener for TearDown and passes the fixture as the user pointer, which is why
  // expected events carry `this`. With add false the caller can finish the masks before the
  // listener joins the broadphase.
  TriggerListener* Listen(V_t at, float radius, u32 mask, bool add = true, TriggerComponent** list = nullptr,
                          int* count = nullptr, int capacity = 0) {
    TriggerListener* l = TriggerListener::Create(&at, radius, OnEnter, OnExit, this, list, count, capacity);
    EXPECT_NE(l, nullptr);
    l->maMasks[0].pending = mask;
    l->ApplyMasks();
    if (add) l->Add();
    mListeners.push_back(l);
    return l;
  }
  // The fixture keeps ownership. The returned pointer stays good while the vector grows, because
  // growth moves the owning pointers and not the components.
  TriggerComponent* Trigger(V_t at, float radius, u32 mask) {
    mTriggers.push_back(MakeTrigger(at, radius, mask));
    return mTriggers.back().get();
  }
  void Forget(TriggerListener* l) { std::erase(mListeners, l); }
  static void MoveTo(TriggerListener* l, V_t at) {
    // The box is computed from mPos, so UpdateAABB has to follow the write. Overlaps still go by
    // the old box until the next update.
    l->mPos = at;
    l->UpdateAABB();
  }

  std::unique_ptr<ConsoleCapture> mConsole;
  std::vector<TriggerListener*> mListeners;
  std::vector<std::unique_ptr<TriggerComponent>> mTriggers;
};

TEST_F(Triggers, ListenerMeetsTriggersThatShareAGroupAndAKind) {
  // All three triggers below lie half a unit from the listener with radii of 1, so position never
  // rules a pair out and the masks alone decide.
  TriggerListener* l = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* both = Trigger({0.5f, 0, 0}, 1.0f, kPlayer | kInteract | kCallback);
  Trigger({0, 0.5f, 0}, 1.0f, kEnemies | kInteract);  // no common group
  Trigger({0, 0, 0.5f}, 1.0f, kPlayer);               // no common kind
  // A trigger switched on around a listener enters at once.
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', both, this}}));
  Events().clear();

  MoveTo(l, {20, 0, 0});
  TriggerMgr::Update(kStep);
  EXPECT_EQ(Events(), (std::vector<Event>{{'x', both, this}}));
  Events().clear();
  // A listener added inside enters at once.
  l->Remove();
  MoveTo(l, {0, 0, 0});
  l->Add();
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', both, this}}));
}

TEST_F(Triggers, TwoMatchingMaskEntriesEnterAndExitTwice) {
  TriggerComponent* list[4] = {};
  int count = 0;
  // The listener stays out of the broadphase until both mask entries are applied. At x = 10 it is
  // also clear of the trigger, since the radii sum to 2.
  TriggerListener* l = Listen({10, 0, 0}, 1.0f, kPlayer | kInteract, false, list, &count, 4);
  l->mNumMasks = 2;
  l->maMasks[1].pending = kPlayer | kInteract | kRumble;
  l->ApplyMasks();
  l->Add();
  TriggerComponent* t = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  EXPECT_TRUE(Events().empty());

  MoveTo(l, {0.5f, 0, 0});
  TriggerMgr::Update(kStep);
  // Each mask entry that matches makes its own enter, so one trigger is called twice and fills two
  // places in the touched list.
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', t, this}, {'e', t, this}}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0], t);
  EXPECT_EQ(list[1], t);
  Events().clear();

  MoveTo(l, {10, 0, 0});
  TriggerMgr::Update(kStep);
  EXPECT_EQ(Events(), (std::vector<Event>{{'x', t, this}, {'x', t, this}}));
  EXPECT_EQ(count, 0);
}

TEST_F(Triggers, OverlappingPeersCallNothing) {
  // Listeners on listeners and triggers on triggers, each of them matching the others.
  TriggerListener* a = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract);
  Listen({10, 0, 0}, 1.0f, kPlayer | kInteract);
  Trigger({50, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* moving = Trigger({60, 0, 0}, 1.0f, kPlayer | kInteract);
  // The listener stops 0.5 from its peer at x = 10 with an equal mask, so only the rule that like
  // does not meet like keeps it silent.
  MoveTo(a, {10.5f, 0, 0});
  moving->mParams[TriggerComponent::kAtOffset] = 0;  // the trigger moves onto the other one
  // Without a container the trigger's centre is read from its parameters, so it moves by rewriting
  // the offset and recomputing the box, here from x = 60 to 50.5.
  be_store<f32>(moving->mParams + TriggerComponent::kAtOffset, 50.5f);
  moving->UpdateAABB();
  TriggerMgr::Update(kStep);
  EXPECT_TRUE(Events().empty());
}

TEST_F(Triggers, DestroyingSlotZeroMovesTheLastHandleAndBoxIntoIt) {
  TriggerListener* a = Listen({0, 0, 0}, 1.0f, kPlayer);
  Listen({10, 0, 0}, 1.0f, kPlayer);
  // The radius of 2 sets this box apart from the other two, so the slot check below can tell whose
  // box was moved.
  TriggerListener* c = Listen({20, 0, 0}, 2.0f, kPlayer);
  ASSERT_EQ(TriggerMgr::scBroadPhaseObjects, 3);
  TriggerMgrHkBroadPhaseHandle* first = a->mpHandle;
  TriggerMgrHkBroadPhaseHandle* last = c->mpHandle;
  ASSERT_EQ(last->mIndex, 2);

  a->Destroy();
  Forget(a);
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 2);
  // Slots stay packed: removing slot 0 of three puts the handle from slot 2 into it and leaves
  // slot 1 alone. The moved handle must learn its new index, or later moves would write to the
  // wrong box.
  EXPECT_EQ(TriggerMgr::Handle(0), last);
  EXPECT_EQ(last->mIndex, 0);
  // The box spans 20 - 2 to 20 + 2, which shows that it moved along with its handle.
  EXPECT_EQ(TriggerMgr::saAABBs[0].m_min.x, 18.0f);
  EXPECT_EQ(TriggerMgr::saAABBs[0].m_max.x, 22.0f);
  // The destroyed handle waits just past the packed ones.
  EXPECT_EQ(TriggerMgr::Handle(2), first);
  // The moved box still moves its listener.
  TriggerComponent* t = Trigger({40, 0, 0}, 1.0f, kPlayer | kInteract);
  // Until now this listener had a group bit and no kind bit, so it could not meet anything.
  c->maMasks[0].pending = kPlayer | kInteract;
  c->ApplyMasks();
  MoveTo(c, {40, 0, 0});
  TriggerMgr::Update(kStep);
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', t, this}}));
}

TEST_F(Triggers, MaskChangeExitsAndEntersWithinTheCall) {
  TriggerListener* l = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* t = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  Events().clear();
  // Both stay at the origin and no update runs, so the calls come from ApplyMasks alone. The group
  // is still shared, but 0x40 and 0x80 have no kind in common, hence the exit.
  l->maMasks[0].pending = kPlayer | kRumble;
  l->ApplyMasks();
  EXPECT_EQ(Events(), (std::vector<Event>{{'x', t, this}}));
  Events().clear();
  // The trigger's own masks go through the same protocol.
  t->mPendingMask = kPlayer | kRumble;
  t->ApplyMasks();
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', t, this}}));
}

TEST_F(Triggers, BoxesMoveOnlyInAnUpdateWithTime) {
  TriggerListener* l = Listen({10, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* t = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  MoveTo(l, {0, 0, 0});
  EXPECT_TRUE(Events().empty());
  // Zero or negative time leaves the moved box waiting rather than dropping it: the update with
  // kStep below still delivers the enter.
  TriggerMgr::Update(0.0f);
  TriggerMgr::Update(-1.0f);
  EXPECT_TRUE(Events().empty());
  TriggerMgr::Update(kStep);
  EXPECT_EQ(Events(), (std::vector<Event>{{'e', t, this}}));
}

TEST_F(Triggers, PartingAndMeetingAgainWithinOneUpdateCallsNothing) {
  // Both move far in one frame: the listener's box moves first and leaves the trigger's
  // old box, then the trigger's box catches up.
  TriggerListener* l = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* t = Trigger({0.5f, 0, 0}, 1.0f, kPlayer | kInteract);
  Events().clear();
  // On the x axis the listener's box goes to 4..6 while the trigger's is still -0.5..1.5, which
  // parts them. The trigger's box then goes to 4.5..6.5 and they overlap again, so the pair ends
  // as it began.
  MoveTo(l, {5, 0, 0});
  be_store<f32>(t->mParams + TriggerComponent::kAtOffset, 5.5f);
  t->UpdateAABB();
  TriggerMgr::Update(kStep);
  EXPECT_TRUE(Events().empty());
  // The exit shows that the pair still counted as inside after the silent update.
  MoveTo(l, {20, 0, 0});
  TriggerMgr::Update(kStep);
  EXPECT_EQ(Events(), (std::vector<Event>{{'x', t, this}}));
}

TEST_F(Triggers, SmallRadiusBecomesTheMinimum) {
  TriggerListener* l = Listen({0, 0, 0}, 0.0f, kPlayer);
  // The minimum applies to the stored radius as well as to the box, whose upper x is then 0 + 0.1.
  EXPECT_FLOAT_EQ(l->mRadius, 0.1f);
  EXPECT_FLOAT_EQ(TriggerMgr::saAABBs[l->mpHandle->mIndex].m_max.x, 0.1f);
  // This trigger is never switched on, so it takes no handle, and it is gone at the end of the
  // statement.
  EXPECT_FLOAT_EQ(MakeTrigger({0, 0, 0}, -3.0f, kPlayer, false)->mRadius, 0.1f);
}

TEST_F(Triggers, HandlesAndListenersBeyondTheLimitsAreRefused) {
  // These local owners are destroyed when the body ends, before TearDown counts the handles.
  std::vector<std::unique_ptr<TriggerComponent>> on;
  // Centres 3 apart with a radius of 1 leave a gap of 1 between neighbours. This fills all 200
  // listener places, so the next Create returns null.
  for (int i = 0; i < 200; ++i) Listen({(float)i * 3, 0, 0}, 1.0f, kPlayer);
  V_t at = {0, 0, 0};
  EXPECT_EQ(TriggerListener::Create(&at, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(mConsole->Contains("listeners are in use"));
  // These 200 triggers take the total to 400 handles, the limit that the next trigger runs into.
  for (int i = 0; i < 200; ++i) on.push_back(MakeTrigger({(float)i * 3, 50, 0}, 1.0f, kPlayer));
  ASSERT_EQ(TriggerMgr::scBroadPhaseObjects, 400);

  std::unique_ptr<TriggerComponent> extra = MakeTrigger({0, 100, 0}, 1.0f, kPlayer);
  // A refused switch-on leaves the trigger off and without a handle, so it can be tried again
  // later.
  EXPECT_FALSE(extra->mOn);
  EXPECT_EQ(extra->mpHandle, nullptr);
  EXPECT_TRUE(mConsole->Contains("handles are in use"));
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 400);
  // Each handle must hold the index of the slot it sits in, as boxes are found through that index.
  for (int i = 0; i < 400; ++i) EXPECT_EQ(TriggerMgr::Handle(i)->mIndex, i);
  // The physics broadphase keeps its own count, which must agree: the refused trigger left nothing
  // behind in it.
  EXPECT_EQ(TriggerMgr::spBroadPhase->getNumObjects(), 400);
  // Freed room is taken again.
  on.pop_back();
  // Destroying one trigger gave back its handle, so the component that was refused before now gets
  // in.
  extra->TurnOn();
  EXPECT_TRUE(extra->mOn);
}

TEST_F(Triggers, TouchedListIgnoresTriggersBeyondItsCapacity) {
  TriggerComponent* list[2] = {};
  // An address to compare with, never to be read through. It marks the place just past the
  // capacity of 1.
  TriggerComponent* guard = reinterpret_cast<TriggerComponent*>(0x1);
  int count = 0;
  TriggerComponent* a = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* b = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerListener* l = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract, true, list, &count, 1);
  list[1] = guard;
  // A full list does not hold back the callbacks: two enters arrive and one trigger is stored.
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[1], guard);
  // Which of the two enters comes first is not fixed, so either may be the one kept.
  TriggerComponent* kept = list[0];
  EXPECT_TRUE(kept == a || kept == b);
  // Exits still call back; the one held leaves the list.
  l->Remove();
  // Two enters and two exits, although just one of the triggers was ever in the list.
  EXPECT_EQ(Events().size(), 4u);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list[1], guard);
}

// A listener whose enter callback destroys itself and another trigger.
struct Wrecker {
  TriggerListener* self = nullptr;
  std::unique_ptr<TriggerComponent> victim;
  // Counts exits too, because Wreck is registered for both callbacks.
  int enters = 0;
};
void Wreck(TriggerComponent*, void* user) {
  Wrecker* w = static_cast<Wrecker*>(user);
  ++w->enters;
  if (w->self) {
    TriggerListener* l = w->self;
    // Cleared before Destroy, which calls the exits and so re-enters this function. With self
    // still set, the nested call would destroy the listener a second time.
    w->self = nullptr;
    l->Destroy();
  }
  // The first call to get here destroys the victim. Calls that follow find the pointer null and do
  // nothing.
  w->victim.reset();
}

TEST_F(Triggers, CallbackMayDestroyItsListenerAndAnotherTriggerDuringUpdate) {
  Wrecker w;
  V_t far = {30, 0, 0};
  // Created without Listen, so TearDown does not know of it: it has to destroy itself in its
  // callback.
  w.self = TriggerListener::Create(&far, 1.0f, Wreck, Wreck, &w, nullptr, nullptr, 0);
  w.self->maMasks[0].pending = kPlayer | kInteract;
  w.self->ApplyMasks();
  w.self->Add();
  TriggerComponent* seen[4] = {};
  int nSeen = 0;
  TriggerListener* watcher = Listen({30, 0, 0}, 1.0f, kPlayer | kInteract, true, seen, &nSeen, 4);
  TriggerComponent* a = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  w.victim = MakeTrigger({0.2f, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* b = Trigger({0.4f, 0, 0}, 1.0f, kPlayer | kInteract);

  w.self->mPos = V_t{0, 0, 0};
  w.self->UpdateAABB();
  // Both listeners move in the same update, so the watcher's pairs are handled around the
  // destruction of its neighbour and of a trigger it would enter.
  MoveTo(watcher, {0, 0, 0});
  TriggerMgr::Update(kStep);
  // One enter, then exits while it goes (the victim's pairs drop out once it is gone).
  EXPECT_GE(w.enters, 3);
  EXPECT_LE(w.enters, 4);
  EXPECT_EQ(w.self, nullptr);
  EXPECT_EQ(w.victim, nullptr);
  // The watcher ends up inside the two triggers that remain.
  ASSERT_EQ(nSeen, 2);
  EXPECT_TRUE((seen[0] == a && seen[1] == b) || (seen[0] == b && seen[1] == a));
  // The watcher and the two remaining triggers.
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 3);
  Events().clear();
  // A second update must find nothing left over from the pairs of the destroyed objects.
  TriggerMgr::Update(kStep);
  EXPECT_TRUE(Events().empty());
}

// Listeners and triggers that enter the broadphase beside boxes they overlap on two axes
// only enter nothing: an enter that never happened would never exit, and the trigger would
// stay in the touched list after its component is gone.
TEST_F(Triggers, AddingBesideABoxOverlappingOnTwoAxesEntersNothing) {
  // The radii sum to 2, so an offset of 2.5 leaves a gap of 0.5 on one axis while the boxes
  // overlap on the other two. Each axis gets its turn, and z is tried from both sides.
  for (V_t apart : {V_t{0, 0, 2.5f}, V_t{0, 2.5f, 0}, V_t{2.5f, 0, 0}, V_t{0, 0, -2.5f}}) {
    SCOPED_TRACE(testing::Message() << apart.x << " " << apart.y << " " << apart.z);
    TriggerComponent* list[4] = {};
    int count = 0;
    auto t = MakeTrigger(apart, 1.0f, kPlayer | kInteract);
    TriggerListener* l = Listen({0, 0, 0}, 1.0f, kPlayer | kInteract, true, list, &count, 4);
    EXPECT_EQ(count, 0);
    // Above, the trigger was in first and the listener joined it. Taking both out and adding them
    // the other way round covers the opposite order.
    l->Remove();
    t->TurnOff();
    l->Add();
    t->TurnOn();
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Events().empty());
    t.reset();
    l->Destroy();
    // The listener is already destroyed, so it must also leave the fixture's list.
    Forget(l);
  }
}

// A listener whose first callback meddles with the others while the walk is under way.
struct Meddler {
  std::function<void(TriggerComponent*)> act;  // run once, on the first callback of its kind
  // Picks the kind of callback that runs act: 'x' for an exit, 'e' for an enter.
  char on = 'x';
  std::vector<Event> events;
};
void MeddleEnter(TriggerComponent* t, void* user) {
  Meddler* m = static_cast<Meddler*>(user);
  m->events.push_back({'e', t, user});
  // The exchange empties act before calling it, so callbacks set off by the action itself find
  // nothing to run. The event is recorded first, which keeps nested events after the one that
  // caused them.
  if (m->on == 'e' && m->act) std::exchange(m->act, nullptr)(t);
}
void MeddleExit(TriggerComponent* t, void* user) {
  Meddler* m = static_cast<Meddler*>(user);
  m->events.push_back({'x', t, user});
  if (m->on == 'x' && m->act) std::exchange(m->act, nullptr)(t);
}

// The meddler's listener at the origin, in the broadphase, with a touched list of 4.
TriggerListener* Meddling(Meddler* m, TriggerComponent** list, int* count) {
  V_t at = {0, 0, 0};
  // The fixture does not record this listener, so each caller destroys it.
  TriggerListener* l = TriggerListener::Create(&at, 1.0f, MeddleEnter, MeddleExit, m, list, count, 4);
  if (!l) return nullptr;
  l->maMasks[0].pending = kPlayer | kInteract;
  l->ApplyMasks();
  l->Add();
  return l;
}

// The trigger of the two that is not the one exited.
int Other(const std::unique_ptr<TriggerComponent>* t, const TriggerComponent* exited) {
  return t[0].get() == exited ? 1 : 0;
}

// Whatever a callback does to the handles of pairs whose exits are still to come, every
// trigger the listener leaves leaves its touched list, once: a trigger kept there would be
// read after its component is gone.
TEST_F(Triggers, TriggersLeftWhileCallbacksChangeHandlesLeaveTheTouchedList) {
  // The two ways to leave: an update that moves the listener's box away, or taking the listener
  // out of the broadphase.
  enum Leave { kMove, kRemove };
  struct Case {
    const char* name;
    Leave leave;
    // What the first exit callback does, given the listener, the triggers and the one exited.
    void (*act)(TriggerListener* l, std::unique_ptr<TriggerComponent>* t, TriggerComponent* exited);
  };
  const Case cases[] = {
      {"the other trigger's masks are applied again", kMove,
       [](TriggerListener*, std::unique_ptr<TriggerComponent>* t, TriggerComponent* x) { t[Other(t, x)]->ApplyMasks(); }},
      {"the other trigger switches off", kMove,
       [](TriggerListener*, std::unique_ptr<TriggerComponent>* t, TriggerComponent* x) { t[Other(t, x)]->TurnOff(); }},
      {"the other trigger is destroyed", kMove,
       [](TriggerListener*, std::unique_ptr<TriggerComponent>* t, TriggerComponent* x) { t[Other(t, x)].reset(); }},
      {"the listener's masks are applied again", kMove,
       [](TriggerListener* l, std::unique_ptr<TriggerComponent>*, TriggerComponent*) { l->ApplyMasks(); }},
      {"removed, the other trigger switches off", kRemove,
       [](TriggerListener*, std::unique_ptr<TriggerComponent>* t, TriggerComponent* x) { t[Other(t, x)]->TurnOff(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TriggerComponent> t[2] = {MakeTrigger({0, 0, 0}, 1.0f, kPlayer | kInteract),
                                              MakeTrigger({0.3f, 0, 0}, 1.0f, kPlayer | kInteract)};
    // Plain addresses for comparing with the events later. One of the triggers may have been
    // destroyed by then, so they must not be read through.
    const TriggerComponent* before[2] = {t[0].get(), t[1].get()};
    TriggerComponent* list[4] = {};
    int count = 0;
    Meddler m;
    TriggerListener* l = Meddling(&m, list, &count);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(count, 2);
    m.events.clear();
    // Set after both enters and after the events are cleared, so it waits for the first exit. It
    // holds references to locals of this pass, all of which outlive the listener.
    m.act = [&](TriggerComponent* x) { c.act(l, t, x); };

    if (c.leave == kMove) {
      MoveTo(l, {20, 0, 0});
      TriggerMgr::Update(kStep);
    } else {
      l->Remove();
    }
    EXPECT_EQ(count, 0);
    for (const TriggerComponent* b : before) {
      // Exactly one exit for each trigger, including the one that the callback switched off or
      // destroyed: none is lost and none is repeated.
      EXPECT_EQ(std::count(m.events.begin(), m.events.end(), Event{'x', const_cast<TriggerComponent*>(b), &m}), 1);
    }
    // Added back far away, it meets nothing; the list stays empty.
    if (c.leave == kRemove) l->Remove();
    MoveTo(l, {20, 0, 0});
    l->Add();
    TriggerMgr::Update(kStep);
    EXPECT_EQ(count, 0);
    // Must come before the pass ends, as the listener points at list, count and m.
    l->Destroy();
  }
}

TEST_F(Triggers, TriggerSwitchedOffByAnEnterInTheSameUpdateLeavesTheTouchedList) {
  // The listener steps from one trigger into another; the new one's enter switches the old
  // one off before the update's exits run.
  TriggerComponent* list[4] = {};
  int count = 0;
  Meddler m;
  // The action has to run on the enter of the new trigger, while the exit of the old one is still
  // to come.
  m.on = 'e';
  TriggerListener* l = Meddling(&m, list, &count);
  ASSERT_NE(l, nullptr);
  TriggerComponent* old = Trigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
  TriggerComponent* next = Trigger({10, 0, 0}, 1.0f, kPlayer | kInteract);
  // Only the old trigger is in reach at first, because the other is 10 away.
  ASSERT_EQ(count, 1);
  m.events.clear();
  m.act = [&](TriggerComponent*) { old->TurnOff(); };
  MoveTo(l, {10, 0, 0});
  TriggerMgr::Update(kStep);
  // The enter comes first, and its action switches the old trigger off. The exit still arrives,
  // once, and frees its place in the list.
  EXPECT_EQ(m.events, (std::vector<Event>{{'e', next, &m}, {'x', old, &m}}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0], next);
  l->Destroy();
}

TEST(TriggerKit, HandlesComeFromTheKitsMemoryWhileItRuns) {
  ConsoleCapture console;
  HavokPhysics::Init();
  // Taken before Create, so the drop checked below includes the memory that the manager itself
  // takes.
  const u32 freeBefore = Heap_FreeBytes(HavokPhysics::mpHavokHeap);
  ASSERT_NE(TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr), nullptr);
  // Later calls keep the one manager and its masks.
  EXPECT_EQ(TriggerMgr::Create(0, 0, nullptr, nullptr), TriggerMgr::spTriggerMgr);
  // A second Create that took its arguments would have set this mask to 0.
  EXPECT_EQ(TriggerMgrHkBroadPhaseHandle::sGroupMask, 0xF8000000u);
  EXPECT_LT(Heap_FreeBytes(HavokPhysics::mpHavokHeap), freeBefore);
  {
    std::unique_ptr<TriggerComponent> t = MakeTrigger({0, 0, 0}, 1.0f, kPlayer | kInteract);
    // The trigger has met nothing yet. This drops events left by earlier tests, since no fixture
    // has cleared them.
    Events().clear();
    V_t at = {0, 0, 0};
    TriggerListener* l = TriggerListener::Create(&at, 1.0f, OnEnter, OnExit, nullptr, nullptr, nullptr, 0);
    l->maMasks[0].pending = kPlayer | kInteract;
    l->ApplyMasks();
    l->Add();
    // Destroying a listener that is still inside a trigger calls the exit first, so each enter
    // keeps its counterpart.
    l->Destroy();
    EXPECT_EQ(Events(), (std::vector<Event>{{'e', t.get(), nullptr}, {'x', t.get(), nullptr}}));
  }
  TriggerMgr::Destroy();
  EXPECT_EQ(TriggerMgr::spTriggerMgr, nullptr);
  HavokPhysics::Quit();
}

TEST(TriggerNames, ParseTextAndCrcsAndBackToText) {
  struct Case {
    const char* text;
    u32 mask;
  } cases[] = {
      {"player|Interact, camerashake", (1u << 30) | (1u << 7) | (1u << 13)},
      {"  ,|PLAYER||", 1u << 30},
      {"players nonsense", 0},
      {"", 0},
      {"person data", 1u | (1u << 31)},
  };
  // Words are matched whole and without regard to case, so "players" sets nothing. Runs of spaces,
  // commas and bars separate words, and unknown words are skipped.
  for (const Case& c : cases) EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr(c.text), c.mask) << c.text;
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr(nullptr), 0u);

  const int crcs[] = {(int)CrcLower("player"), (int)CrcLower("interact"), 12345, 0};
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterCrc32(crcs, 4), (1u << 30) | (1u << 7) | (1u << 17));
  // Index and bit number agree: entry 15 belongs to bit 15, the 0x8000 of kCallback.
  EXPECT_EQ(TriggerMgr_GetParseArrayCrc32()[15], TriggerComponent::kPlayerCallbackCrc);
  EXPECT_EQ(TriggerMgr_GetParseArrayCrc32()[20], 0);
  EXPECT_STREQ(TriggerMgr_GetParseArrayString()[31], "data");

  char out[64];
  TriggerMgr::ParseCollisionFilterToStr((1u << 7) | (1u << 30), out, sizeof out);
  // Names come out from the lowest bit up, so bit 7 precedes bit 30 whatever order the mask was
  // put together in.
  EXPECT_STREQ(out, "interact|player");
  TriggerMgr::ParseCollisionFilterToStr(0, out, sizeof out);
  EXPECT_STREQ(out, "");
  ConsoleCapture console;
  char small[12];
  // Filling the buffer first makes a missing terminator show up in the comparison.
  std::memset(small, 'z', sizeof small);
  TriggerMgr::ParseCollisionFilterToStr((1u << 7) | (1u << 30), small, sizeof small);
  // The full text needs 15 characters and a terminator, more than the 12 bytes given. The cut
  // falls between names, so "interact" stays whole and no part of "player" follows.
  EXPECT_STREQ(small, "interact");
  EXPECT_TRUE(console.Contains("cut"));
}

}  // namespace
