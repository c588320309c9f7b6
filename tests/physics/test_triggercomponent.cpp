#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "components/gameplay/interactcomponent.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentbounds.h"
#include "objects/componentcontainer.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "tests/objects/containertestutil.h"
#include "tools/levelwriter.h"

namespace {

using namespace containertest;

constexpr float kStep = 1.0f / 60.0f;
constexpr u32 kPlayer = 0x40000000, kInteract = 0x80, kCallback = 0x8000;
// The player's main listener.
constexpr u32 kPlayerListener = 0x4001A0D0;

// A sibling that offers something to interact with: it marks the container's trigger.
class Marker : public Component {
 public:
  static u32 Type() { return CrcLower("marker"); }
  int GetType() override { return (int)Type(); }
  void Init() override {
    auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::kType));
    if (!t) return;
    t->mPendingMask |= kInteract;
    t->ApplyMasks();
  }
};

class MarkerFactory : public ComponentFactory {
 public:
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register((int)Marker::Type(), this);
    ArchetypeMgr::RegisterComponent((int)Marker::Type(), 0, nullptr, 0);
  }
  Component* CreateComponent(int name, ComponentContainer* container, void*) override {
    Marker* m = new Marker;
    m->mName = (u32)name;
    m->mpContainer = container;
    return m;
  }
};
MarkerFactory gMarkers;

const char* kTriggerArchetypes = R"(<archetypes>
  <archetype name="door" persistent="false">
    <component name="T" type="trigger"><float name="range" value="1.5"/></component>
    <component name="M" type="marker"/>
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="pad" persistent="false">
    <component name="T" type="trigger"><float name="range" value="1"/></component>
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

// A listener that forwards to the trigger's messages, as the player's does.
struct Player {
  TriggerListener* listener = nullptr;
  int enters = 0, exits = 0;
  static void Enter(TriggerComponent* t, void* user) {
    ++static_cast<Player*>(user)->enters;
    t->SendEnterMessage();
  }
  static void Exit(TriggerComponent* t, void* user) {
    ++static_cast<Player*>(user)->exits;
    t->SendExitMessage();
  }
};

// Property records with the raw parameter keys.
struct RawRecords {
  std::vector<u8> bytes;
  void Record(u32 name, u8 kind, const std::vector<u32>& words) {
    const size_t at = bytes.size();
    bytes.resize(at + 8 + 4 * words.size());
    be_store<u32>(&bytes[at], name);
    bytes[at + 4] = kind;
    bytes[at + 5] = 0;
    be_store<u16>(&bytes[at + 6], (u16)(8 + 4 * words.size()));
    for (size_t i = 0; i < words.size(); ++i) be_store<u32>(&bytes[at + 8 + 4 * i], words[i]);
  }
  const ComponentHeader* First() {
    bytes[LastAt() + 5] = kComponentHeaderLast;
    return reinterpret_cast<const ComponentHeader*>(bytes.data());
  }
  size_t LastAt() const {
    size_t at = 0, last = 0;
    while (at < bytes.size()) {
      last = at;
      at += be_load<u16>(&bytes[at + 6]);
    }
    return last;
  }
};

