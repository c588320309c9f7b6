// Cut-scene and actor components: skipping once finished (and across a save), the cameras a
// scene collects, its start and stop messages, and actors playing a person that the test
// stands in for (the performer's calls record what the actor asks): the performer keys, the
// placements, the animations in order with the idle follow-up, the scene held while an
// animation loads, the notes, a stop mid-animation, and performers that are missing or gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/presentation/cameracomponent.h"
#include "components/presentation/cutscenecomponents.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "person/personsim.h"
#include "resources/rominstancestr.h"
#include "tests/components/presentation/presentationfixture.h"

namespace {

using containertest::Heard;
using containertest::Name;
using containertest::Rom;
using CS = CutsceneComponent;
using AC = ActorComponent;

const char* kSceneArchetypes = R"(<archetypes>
  <archetype name="scene" eventscript="thingevent" persistent="false">
    <component name="S" type="cutscene">
      <crc32 name="0x8541406C" value="scene_go"/>
      <crc32 name="0xF7BE9018" value="scene_halt"/>
      <crc32 name="0x18069735" value="scene_done"/>
      <bool name="0xB12E777F" value="true"/>
    </component>
  </archetype>
  <archetype name="shot" eventscript="thingevent" persistent="false">
    <component name="C" type="camera"/>
  </archetype>
  <archetype name="shotscene" eventscript="thingevent" persistent="false">
    <component name="C" type="camera"/>
    <component name="S" type="cutscene">
      <crc32 name="0x18069735" value="scene_done"/>
      <bool name="0x3356F7D1" value="true"/>
    </component>
  </archetype>
  <archetype name="bare" eventscript="thingevent" persistent="false"/>
  <archetype name="cast" persistent="false">
    <component name="S" type="cutscene"/>
    <component name="A" type="actor">
      <crc32 name="0x992FC97A" value="player"/>
      <crc32 name="0x8CD71C63" value="opt_on"/>
      <crc32 name="0x44C69FE4" value="opt_off"/>
      <bool name="0x730A7100" value="true"/>
    </component>
  </archetype>
</archetypes>)";

// ---- The scene's side of the game ----------------------------------------------------------

struct SceneCalls {
  std::vector<std::string> calls;
};
SceneCalls* gScene = nullptr;

const CutsceneSceneCalls kSceneCalls = {
    [](CS*) { gScene->calls.push_back("start"); },
    [](int force, CS*) { gScene->calls.push_back("stop " + std::to_string(force)); },
    [](int on) { gScene->calls.push_back("hero " + std::to_string(on)); },
};

// ---- A stand-in performer -------------------------------------------------------------------

struct Stage {
  PersonSim person;
  std::vector<std::string> calls;  // what the actor asked, in order
  int live = 1;
  int notes = 0;  // fired on the next update
  int agentFound = 1;
  V_t pos = {};
  float yaw = 0.0f;
  int place = -1;
  std::vector<void*> waiting;  // actors awaiting an animation
  int refuse = 0;              // the cache refuses requests
};
Stage* gStage = nullptr;

std::string Hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

void Enter(const V_t* pos, float yaw, int place) {
  gStage->pos = *pos;
  gStage->yaw = yaw;
  gStage->place = place;
}

