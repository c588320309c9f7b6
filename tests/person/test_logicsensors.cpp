// Logic components, ray-cast and vision sensors and hanging ropes placed as objects (with a
// probe that logs what their object is sent), at 1/60 s steps on a floor whose top is y 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "components/gameplay/randomcreationcomponent.h"
#include "components/gameplay/raycastcomponent.h"
#include "components/gameplay/ropecomponent.h"
#include "components/gameplay/statectrlcomponent.h"
#include "components/gameplay/timedstatecontrolcomponent.h"
#include "components/gameplay/timercomponent.h"
#include "components/gameplay/visioncomponent.h"
#include "core/bigendian.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/reportfile.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "render/varnis.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;
using containertest::Log;
using containertest::Name;

constexpr const char* kArchetypes = R"(<archetypes>
  <archetype name="t_state" persistent="false">
    <component name="c" type="statecontrol"/><component name="A" type="probe"/>
  </archetype>
  <archetype name="t_timed" persistent="false">
    <component name="c" type="timedstatecontrol"/><component name="A" type="probe"/>
  </archetype>
  <archetype name="t_timed_text" persistent="false">
    <component name="c" type="timedstatecontrol">
      <bool name="isactive" value="true"/>
      <multilist name="0x31C2774D" numlists="2" numitems="2">
        <mllist type="float"><mlitem value="0"/><mlitem value="0"/></mllist>
        <mllist type="crc32"><mlitem value="two"/><mlitem value="three"/></mllist>
      </multilist>
    </component>
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="t_timer" persistent="false">
    <component name="c" type="timer"/><component name="A" type="probe"/>
  </archetype>
  <archetype name="t_random" persistent="false">
    <component name="c" type="randomcreation"/><component name="A" type="probe"/>
  </archetype>
  <archetype name="t_child" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="t_ray" persistent="false">
    <component name="c" type="raycast"/>
  </archetype>
  <archetype name="t_vision" persistent="false">
    <component name="c" type="vision"/><component name="A" type="probe"/>
  </archetype>
  <archetype name="t_rope" persistent="false">
    <component name="c" type="rope"/>
  </archetype>
</archetypes>)";

u32 F(float v) {
  u32 w;
  std::memcpy(&w, &v, 4);
  return w;
}

class LogicSensorTest : public SplineFixture {
 protected:
  void SetUp() override {
    SplineFixture::SetUp();
    if (HasFatalFailure()) return;
    ReportFileScope file("data/objects/sensors.at");  // lines about the objects' parameters name it
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    for (const char* n : {"go", "one", "two", "three", "stop", "done", "seen", "gone", "on", "off"}) Name(n);
  }
  struct Rec {
    u32 key;
    int kind;
    std::vector<u32> words;
  };
  // An object of the archetype at the place, its component "c" given the records.
  // An object of the archetype at the place.
  ComponentContainer* Object(const char* name, const char* archetype, V_t at, const std::string& records = "") {
    Name(name);
    Load(romtext::Rom(name, archetype, at, records));
    ComponentContainer* c = Place(name);
    if (c) c->UpdateCompMtx();
    return c;
  }
  template <class T>
  T* Obj(const char* name, const char* archetype, V_t at, const std::vector<Rec>& recs) {
    std::string records;
    if (!recs.empty()) {
      records = "entry 14\n" + romtext::Record(CrcLower("c"), 0, {(u32)T::kType}, false);
      for (size_t i = 0; i < recs.size(); ++i)
        records += romtext::Record(recs[i].key, recs[i].kind, recs[i].words, i + 1 == recs.size());
      records += "end\n";
    }
    ComponentContainer* c = Object(name, archetype, at, records);
    return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
  }
  // A person of no body and no physics (its head and body are its place).
  PersonSim* Bare(int slot, V_t at) {
    PersonSim* p = &mPersons[slot];
    p->Create(&at, 0.0f, Desc("walker"), nullptr, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 0, 0, 0, nullptr,
              nullptr, 0);
    return p;
  }
  // The messages the object's probe was sent, in order.
  static std::vector<std::string> Sent(const char* object) {
    std::vector<std::string> out;
    const std::string who = std::string(object) + ".A.msg ";
    for (const std::string& line : Log())
      if (line.compare(0, who.size(), who) == 0) out.push_back(line.substr(who.size()));
    return out;
  }
  static void Step(Component* c, int frames = 1) {
    for (int i = 0; i < frames; ++i) c->Update(kStep);
  }
};