class TriggerComponents : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    gMarkers.Create();
    ArchetypeMgr::ParseFile(kTriggerArchetypes, (int)std::strlen(kTriggerArchetypes));
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    Name("opened"), Name("closed"), Name("on"), Name("off");
  }
  void TearDown() override {
    if (mPlayer.listener) mPlayer.listener->Destroy();
    for (ComponentContainer* c : mMade) Destroy(c);
    TriggerMgr::Destroy();
    ContainerTest::TearDown();
  }

  ComponentContainer* Place(const char* archetype, const char* name, V_t at) {
    ComponentContainer* c = Make(archetype, name, 0, At(at.x, at.y, at.z));
    mMade.push_back(c);
    return c;
  }
  static TriggerComponent* TriggerOf(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType));
  }
  void AddPlayer(V_t at) {
    mPlayer.listener = TriggerListener::Create(&at, 0.5f, Player::Enter, Player::Exit, &mPlayer, nullptr, nullptr, 0);
    mPlayer.listener->maMasks[0].pending = kPlayerListener;
    mPlayer.listener->ApplyMasks();
    mPlayer.listener->Add();
  }
  void MovePlayer(V_t at) {
    mPlayer.listener->mPos = at;
    mPlayer.listener->UpdateAABB();
    TriggerMgr::Update(kStep);
  }
  // A pad's trigger with messages set after the fact, initialised again.
  static void SetMessages(TriggerComponent* t, u32 enter, u32 exit, u32 on, u32 off) {
    be_store<u32>(t->mParams + TriggerComponent::kAtEnterMsg, enter);
    be_store<u32>(t->mParams + TriggerComponent::kAtExitMsg, exit);
    be_store<u32>(t->mParams + TriggerComponent::kAtOnMsg, on);
    be_store<u32>(t->mParams + TriggerComponent::kAtOffMsg, off);
    t->Init();
  }

  Player mPlayer;
  std::vector<ComponentContainer*> mMade;
};

TEST_F(TriggerComponents, TypeAndParameterKeys) {
  EXPECT_EQ((u32)TriggerComponent::kType, CrcLower("trigger"));
  EXPECT_EQ(TriggerComponent::kKeyRange, CrcLower("range"));
  EXPECT_EQ(Str_Crc32("playercallback"), (u32)TriggerComponent::kPlayerCallbackCrc);
  EXPECT_EQ(ComponentFactoryMgr::FindFactory(TriggerComponent::kType), &gTriggerCompFact);
  EXPECT_EQ(Component_CheckTable(TriggerComponent::kParamBytes, aTriggerComponentStructDesc, 8), nullptr);
  TriggerComponentFactoryForceLink();

  // Every parameter from property records.
  RawRecords r;
  r.Record(TriggerComponent::kKeyOnAtReset, 1, {1});
  r.Record(TriggerComponent::kKeyOnMsg, 1, {11});
  r.Record(TriggerComponent::kKeyOffMsg, 1, {22});
  r.Record(TriggerComponent::kKeyList, 1, {2, CrcLower("player"), CrcLower("interact")});
  r.Record(TriggerComponent::kKeyRange, 1, {__builtin_bit_cast(u32, 3.0f)});
  r.Record(TriggerComponent::kKeyEnterMsg, 1, {33});
  r.Record(TriggerComponent::kKeyExitMsg, 1, {44});
  r.Record(TriggerComponent::kKeyOffset, 1,
           {__builtin_bit_cast(u32, 1.0f), __builtin_bit_cast(u32, 2.0f), __builtin_bit_cast(u32, 3.0f)});
  TriggerComponent t(0, nullptr, nullptr);
  t.LoadParams(r.First(), 0);
  EXPECT_EQ(t.Param(TriggerComponent::kAtOnAtReset), 1u);
  EXPECT_EQ(t.Param(TriggerComponent::kAtOnMsg), 11u);
  EXPECT_EQ(t.Param(TriggerComponent::kAtOffMsg), 22u);
  EXPECT_EQ(t.Param(TriggerComponent::kAtList), kPlayer | kInteract);
  EXPECT_EQ(t.ParamF(TriggerComponent::kAtRange), 3.0f);
  EXPECT_EQ(t.Param(TriggerComponent::kAtEnterMsg), 33u);
  EXPECT_EQ(t.Param(TriggerComponent::kAtExitMsg), 44u);
  t.Init();
  // Only the list's group bits count; the message adds "playercallback".
  EXPECT_EQ(t.mActiveMask, kPlayer | kCallback);
  V_t c;
  t.GetPos(&c);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_EQ(c.z, 3.0f);
  EXPECT_EQ(t.mRadius, 3.0f);
}