const ActorPerformerCalls kPerformer = {
    [](const V_t* pos, float yaw, int place, int index) {
      Enter(pos, yaw, place);
      gStage->calls.push_back("enter player " + std::to_string(index));
      return &gStage->person;
    },
    [](const V_t* pos, float yaw, int place, int index) {
      Enter(pos, yaw, place);
      gStage->calls.push_back("exit player " + std::to_string(index));
    },
    [](u32 name, const V_t* pos, float yaw, int place) -> PersonSim* {
      Enter(pos, yaw, place);
      gStage->calls.push_back("enter agent " + Hex(name));
      return gStage->agentFound ? &gStage->person : nullptr;
    },
    [](u32 name, const V_t* pos, float yaw, int place) {
      Enter(pos, yaw, place);
      gStage->calls.push_back("exit agent " + Hex(name));
    },
    [](PersonSim*) { return gStage->live; },
    [](PersonSim* p) { return p->mState == PersonSim::kStateUserAnim ? p->mUserAnimSubState : -1; },
    [](PersonSim* p) { return p->Is(PSF_DONTRENDER) ? 1 : 0; },
    [](PersonSim*) {
      const int n = gStage->notes;
      gStage->notes = 0;
      return n;
    },
    [](PersonSim*, u32 line) { gStage->calls.push_back("vo " + containertest::Text(line)); },
    [](PersonSim*) { gStage->calls.push_back("stopvo"); },
    [](PersonSim* p, int on) { p->Set(PSF_DONTRENDER, on != 0); },
    [](PersonSim* p, u32 anim, u32 followUp, int option) {
      gStage->calls.push_back("play " + containertest::Text(anim) + " then " +
                              (followUp ? containertest::Text(followUp) : "0") + " option " + std::to_string(option));
      p->mState = PersonSim::kStateUserAnim;
      p->mUserAnimSubState = 100;
      return 1;
    },
    [](PersonSim* p) {
      gStage->calls.push_back("cancel");
      p->mUserAnimSubState = 202;  // the trailing idle of the cancelled animation
    },
    [](PersonSim*) { return Name("idle"); },
    [](u32 anim, void (*)(void*, SkelAnim*), void* data) {
      if (gStage->refuse) return 0;
      gStage->calls.push_back("get " + containertest::Text(anim));
      gStage->waiting.push_back(data);
      return 1;
    },
    [](u32 anim, void (*)(void*, SkelAnim*), void*) { gStage->calls.push_back("release " + containertest::Text(anim)); },
};

class CutsceneTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    ArchetypeMgr::ParseFile(kSceneArchetypes, (int)std::strlen(kSceneArchetypes));
    for (const char* n : {"scene_go", "scene_halt", "scene_done", "player", "opt_on", "opt_off", "idle", "wave",
                          "bow", "nod", "hello", "bye", "spot_in", "spot_out", "agent_kim"})
      Name(n);
    gScene = &mScene;
    gStage = &mStage;
    CutsceneComponent_pSceneCalls = &kSceneCalls;
    ActorComponent_pPerformerCalls = &kPerformer;
    mStage.person.mState = PersonSim::kStateIdle;
  }
  void TearDown() override {
    for (auto it = mObjects.rbegin(); it != mObjects.rend(); ++it) Destroy(*it);
    mObjects.clear();
    for (void* list : mLists) Mem_Free(list);
    mRoms.clear();
    CutsceneComponent_pSceneCalls = nullptr;
    ActorComponent_pPerformerCalls = nullptr;
    gScene = nullptr;
    gStage = nullptr;
    PresentationTest::TearDown();
  }
  ComponentContainer* Object(const char* archetype, const char* name) {
    mObjects.push_back(Make(archetype, name));
    return mObjects.back();
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
  }
  // A list parameter (count, then the names) in console memory, for the test's length.
  u32 List(const std::vector<const char*>& names) {
    u8* list = static_cast<u8*>(_Mem_Alloc(4 + 4 * (u32)names.size()));
    be_store<u32>(list, (u32)names.size());
    for (size_t i = 0; i < names.size(); ++i) be_store<u32>(list + 4 + 4 * i, Name(names[i]));
    mLists.push_back(list);
    return toGuest(list);
  }
  // The calls the performer got since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> c;
    c.swap(mStage.calls);
    return c;
  }
  // The animation cache hands over everything asked for so far.
  void Arrive() {
    std::vector<void*> w;
    w.swap(mStage.waiting);
    for (void* a : w) AC::AnimLoadedCB(a, nullptr);
  }
  // A cast of one actor (performer key) with those animations and voice lines.
  AC* Cast(u32 performer, const std::vector<const char*>& anims, const std::vector<const char*>& voices = {}) {
    ComponentContainer* c = Object("cast", "cast");
    AC* a = Of<AC>(c);
    EXPECT_NE(a, nullptr);
    if (!a) return nullptr;
    a->SetWord(AC::kAtPerformer, performer);
    a->SetWord(AC::kAtAnims, List(anims));
    a->SetWord(AC::kAtVoices, List(voices));
    EXPECT_EQ(a->mpScene, Of<CS>(c));
    return a;
  }
  // A placement rom instance with that position and rotation quaternion, streamed in.
  void Placement(const char* name, V_t pos, Q_t rot) {
    mRoms.push_back(std::make_unique<Rom>(name, nullptr, pos));
    ASSERT_NE(mRoms.back()->Make(), nullptr);
    RomInstanceStr* e = RomInstanceStr::Create(Name(name), 0, 0);
    ASSERT_NE(e, nullptr);
    auto* ri = const_cast<RomInstance*>(e->RomInstance());
    ASSERT_NE(ri, nullptr);
    ri->rot[0] = rot.x, ri->rot[1] = rot.y, ri->rot[2] = rot.z, ri->rot[3] = rot.w;
    e->Delete(0);
  }

  SceneCalls mScene;
  Stage mStage;
  std::vector<ComponentContainer*> mObjects;
  std::vector<void*> mLists;
  std::vector<std::unique_ptr<Rom>> mRoms;
};