using Msgs = std::vector<std::string>;

// ---- Logic ---------------------------------------------------------------------------------------

TEST_F(LogicSensorTest, StateControlsStepThroughTheirMessagesAndTimersRunOnce) {
  auto* s = Obj<StateCtrlComponent>("st", "t_state", {0, 0, 0},
                                     {{StateCtrlComponent::kKeyTrigger, 2, {Name("go")}},
                                      {StateCtrlComponent::kKeyMessages, 6, {3, Name("one"), Name("two"), Name("three")}}});
  ASSERT_NE(s, nullptr);
  Log().clear();
  // The state control comes before the probe: each step reaches the probe before the trigger.
  for (int i = 0; i < 4; ++i) s->mpContainer->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(Sent("st"), (Msgs{"one", "go", "two", "go", "three", "go", "one", "go"}));
  u8 word[4];
  s->PersistenceSave(word);
  EXPECT_EQ(be_load<u32>(word), 0u);
  s->PersistenceReset();
  EXPECT_EQ(s->mIndex, 0xFFFFFFFFu);
  // An empty list: the trigger does nothing.
  auto* empty = Obj<StateCtrlComponent>("st0", "t_state", {0, 0, 0}, {{StateCtrlComponent::kKeyTrigger, 2, {Name("go")}}});
  ASSERT_NE(empty, nullptr);
  Log().clear();
  empty->Message((int)Name("go"));
  EXPECT_TRUE(Sent("st0").empty());
  EXPECT_EQ(empty->mIndex, 0xFFFFFFFFu);

  // A timer restarted while running starts from its whole time and sends once.
  auto* t = Obj<TimerComponent>("tm", "t_timer", {0, 0, 0},
                                 {{TimerComponent::kKeyRunning, 2, {1}},
                                  {TimerComponent::kKeyStartMsg, 2, {Name("go")}},
                                  {TimerComponent::kKeyTime, 1, {F(0.5f)}},
                                  {TimerComponent::kKeyDoneMsg, 2, {Name("done")}}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mRunning, 1);  // parameter 1 at the reset
  Log().clear();
  Step(t, 20);
  t->Message((int)Name("go"));
  EXPECT_FLOAT_EQ(t->mRemaining, 0.5f);
  Step(t, 29);
  EXPECT_TRUE(Sent("tm").empty());
  Step(t, 2);
  EXPECT_EQ(Sent("tm"), (Msgs{"done"}));
  EXPECT_EQ(t->mRunning, 0);
  EXPECT_EQ(t->IsDead(), 1);
  Step(t, 60);
  EXPECT_EQ(Sent("tm").size(), 1u);
  // Loaded with running 0 it stays silent although parameter 1 is set.
  u8 block[8];
  be_store<u32>(block, 0);
  be_store<f32>(block + 4, 0.1f);
  EXPECT_EQ(t->PersistenceLoad(block), block + 8);
  Log().clear();
  Step(t, 30);
  EXPECT_TRUE(Sent("tm").empty());
}

TEST_F(LogicSensorTest, TimedCyclesAndRandomCreationsAndTheirSaves) {
  // Entry times 0: one entry a frame, round the cycle, to the children too when asked.
  auto* c = Obj<TimedStateControlComponent>(
      "cy", "t_timed", {0, 0, 0},
      {{TimedStateControlComponent::kKeyStartMsg, 2, {Name("go")}},
       {TimedStateControlComponent::kKeyStopMsg, 2, {Name("stop")}},
       {TimedStateControlComponent::kKeyEntries, 9, {3, F(0), Name("one"), F(0), Name("two"), F(0), Name("three")}}});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mRunning, 0);
  EXPECT_EQ(c->IsDead(), 1);
  Log().clear();
  Step(c, 2);
  EXPECT_TRUE(Sent("cy").empty());
  c->Message((int)Name("go"));
  EXPECT_EQ(c->IsDead(), 0);
  Step(c, 4);
  EXPECT_EQ(Sent("cy"), (Msgs{"one", "two", "three", "one"}));
  u8 block[12];
  c->PersistenceSave(block);
  EXPECT_EQ(be_load<u32>(block), 1u);
  EXPECT_EQ(be_load<u32>(block + 8), 1u);
  c->Message((int)Name("stop"));
  Step(c, 3);
  EXPECT_EQ(Sent("cy").size(), 4u);
  // A saved entry beyond the cycle (a damaged save) starts the cycle again.
  be_store<u32>(block + 8, 7);
  EXPECT_EQ(c->PersistenceLoad(block), block + 12);
  Log().clear();
  Step(c, 2);
  EXPECT_EQ(Sent("cy"), (Msgs{"one", "two"}));
  // Timed entries: 0.25 s each.
  auto* slow = Obj<TimedStateControlComponent>(
      "cy2", "t_timed", {0, 0, 0},
      {{TimedStateControlComponent::kKeyRunning, 2, {1}},
       {TimedStateControlComponent::kKeyEntries, 9, {2, F(0.25f), Name("one"), F(0.25f), Name("two")}}});
  ASSERT_NE(slow, nullptr);
  Log().clear();
  Step(slow, 14);
  EXPECT_TRUE(Sent("cy2").empty());
  Step(slow, 2);
  EXPECT_EQ(Sent("cy2"), (Msgs{"one"}));
  Step(slow, 16);
  EXPECT_EQ(Sent("cy2"), (Msgs{"one", "two"}));
  // The cycle as archetype text gives it: a float and a message column.
  auto* text = Obj<TimedStateControlComponent>("cy4", "t_timed_text", {0, 0, 0}, {});
  ASSERT_NE(text, nullptr);
  Log().clear();
  Step(text, 3);
  EXPECT_EQ(Sent("cy4"), (Msgs{"two", "three", "two"}));
  // An empty cycle never runs.
  auto* none = Obj<TimedStateControlComponent>("cy3", "t_timed", {0, 0, 0},
                                                {{TimedStateControlComponent::kKeyRunning, 2, {1}},
                                                 {TimedStateControlComponent::kKeyStartMsg, 2, {Name("go")}}});
  ASSERT_NE(none, nullptr);
  none->Message((int)Name("go"));
  Step(none, 3);
  EXPECT_EQ(none->mRunning, 0);

  // Random creations: a count above the children messages each once, 0 none; fired once,
  // and not again after a save and load.
  struct Case {
    u32 count;
    int sent;
  } cases[] = {{5, 3}, {2, 2}, {0, 0}};
  int k = 0;
  for (const Case& cs : cases) {
    const std::string name = "rc" + std::to_string(k);
    auto* r = Obj<RandomCreationComponent>(name.c_str(), "t_random", {0, 0, 0},
                                            {{RandomCreationComponent::kKeyCount, 2, {cs.count}},
                                             {RandomCreationComponent::kKeyMessage, 2, {Name("go")}}});
    ASSERT_NE(r, nullptr);
    std::vector<std::string> kids;
    for (int i = 0; i < 3; ++i) {
      kids.push_back(name + "_kid" + std::to_string(i));
      ComponentContainer* kid = Object(kids.back().c_str(), "t_child", {0, 0, 0});
      ASSERT_NE(kid, nullptr);
      r->mpContainer->AddChild(kid, 0, 0);
    }
    Log().clear();
    Step(r, 3);
    int sent = 0;
    for (const std::string& kid : kids) {
      const Msgs got = Sent(kid.c_str());
      EXPECT_LE(got.size(), 1u) << kid;
      sent += (int)got.size();
    }
    EXPECT_EQ(sent, cs.sent) << cs.count;
    u8 word[4];
    r->PersistenceSave(word);
    EXPECT_EQ(be_load<u32>(word), 0u);
    r->PersistenceReset();
    r->PersistenceLoad(word);
    Log().clear();
    Step(r, 2);
    for (const std::string& kid : kids) EXPECT_TRUE(Sent(kid.c_str()).empty()) << kid;
    ++k;
  }
}