TEST_F(TriggerComponents, MasksFromTheListMessagesAndSiblings) {
  // The marker sibling adds its kind from its own Init.
  ComponentContainer* door = Place("door", "door1", {0, 0, 0});
  TriggerComponent* t = TriggerOf(door);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mActiveMask, kInteract);
  EXPECT_EQ(t->mRadius, 1.5f);

  // An exit message alone still carries "playercallback"; a list of "player" and
  // "interact" alone gives the player bit.
  ComponentContainer* pad = Place("pad", "pad1", {10, 0, 0});
  TriggerComponent* p = TriggerOf(pad);
  const int list[] = {(int)CrcLower("player"), (int)CrcLower("interact")};
  be_store<u32>(p->mParams + TriggerComponent::kAtList, TriggerMgr::ParseCollisionFilterCrc32(list, 2));
  p->mPendingMask = 0;
  SetMessages(p, 0, Name("closed"), 0, 0);
  EXPECT_EQ(p->mActiveMask, kPlayer | kCallback);
}

TEST_F(TriggerComponents, SwitchingByMessagesAndPlayerCallbacks) {
  ComponentContainer* pad = Place("pad", "pad1", {0, 0, 0});
  TriggerComponent* t = TriggerOf(pad);
  t->mPendingMask = kPlayer | kInteract;
  SetMessages(t, Name("opened"), Name("closed"), Name("on"), Name("off"));
  AddPlayer({10, 0, 0});
  EXPECT_TRUE(t->IsDead());

  pad->SendMsg((int)Name("on"), 0);
  EXPECT_FALSE(t->IsDead());
  MovePlayer({0.5f, 0, 0});
  EXPECT_EQ(mPlayer.enters, 1);
  Log().clear();
  // Switching off with the player inside calls the exits, and the exit message goes out.
  pad->SendMsg((int)Name("off"), 0);
  EXPECT_TRUE(t->IsDead());
  EXPECT_EQ(mPlayer.exits, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"pad1.A.msg closed", "pad1.A.msg off"}));
  pad->SendMsg((int)Name("off"), 0);
  EXPECT_EQ(mPlayer.exits, 1);
  // On again: the player inside enters at once.
  t->TurnOn();
  t->TurnOn();
  EXPECT_EQ(mPlayer.enters, 2);

  // One message for both only switches on.
  SetMessages(t, Name("opened"), Name("closed"), Name("on"), Name("on"));
  t->TurnOff();
  pad->SendMsg((int)Name("on"), 0);
  EXPECT_FALSE(t->IsDead());
  pad->SendMsg((int)Name("on"), 0);
  EXPECT_FALSE(t->IsDead());

  // Destroying the object calls the exits without the exit message.
  Log().clear();
  const int exits = mPlayer.exits;
  std::erase(mMade, pad);
  Destroy(pad);
  EXPECT_EQ(mPlayer.exits, exits + 1);
  for (const std::string& line : Log()) EXPECT_EQ(line.find("closed"), std::string::npos) << line;
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1);
}

TEST_F(TriggerComponents, OnlyMovableContainersMoveTheSphere) {
  ComponentContainer* fixed = Place("pad", "fixed", {0, 0, 0});
  ComponentContainer* moving = Place("pad", "moving", {20, 0, 0});
  moving->SetFlags(ComponentContainer::kMovable);
  for (ComponentContainer* c : {fixed, moving}) {
    TriggerOf(c)->mPendingMask = kPlayer | kInteract;
    TriggerOf(c)->ApplyMasks();
    TriggerOf(c)->TurnOn();
  }
  AddPlayer({5, 0, 0});
  const Mtx_t fixedAt = At(5, 0, 0), movingAt = At(25, 0, 0);
  fixed->SetLocalMtx(&fixedAt);
  moving->SetLocalMtx(&movingAt);
  for (ComponentContainer* c : {fixed, moving}) {
    c->Update(kStep);
    TriggerOf(c)->Update(kStep);
  }
  V_t p;
  TriggerOf(fixed)->GetPos(&p);
  EXPECT_EQ(p.x, 0.0f);
  TriggerOf(moving)->GetPos(&p);
  EXPECT_EQ(p.x, 25.0f);
  TriggerMgr::Update(kStep);
  EXPECT_EQ(mPlayer.enters, 0);
  MovePlayer({25, 0, 0});
  EXPECT_EQ(mPlayer.enters, 1);
}