// ---- The scene --------------------------------------------------------------------------------

TEST_F(CutsceneTest, SkippingOnceFinishedAndAcrossASave) {
  CS* s = Of<CS>(Object("scene", "scene"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetType(), (int)0x0AFED0AD);
  EXPECT_EQ(s->PersistenceSize(), 4);
  // Parameter 11 only: not the first time.
  EXPECT_EQ(s->IsSkippable(), 0);
  s->SendFinishedMessage();
  EXPECT_EQ(s->IsSkippable(), 1);
  EXPECT_EQ(Heard(s->mpContainer), "scene_done");
  EXPECT_EQ(mScene.calls, std::vector<std::string>{"hero 0"});
  u8 word[4] = {};
  EXPECT_EQ(s->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 1u);

  // A fresh scene loading that word can be skipped; a zero word never clears the flag.
  CS* fresh = Of<CS>(Object("scene", "scene2"));
  EXPECT_EQ(fresh->IsSkippable(), 0);
  EXPECT_EQ(fresh->PersistenceLoad(word), word + 4);
  EXPECT_EQ(fresh->IsSkippable(), 1);
  be_store<u32>(word, 0);
  fresh->PersistenceLoad(word);
  EXPECT_EQ(fresh->IsSkippable(), 1);

  // Parameter 10 always skips; neither: never.
  const struct {
    u32 always, once;
    int finished, skippable;
  } cases[] = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 1}};
  for (const auto& c : cases) {
    s->SetWord(CS::kAtAlwaysSkippable, c.always);
    s->SetWord(CS::kAtSkippableWhenFinished, c.once);
    s->mFinished = c.finished;
    EXPECT_EQ(s->IsSkippable(), c.skippable) << c.always << c.once << c.finished;
  }
}

TEST_F(CutsceneTest, MessagesStartAndStopTheSceneAndTheResetStartsIt) {
  ComponentContainer* o = Object("scene", "scene");
  CS* s = Of<CS>(o);
  o->SendMsg((int)Name("scene_go"), 0);
  s->SetWord(CS::kAtHideHero, 1);
  o->SendMsg((int)Name("scene_go"), 0);
  o->SendMsg((int)Name("scene_halt"), 0);
  EXPECT_EQ(mScene.calls, (std::vector<std::string>{"start", "hero 0", "start", "hero 1", "stop 0", "hero 0"}));
  mScene.calls.clear();
  s->PersistenceReset();
  EXPECT_TRUE(mScene.calls.empty());
  s->SetWord(CS::kAtStartAtReset, 1);
  s->PersistenceReset();
  EXPECT_EQ(mScene.calls, std::vector<std::string>{"start"});
  // Without the game's calls nothing starts (and nothing breaks).
  CutsceneComponent_pSceneCalls = nullptr;
  o->SendMsg((int)Name("scene_go"), 0);
  s->SendFinishedMessage();
  EXPECT_EQ(s->mFinished, 1);
}