// ---- Sensors -------------------------------------------------------------------------------------

TEST_F(LogicSensorTest, ARayCastSensorSitsOnTheSurfaceItMeets) {
  // A wall whose face looks down -z at z 7.8 (x -3..3, up to 3), besides the floor.
  AddFixedBox({0, 1.5f, 8.0f}, {3, 3, 0.2f});
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* what;
    V_t from, side, up, forward;  // the object's place and axes
    V_t rows[4];                  // the matrix it gets
  } cases[] = {
      // Straight down onto the floor: the forward axis is parallel to the normal and so is
      // the first fallback (0 long): the second one, (0, N.z, -N.y), as it is.
      {"down", {0, 5, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, 0.01f, 0}}},
      // Straight at the wall: the first fallback, (N.z, 0, -N.x) normalised.
      {"wall", {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 7.79f}}},
      // Down at 45 degrees: the side is forward x normal, normalised.
      {"slanted",
       {0, 5, 0},
       {1, 0, 0},
       {0, h, h},
       {0, -h, h},
       {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0.01f * h, 5.0f - 0.01f * h}}},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string name = "ray" + std::to_string(k++);
    auto* r = Obj<RayCastComponent>(name.c_str(), "t_ray", c.from,
                                     {{RayCastComponent::kKeyActive, 2, {1}},
                                      {RayCastComponent::kKeyLength, 1, {F(10.0f)}},
                                      {RayCastComponent::kKeyFilter, 2, {5}}});
    ASSERT_NE(r, nullptr) << c.what;
    Mtx_t local;
    SetMtxRow(&local, 0, c.side, 0);
    SetMtxRow(&local, 1, c.up, 0);
    SetMtxRow(&local, 2, c.forward, 0);
    SetMtxRow(&local, 3, c.from, 1);
    r->mpContainer->SetLocalMtx(&local);
    r->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
    Step(r);
    const Mtx_t& m = *r->mpContainer->GetWorldMtx();
    for (int row = 0; row < 4; ++row)
      ExpectNear(MtxRow(m, row), c.rows[row], 1e-4f, (std::string(c.what) + " row " + std::to_string(row)).c_str());
    // Too short to reach: left where its parent put it.
    be_store<f32>(r->mParams + RayCastComponent::kAtLength, 1.0f);
    r->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
    Step(r);
    for (int row = 0; row < 4; ++row)
      ExpectNear(MtxRow(*r->mpContainer->GetWorldMtx(), row), MtxRow(local, row), 1e-6f, c.what);
    // Switched off (and saved so): it no longer follows the surface.
    be_store<f32>(r->mParams + RayCastComponent::kAtLength, 10.0f);
    u8 word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    r->PersistenceLoad(word);
    EXPECT_EQ(r->mActive, 1) << c.what;
    be_store<u32>(word, 0);
    EXPECT_EQ(r->PersistenceLoad(word), word + 4);
    r->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
    Step(r);
    ExpectNear(MtxRow(*r->mpContainer->GetWorldMtx(), 3), c.from, 1e-6f, c.what);
  }
}