TEST_F(TriggerComponents, SaveLoadAndResetRoundTrip) {
  ComponentContainer* pad = Place("pad", "pad1", {0, 0, 0});
  TriggerComponent* t = TriggerOf(pad);
  EXPECT_EQ(t->PersistenceSize(), 4);
  be_store<u32>(t->mParams + TriggerComponent::kAtOnAtReset, 1);
  t->PersistenceReset();
  EXPECT_FALSE(t->IsDead());

  u8 saved[8] = {};
  EXPECT_EQ(t->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  t->TurnOff();
  EXPECT_EQ(t->PersistenceLoad(saved), saved + 4);
  EXPECT_FALSE(t->IsDead());

  t->TurnOff();
  t->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  t->TurnOn();
  t->PersistenceLoad(saved);
  EXPECT_TRUE(t->IsDead());
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);

  be_store<u32>(t->mParams + TriggerComponent::kAtOnAtReset, 0);
  t->TurnOn();
  t->PersistenceReset();
  EXPECT_TRUE(t->IsDead());
}

}  // namespace

// A level's property records over the map table's trigger and interact components that they
// cannot take: one line each naming the object, its level, the component and the record, and
// the parameter keeps the archetype's value. The rows are what the issue's editors wrote in
// the level's source (a misspelt type or parameter, a negative or NaN range, an int or crc
// where a float goes, NaN into a flag, a mode the hero has none of).
namespace {

const char* kTableArchetype = R"(<archetypes>
  <archetype name="table" persistent="false">
    <component name="T" type="trigger"><float name="range" value="2.5"/></component>
    <component name="U" type="interact"><int name="interactmode" value="562391268"/></component>
  </archetype>
</archetypes>)";

class TableRecords : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kTableArchetype, (int)std::strlen(kTableArchetype));
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    for (const char* n : {"maptable", "t", "u", "trigger", "interact", "range", "rnage", "isactive", "interactmode",
                          "intreact", "isauto"})
      Corvanth::ReverseCrc32Mgr::Instance()->Add(n);
  }
  void TearDown() override {
    TriggerMgr::Destroy();
    ContainerTest::TearDown();
  }
};