TEST_F(CutsceneTest, CamerasComeDepthFirstThenByNameAndAtMostTwenty) {
  // scene (camera) -> a (camera) -> a1 (camera), a2 (no camera) -> a21 (camera); b (camera).
  ComponentContainer* scene = Object("shotscene", "scene");
  ComponentContainer* a = Object("shot", "a");
  ComponentContainer* a1 = Object("shot", "a1");
  ComponentContainer* a2 = Object("bare", "a2");
  ComponentContainer* a21 = Object("shot", "a21");
  ComponentContainer* b = Object("shot", "b");
  // One found by name through the container manager.
  const Mtx_t origin = At(0, 0, 0);
  ComponentContainer* named =
      ComponentContainerMgr::CreateContainer(&origin, (int)Name("shot"), 0, (int)Name("named"), 0, nullptr);
  ASSERT_NE(named, nullptr);
  mObjects.push_back(named);
  // Children are linked at the front: the last added is the first child.
  scene->AddChild(b, 0, 0);
  scene->AddChild(a, 0, 0);
  a->AddChild(a2, 0, 0);
  a->AddChild(a1, 0, 0);
  a2->AddChild(a21, 0, 0);
  CS* s = Of<CS>(scene);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(ComponentContainerMgr::FindContainer((int)Name("named")));
  s->SetWord(CS::kAtCameraObjects, List({"named", "nowhere"}));

  CameraComponent* out[CS::kMaxCameras] = {};
  const int n = s->GetCameras(out, CS::kMaxCameras);
  std::vector<ComponentContainer*> order;
  for (int i = 0; i < n; ++i) order.push_back(out[i]->mpContainer);
  EXPECT_EQ(order, (std::vector<ComponentContainer*>{scene, a, a1, a21, b, named}));
  // Capped by max.
  EXPECT_EQ(s->GetCameras(out, 3), 3);
  EXPECT_EQ(out[2]->mpContainer, a1);
  // Without parameter 7 only the own camera and the named ones.
  s->SetWord(CS::kAtDescendants, 0);
  EXPECT_EQ(s->GetCameras(out, CS::kMaxCameras), 2);
  EXPECT_EQ(out[1]->mpContainer, named);

  // 25 cameras give 20.
  s->SetWord(CS::kAtDescendants, 1);
  s->SetWord(CS::kAtCameraObjects, 0);
  for (int i = 0; i < 20; ++i) scene->AddChild(Object("shot", ("extra" + std::to_string(i)).c_str()), 0, 0);
  EXPECT_EQ(s->GetCameras(out, CS::kMaxCameras), CS::kMaxCameras);
  for (ComponentContainer* c : mObjects)
    if (ComponentContainer* p = c->GetParent()) p->RemoveChild(c);
}

// ---- Actors -------------------------------------------------------------------------------