TEST_F(LogicSensorTest, AVisionSensorSeesPlayersInRangeInItsConeAndInClearSight) {
  // At the origin 1 up, looking along +z; a 90 degree cone (cos 45 degrees), range 10.
  auto* v = Obj<VisionComponent>("eye", "t_vision", {0, 1, 0},
                                  {{VisionComponent::kKeyActive, 2, {1}},
                                   {VisionComponent::kKeyOnMsg, 2, {Name("on")}},
                                   {VisionComponent::kKeyOffMsg, 2, {Name("off")}},
                                   {VisionComponent::kKeyCone, 13, {F(90.0f)}},
                                   {VisionComponent::kKeyRange, 1, {F(10.0f)}},
                                   {VisionComponent::kKeyEnterMsg, 2, {Name("seen")}},
                                   {VisionComponent::kKeyExitMsg, 2, {Name("gone")}}});
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(be_load<f32>(v->mParams + VisionComponent::kAtCone), std::cos(0.7853982f), 1e-6f);
  EXPECT_EQ(v->mActive, 1);
  PersonSim* a = Bare(0, {0, 0, 30});
  PersonSim* b = Bare(1, {0, 0, 40});
  ASSERT_NE(PlayerMgr::CreatePlayer(&a->mPos, 0, 0, 0, 0), nullptr);
  // The manager fills only the first slot: the second player is put in by hand.
  EXPECT_EQ(PlayerMgr::CreatePlayer(&b->mPos, 0, 0, 0, 0), nullptr);
  const Mtx_t second = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b->mPos.x, b->mPos.y, b->mPos.z, 1}};
  PlayerMgr::mpMgr->mapPlayers[1] = new Player(&second, 0, 0);
  PlayerMgr::mpMgr->mapPlayers[1]->mIndex = 1;
  ++PlayerMgr::mpMgr->mNumPlayers;
  PlayerMgr::GetPlayer(0)->mpPersonSim = a;
  PlayerMgr::GetPlayer(1)->mpPersonSim = b;
  // Where a point is seen: the table moves a player's person so that its head lies there.
  auto headAt = [](PersonSim* p, V_t at) {
    V_t head;
    p->GetHeadPosition(&head);
    p->mPos = Add(p->mPos, Sub(at, head));
    V_t body;
    p->GetBodyPosition(&body);
    return body;
  };
  Log().clear();
  Step(v);
  EXPECT_TRUE(Sent("eye").empty());  // both far away
  // Exactly at the range: not seen (the body, below, is farther still).
  const V_t eye = {0, 1, 0};
  headAt(a, Add(eye, {0, 0, 10.0f}));
  Step(v);
  EXPECT_TRUE(Sent("eye").empty());
  // Just inside: seen, with both players in sight one enter message.
  headAt(a, Add(eye, {0, 0, 9.9f}));
  headAt(b, Add(eye, {1, 0, 5.0f}));
  Step(v, 3);
  EXPECT_EQ(Sent("eye"), (Msgs{"seen"}));
  // One leaves: still seen; both gone: the exit.
  b->mPos = {0, 0, 40};
  Step(v);
  EXPECT_EQ(Sent("eye").size(), 1u);
  a->mPos = {0, 0, -30};
  Step(v);
  EXPECT_EQ(Sent("eye"), (Msgs{"seen", "gone"}));
  // Exactly on the cone's edge (45 degrees out) a point is seen.
  const float c = be_load<f32>(v->mParams + VisionComponent::kAtCone);
  const float s = std::sqrt(1.0f - c * c);
  headAt(a, Add(eye, {4.0f * s, 0, 4.0f * c}));
  V_t head;
  a->GetHeadPosition(&head);
  V_t d = Sub(head, eye);
  d = Scale(d, 1.0f / Length(d));
  ASSERT_GE(d.z, c);  // on or just inside the edge in floats
  Step(v);
  EXPECT_EQ(Sent("eye").back(), "seen");
  // Switched off while seeing: no exit; on again: an enter.
  Log().clear();
  v->mpContainer->SendMsg((int)Name("off"), 0);
  Step(v, 2);
  EXPECT_EQ(Sent("eye"), (Msgs{"off"}));
  EXPECT_EQ(v->mSeeing, 0);
  v->mpContainer->SendMsg((int)Name("on"), 0);
  Step(v);
  EXPECT_EQ(Sent("eye"), (Msgs{"off", "on", "seen"}));
  // A wall between blocks the sight.
  headAt(a, Add(eye, {0, 0, 6.0f}));
  Step(v);
  AddFixedBox({0, 1.5f, 3.0f}, {3, 3, 0.2f});
  Log().clear();
  Step(v);
  EXPECT_EQ(Sent("eye"), (Msgs{"gone"}));
  PlayerMgr::GetPlayer(0)->mpPersonSim = nullptr;
  PlayerMgr::GetPlayer(1)->mpPersonSim = nullptr;
}