TEST_F(TableRecords, RecordsTheTableCannotTakeAreNamedWithTheObjectAndLevel) {
  const u32 nan = 0x7FC00000, minusOne = 0xFFFFFFFF;
  const struct {
    const char* component;
    const char* type;
    const char* param;
    u32 word;
    const char* line;  // "": none
    f32 range;         // the trigger's range after
    u32 mode;          // the interact mode after
    u32 active;        // the interact's isactive word after
  } cases[] = {
      {"T", "trigger", "range", __builtin_bit_cast(u32, 4.0f), "", 4.0f, 562391268u, 0},
      {"T", "trigger", "range", __builtin_bit_cast(u32, -1.0f),
       "component 't': record 'range' (bf800000) lies outside 0 to 1000, not applied\n", 2.5f, 562391268u, 0},
      {"T", "trigger", "range", __builtin_bit_cast(u32, 5000.0f), "record 'range' (459c4000) lies outside 0 to 1000",
       2.5f, 562391268u, 0},
      {"T", "trigger", "range", nan, "record 'range' (7fc00000) is no float a parameter holds", 2.5f, 562391268u, 0},
      {"T", "trigger", "range", 3, "record 'range' (00000003) is no float a parameter holds", 2.5f, 562391268u, 0},
      {"T", "trigger", "range", CrcLower("far"), "is no float a parameter holds", 2.5f, 562391268u, 0},
      {"T", "trigger", "rnage", __builtin_bit_cast(u32, 2.0f), "record 'rnage' (40000000) names no parameter", 2.5f,
       562391268u, 0},
      {"T", "trigger", "isactive", nan, "record 'isactive' (7fc00000) is a flag's word other than 0 or 1", 2.5f,
       562391268u, 0},
      {"U", "interact", "isactive", nan, "component 'u': record 'isactive' (7fc00000) is a flag's word other than 0 or 1",
       2.5f, 562391268u, 0},
      {"U", "interact", "isactive", 1, "", 2.5f, 562391268u, 1},
      {"U", "interact", "isauto", 5, "record 'isauto' (00000005) is a flag's word other than 0 or 1", 2.5f, 562391268u,
       0},
      {"U", "interact", "interactmode", minusOne,
       "record 'interactmode' (ffffffff) is an interact mode other than the hero's \"normal\" (Z) or \"magic\" (C)",
       2.5f, 562391268u, 0},
      {"U", "interact", "interactmode", 0, "record 'interactmode' (00000000) is an interact mode other than", 2.5f,
       562391268u, 0},
      {"U", "interact", "interactmode", (u32)InteractComponent::kModeC, "", 2.5f, (u32)InteractComponent::kModeC, 0},
      {"U", "intreact", "interactmode", minusOne, "component 'u' is of type interact, its record says intreact", 2.5f,
       562391268u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + c.line);
    Rom rom("maptable", "table", {0, 0, 0});
    rom.Entry(kRomEntryComponents, Records().Component(c.component, c.type).Param(c.param, c.word).Bytes());
    RomInstanceStr* entry = rom.Make();
    ASSERT_NE(entry, nullptr);
    Mtx_t m = At(0, 0, 0);
    ComponentContainer_SetLevel("data/levels/testgrid/testgrid");
    mConsole->Clear();
    auto* table = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower("table")), entry, nullptr,
                                                (int)Name("maptable"), nullptr, 1, 0, 0, 0);
    ComponentContainer_SetLevel(nullptr);
    EXPECT_EQ(mConsole->Count("\n"), *c.line ? 1 : 0) << mConsole->Text();
    if (*c.line) {
      EXPECT_EQ(mConsole->Count(c.line), 1) << mConsole->Text();
      EXPECT_EQ(mConsole->Count("object 'maptable' in level data/levels/testgrid/testgrid of archetype 'table'"), 1);
    }
    auto* t = static_cast<TriggerComponent*>(table->GetComponentByType(TriggerComponent::kType));
    auto* u = static_cast<InteractComponent*>(table->GetComponentByType(InteractComponent::kType));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(t->ParamF(TriggerComponent::kAtRange), c.range);
    EXPECT_EQ(u->Param(InteractComponent::kAtInteractMode), c.mode);
    EXPECT_EQ(u->Param(InteractComponent::kAtIsActive), c.active);
    Destroy(table);
  }
}

// What the level writer lets "set" give is what these components take: each type has a factory
// and each parameter is in its table, a float where the writer takes a float and a word where
// it takes a name, a flag, a count or a mode.
TEST_F(TableRecords, TheWritersSettableParametersAreTheComponentsOwn) {
  const struct {
    const char* type;
    const ComponentStructDescEntry* table;
    int count;
  } types[] = {{"trigger", aTriggerComponentStructDesc, 8},
               {"interact", aInteractComponentStructDesc, InteractComponent::kNumParams}};
  ASSERT_GT(kComponentBoundCount, 0u);
  for (size_t i = 0; i < kComponentBoundCount; ++i) {
    const ComponentBound& p = kComponentBounds[i];
    SCOPED_TRACE(std::string(p.type) + " " + p.name);
    const auto* type = std::find_if(std::begin(types), std::end(types),
                                    [&](const auto& t) { return std::string(t.type) == p.type; });
    ASSERT_NE(type, std::end(types));
    EXPECT_NE(ComponentFactoryMgr::FindFactory((int)CrcLower(p.type)), nullptr);
    const ComponentStructDescEntry* e = Component_FindEntry(type->table, type->count, Str_NameCrc(p.name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, p.kind == ComponentBound::kFloat ? (u32)kParamFloat : (u32)kParamInt);
  }
}

}  // namespace