TEST_F(CutsceneTest, PerformerKeysAndThePlacementsYaw) {
  Placement("spot_in", {1, 2, 3}, {0, 0, 0, 1});
  const float s = std::sqrt(0.5f);
  Placement("spot_out", {4, 5, 6}, {0, s, 0, s});  // a quarter turn about y
  const struct {
    u32 key;
    const char* enter;
    const char* exit;
  } cases[] = {
      {0x857ECC87, "enter player 0", "exit player 0"},
      {0x98197A65, "enter player 0", "exit player 0"},
      {0x1C779D3D, "enter player 1", "exit player 1"},
      {0xA6E17, "enter agent a6e17", "exit agent a6e17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enter);
    AC* a = Cast(c.key, {});
    a->SetWord(AC::kAtStartPlacement, Name("spot_in"));
    a->SetWord(AC::kAtEndPlacement, Name("spot_out"));
    a->GetReady();
    EXPECT_EQ(a->mState, AC::kStateReady);  // nothing to load
    a->CheckRomInstanceStreaming();
    ASSERT_TRUE(a->PlacementsReady());
    a->Start();
    EXPECT_EQ(a->mState, AC::kStatePlaying);
    EXPECT_EQ(a->mpPerson, &mStage.person);
    // The identity start placement faces +z: yaw pi/2.
    EXPECT_NEAR(mStage.yaw, 1.5707964f, 1e-5f);
    EXPECT_EQ(mStage.pos.y, 2.0f);
    EXPECT_EQ(mStage.place, 1);
    EXPECT_TRUE(mStage.person.Is(PSF_DONTRENDER));  // parameter 10
    a->Stop();
    // The quarter turn about y takes +z to +x: yaw 0.
    EXPECT_NEAR(mStage.yaw, 0.0f, 1e-5f);
    EXPECT_EQ(mStage.pos.z, 6.0f);
    EXPECT_FALSE(mStage.person.Is(PSF_DONTRENDER));  // as before the scene
    EXPECT_EQ(Calls(), (std::vector<std::string>{c.enter, c.exit, "stopvo"}));
    EXPECT_EQ(a->mState, AC::kStateIdle);
    EXPECT_EQ(a->mpStartPlacement, nullptr);
  }

  // Without placements the performer is not placed and the yaw is 0.
  AC* a = Cast(0x857ECC87, {});
  a->GetReady();
  a->Start();
  EXPECT_EQ(mStage.place, 0);
  EXPECT_EQ(mStage.yaw, 0.0f);

  // An agent that is not there: no performer, the actor idles, its updates do nothing.
  mStage.agentFound = 0;
  AC* missing = Cast(Name("agent_kim"), {"wave"});
  missing->GetReady();
  Arrive();
  missing->Start();
  EXPECT_EQ(missing->mpPerson, nullptr);
  EXPECT_EQ(missing->mState, AC::kStateIdle);
  missing->Update(0.1f);
  missing->Stop();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"enter player 0", "get wave", "enter agent " + Hex(Name("agent_kim")),
                                               "release wave"}));
}

TEST_F(CutsceneTest, AnimationsPlayInOrderHoldingTheSceneWhileOneLoads) {
  AC* a = Cast(0x857ECC87, {"wave", "bow"}, {"hello", "bye"});
  CS* scene = a->mpScene;
  a->GetReady();
  EXPECT_EQ(a->mState, AC::kStateGettingReady);
  Arrive();
  EXPECT_EQ(a->mState, AC::kStateReady);
  a->Start();
  a->Update(0.1f);  // the first animation, the second one asked for
  EXPECT_EQ(Calls(), (std::vector<std::string>{"get wave", "enter player 0", "play wave then 0 option 0", "release wave",
                                               "get bow"}));
  EXPECT_FALSE(a->IsDone());
  // Notes while it plays: a voice line, hide, show, the second line, no third.
  const bool hiddenAtStart = mStage.person.Is(PSF_DONTRENDER);
  EXPECT_TRUE(hiddenAtStart);
  for (int notes : {AC::kNoteVoice, AC::kNoteHide, 0, AC::kNoteHide, AC::kNoteVoice | AC::kNoteHide, AC::kNoteVoice}) {
    mStage.notes = notes;
    a->Update(0.1f);
  }
  EXPECT_EQ(Calls(), (std::vector<std::string>{"vo hello", "vo bye"}));
  EXPECT_FALSE(mStage.person.Is(PSF_DONTRENDER));  // toggled three times

  // The first animation ends before the second has loaded: the scene is held.
  mStage.person.mState = PersonSim::kStateIdle;
  EXPECT_TRUE(a->IsDone());
  a->Update(0.1f);
  EXPECT_EQ(scene->mHold, 1);
  EXPECT_EQ(a->mWaiting, 1);
  a->Update(0.1f);
  EXPECT_EQ(scene->mHold, 1);  // counted once
  Arrive();
  EXPECT_EQ(scene->mHold, 0);
  EXPECT_EQ(a->mWaiting, 0);
  // The last animation has the performer's idle animation to follow it.
  a->Update(0.1f);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"play bow then idle option 0", "release bow"}));
  mStage.person.mState = PersonSim::kStateIdle;
  a->Update(0.1f);
  EXPECT_EQ(a->mState, AC::kStateIdle);  // done
  EXPECT_TRUE(Calls().empty());

  // The option messages reach every animation.
  a->mpContainer->SendMsg((int)Name("opt_on"), 0);
  EXPECT_EQ(a->mOption, 1);
  a->mpContainer->SendMsg((int)Name("opt_off"), 0);
  EXPECT_EQ(a->mOption, 0);
}