// ---- Hanging ropes -------------------------------------------------------------------------------

TEST_F(LogicSensorTest, AHangingRopeSagsBetweenItsEndsAndFallsWhenLetGo) {
  auto rec = [](u32 segments, float length, u32 startFree, u32 endFree) {
    return std::vector<Rec>{{RopeComponent::kKeyOnAtReset, 2, {1}},
                            {RopeComponent::kKeySegments, 2, {segments}},
                            {RopeComponent::kKeyLength, 1, {F(length)}},
                            {RopeComponent::kKeyStartFree, 2, {startFree}},
                            {RopeComponent::kKeyEndFree, 2, {endFree}},
                            {RopeComponent::kKeyFreeStartMsg, 2, {Name("one")}},
                            {RopeComponent::kKeyFreeEndMsg, 2, {Name("two")}}};
  };
  // Hung from (0, 5, 0) along +z, 4 long in 8 segments: both ends pinned.
  auto* r = Obj<RopeComponent>("hang", "t_rope", {0, 5, 0}, rec(8, 4.0f, 0, 0));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mNumPoints, 9);
  ExpectNear(r->mFixedEnd, {0, 5, 4}, 1e-5f, "fixed end");
  Step(r, 60);
  const RopeComponent::Point* p = r->mpPoints;
  ExpectNear(p[0].pos, {0, 5, 0}, 1e-5f, "start pinned");
  ExpectNear(p[8].pos, {0, 5, 4}, 1e-5f, "end pinned");
  EXPECT_LT(p[4].pos.y, 5.0f);  // sags
  // Moving the object moves only the first point.
  const Mtx_t moved = At(1, 5, 0);
  r->mpContainer->SetLocalMtx(&moved);
  r->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
  Step(r);
  ExpectNear(p[0].pos, {1, 5, 0}, 1e-5f, "start follows");
  ExpectNear(p[8].pos, {0, 5, 4}, 1e-5f, "end stays");
  // Positions along the rope: beyond the length the last point, below 0 the first.
  V_t at;
  r->GetPositionOnRope(&at, 9.0f);
  ExpectNear(at, p[8].pos, 0.0f, "last");
  r->GetPositionOnRope(&at, -1.0f);
  ExpectNear(at, p[0].pos, 0.0f, "first");
  r->GetPositionOnRope(&at, 0.75f);
  ExpectNear(at, Add(p[1].pos, Scale(Sub(p[2].pos, p[1].pos), 0.5f)), 1e-5f, "between");

  // Let go of the end over the floor: it falls onto the floor's plane; again: nothing.
  r->mpContainer->SendMsg((int)Name("two"), 0);
  EXPECT_EQ(r->mEndFree, 1);
  EXPECT_EQ(r->mGroundOn, 1);
  ExpectNear(r->mGroundNormal, {0, 1, 0}, 1e-4f, "floor normal");
  EXPECT_NEAR(r->mGroundDist, 0.0f, 1e-4f);
  r->mGroundDist = 7.0f;
  r->FreeEnd(1);
  EXPECT_EQ(r->mGroundDist, 7.0f);  // no second release
  r->mGroundDist = 0.0f;
  // Hung from 1 up, the 4 long rope comes to lie on the floor, none of it below.
  const Mtx_t low = At(1, 1, 0);
  r->mpContainer->SetLocalMtx(&low);
  r->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
  Step(r, 240);
  for (int i = 0; i < r->mNumPoints; ++i) EXPECT_GE(p[i].pos.y, -1e-4f) << i;
  EXPECT_NEAR(p[8].pos.y, 0.0f, 0.05f);

  // Released over nothing within the length + 50: free without a ground plane.
  auto* high = Obj<RopeComponent>("high", "t_rope", {100, 80, 100}, rec(4, 2.0f, 0, 0));
  ASSERT_NE(high, nullptr);
  high->FreeStart(1);
  EXPECT_EQ(high->mStartFree, 1);
  EXPECT_EQ(high->mGroundOn, 0);
  // A heavier point (inverse mass 0.5) moves less than its neighbours in one pass.
  auto* heavy = Obj<RopeComponent>("heavy", "t_rope", {0, 20, 20}, rec(4, 2.0f, 1, 1));
  ASSERT_NE(heavy, nullptr);
  heavy->AddMass(2.0f, 1.0f);
  EXPECT_EQ(heavy->mAttached, 2);
  // No mass, a negative one or none at all: refused with a line, the heavier point kept.
  for (float bad : {0.0f, -1.0f, std::nanf("")}) {
    mConsole->Clear();
    heavy->AddMass(bad, 0.0f);
    EXPECT_EQ(mConsole->Count("refused"), 1) << bad;
    EXPECT_EQ(heavy->mAttachedInvMass, 0.5f) << bad;
    EXPECT_EQ(heavy->mAttached, 2) << bad;
  }
  for (int i = 0; i < heavy->mNumPoints; ++i)
    heavy->mpPoints[i].pos = heavy->mpPoints[i].prev = {0, 20, 20 + 0.25f * (float)i};  // squeezed to half
  const V_t before[5] = {heavy->mpPoints[0].pos, heavy->mpPoints[1].pos, heavy->mpPoints[2].pos,
                         heavy->mpPoints[3].pos, heavy->mpPoints[4].pos};
  Step(heavy);
  const float moved2 = std::fabs(heavy->mpPoints[2].pos.z - before[2].z);
  EXPECT_LT(moved2, std::fabs(heavy->mpPoints[3].pos.z - before[3].z));
  EXPECT_LT(moved2, std::fabs(heavy->mpPoints[1].pos.z - before[1].z) + 1e-6f);

  // Saved with both ends free it loads switched off; with one free end, that end free and
  // the ground plane back.
  u8 block[20];
  EXPECT_EQ(heavy->PersistenceSave(block), block + 20);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[3], 0);
  heavy->PersistenceLoad(block);
  EXPECT_EQ(heavy->mOn, 0);
  EXPECT_EQ(r->PersistenceSave(block), block + 20);
  r->PersistenceReset();
  EXPECT_EQ(r->mEndFree, 0);
  EXPECT_EQ(r->mGroundOn, 0);
  r->PersistenceLoad(block);
  EXPECT_EQ(r->mOn, 1);
  EXPECT_EQ(r->mEndFree, 1);
  EXPECT_EQ(r->mGroundOn, 1);

  // Two points in one place: the constraint pass leaves that segment alone (no 0/0).
  for (int i = 0; i < heavy->mNumPoints; ++i) heavy->mpPoints[i].pos = heavy->mpPoints[i].prev = {0, 20, 20};
  heavy->mOn = 1;
  Step(heavy);
  for (int i = 0; i < heavy->mNumPoints; ++i) {
    EXPECT_TRUE(std::isfinite(heavy->mpPoints[i].pos.x) && std::isfinite(heavy->mpPoints[i].pos.y) &&
                std::isfinite(heavy->mpPoints[i].pos.z))
        << i;
  }

  // No segments or more than it can simulate, or no length or one beyond any float: a
  // console line, no points, nothing simulated or drawn.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Bad {
    const char* name;
    u32 segments;
    float length;
  } bad[] = {{"none", 0, 4.0f},       {"minus", 0xFFFFFFFFu, 4.0f}, {"short", 4, 0.0f}, {"shorter", 4, -2.0f},
             {"most", 0x7FFFFFFFu, 4.0f}, {"many", 1001, 4.0f},      {"far", 4, inf},    {"nan", 4, nan}};
  for (const Bad& b : bad) {
    mConsole->Clear();
    auto* none = Obj<RopeComponent>(b.name, "t_rope", {0, 5, 10}, rec(b.segments, b.length, 0, 0));
    ASSERT_NE(none, nullptr) << b.name;
    EXPECT_EQ(mConsole->Count("no rope"), 1) << b.name;
    // The line names the object's archetype and where it was written, once.
    EXPECT_EQ(mConsole->Count("of archetype 't_rope' (data/objects/sensors.at line 33): "), 1) << mConsole->Text();
    // A length that is no float is refused as its record is applied: one line more.
    EXPECT_EQ(mConsole->Count("of archetype 't_rope'"), std::isfinite(b.length) ? 1 : 2) << mConsole->Text();
    EXPECT_EQ(mConsole->Count("is no float a parameter holds"), std::isfinite(b.length) ? 0 : 1);
    EXPECT_EQ(none->mNumPoints, 0) << b.name;
    Step(none, 3);
    none->FreeEnd(1);
    none->AddMass(2.0f, 1.0f);
    at = {7, 7, 7};
    none->GetPositionOnRope(&at, 1.0f);
    ExpectNear(at, {7, 7, 7}, 0.0f, b.name);
    EXPECT_EQ(none->Render(0), 0) << b.name;
    EXPECT_EQ(none->Render(1), 0) << b.name;
  }
  // The ribbon: ten vertices a segment and two at the end, in one strip.
  wiiglInit();
  GXRecord_Start(false, true);
  EXPECT_EQ(r->Render(0), 1);
  int vertices = 0;
  for (const GXCallRecord& call : GXRecord_Calls()) {
    unsigned code = 0, n = 0;
    if (std::string(call.name) == "GXPrimitive" && std::sscanf(call.args.c_str(), "0x%X, %u", &code, &n) == 2) {
      EXPECT_EQ(code, 0x98u);
      vertices += (int)n;
    }
  }
  GXRecord_Stop();
  EXPECT_EQ(vertices, 8 * 10 + 2);
}

}  // namespace