TEST_F(CutsceneTest, AStopMidAnimationCancelsItThenPlacesThePerformerAnUpdateLater) {
  Placement("spot_out", {4, 5, 6}, {0, 0, 0, 1});
  AC* a = Cast(0x1C779D3D, {"wave", "bow"});
  a->SetWord(AC::kAtEndPlacement, Name("spot_out"));
  a->GetReady();
  Arrive();
  a->CheckRomInstanceStreaming();
  a->Start();
  a->Update(0.1f);
  Calls();
  ASSERT_EQ(mStage.person.mState, PersonSim::kStateUserAnim);
  a->Stop();
  EXPECT_EQ(a->mState, AC::kStateStopping);
  EXPECT_EQ(Calls(), std::vector<std::string>{"cancel"});
  a->Update(0.1f);  // the trailing idle of the cancelled animation: out now
  EXPECT_EQ(Calls(), (std::vector<std::string>{"exit player 1", "stopvo", "release bow"}));
  EXPECT_EQ(mStage.place, 1);
  EXPECT_EQ(mStage.pos.x, 4.0f);
  EXPECT_EQ(a->mState, AC::kStateIdle);
  EXPECT_EQ(a->mpPerson, nullptr);
}

TEST_F(CutsceneTest, APerformerThatGoesReleasesTheSceneAndAnActorItsAnimation) {
  AC* a = Cast(0x857ECC87, {"wave", "bow"});
  CS* scene = a->mpScene;
  a->GetReady();
  Arrive();
  a->Start();
  a->Update(0.1f);
  mStage.person.mState = PersonSim::kStateIdle;
  a->Update(0.1f);
  ASSERT_EQ(scene->mHold, 1);
  mStage.live = 0;  // the person left the pool
  a->Update(0.1f);
  EXPECT_EQ(a->mpPerson, nullptr);
  EXPECT_EQ(scene->mHold, 0);
  a->Stop();  // nothing to do
  Calls();

  // An actor destroyed while its animation is still on its way gives the request back.
  mStage.live = 1;
  AC* b = Cast(0x857ECC87, {"nod"});
  b->GetReady();
  Destroy(b->mpContainer);
  mObjects.pop_back();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"get nod", "release nod"}));
  mStage.waiting.clear();

  // A request the cache refuses does not hold the scene for ever, and leaves nothing to
  // release.
  mStage.refuse = 1;
  AC* c = Cast(0x857ECC87, {"nod"});
  c->GetReady();
  EXPECT_EQ(c->mState, AC::kStateReady);
  c->PersistenceReset();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(c->mState, AC::kStateIdle);
}

}  // namespace
