#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
  <archetype name="post" persistent="false">
    <component name="T" type="trigger"><float name="range" value="1.5"/></component>
  </archetype>
  <!-- What hears the bell a table's trigger may ring. -->
  <archetype name="bell" persistent="false">
    <component name="T" type="trigger"><crc32 name="startmessage" value="bell"/></component>
  </archetype>
</archetypes>)";

class TableRecords : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kTableArchetype, (int)std::strlen(kTableArchetype));
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    // Names only the level's source gives (the archetype's text and the parameters a level
    // sets give the others).
    for (const char* n : {"maptable", "rnage", "intreact"}) Corvanth::ReverseCrc32Mgr::Instance()->Add(n);
  }
  void TearDown() override {
    TriggerMgr::Destroy();
    ContainerTest::TearDown();
  }
  // The object a rom instance of that name places in the test level at `at`, with one
  // component record and one parameter record (by its key); the console holds only what its
  // making said. Null (with a failure) when the rom instance cannot be made.
  ComponentContainer* Place(const char* object, const char* archetype, const char* component, const char* type,
                            u32 param, u32 word, V_t at = {0, 0, 0}) {
    Rom rom(object, archetype, at);
    rom.Entry(kRomEntryComponents, Records().Component(component, type).ParamKey(param, word).Bytes());
    RomInstanceStr* entry = rom.Make();
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    Mtx_t m = At(at.x, at.y, at.z);
    ComponentContainer_SetLevel("data/levels/testgrid/testgrid");
    mConsole->Clear();
    auto* c = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower(archetype)), entry, nullptr,
                                            (int)Name(object), nullptr, 1, 0, 0, 0);
    ComponentContainer_SetLevel(nullptr);
    return c;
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
    ComponentContainer* table = Place("maptable", "table", c.component, c.type, Name(c.param), c.word);
    ASSERT_NE(table, nullptr);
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

// A level's description with one instance line, and whether the writer builds it against the
// fixture's archetypes (error: its message).
bool Writes(const std::string& instance, std::string* error) {
  vaps::LevelArchetypes archetypes;
  if (!vaps::ReadLevelArchetypes(kTableArchetype, "table.at", &archetypes, error)) return false;
  vaps::LevelFiles out;
  return vaps::BuildLevel("level l\ngrid 2 2 10 5\n" + instance + "\n", &out, error, &archetypes);
}

// Records that add a component, which the Parts allow: one of a type the archetype has under a
// name it lacks (a misspelt name: the map table gained a second trigger and kept its own
// reach), and one of a type the object's archetype has none of. Each is named in the game with
// the object and its level (the component is still added), and refused by the writer with the
// line unless the instance says "add". Every line names the record as the level's source
// wrote it where the game can know the words: the component and parameter from the archetype's
// text and the parameters a level sets, and an object whose name no text the game reads gives
// by where it stands.
TEST_F(TableRecords, RecordsThatAddAComponentAreNamedAndEveryLineNamesTheRecord) {
  const u32 four = __builtin_bit_cast(u32, 4.0f);
  const struct {
    const char* object;
    const char* archetype;
    const char* component;
    const char* type;
    const char* param;
    u32 word;
    const char* set;                  // the writer's "set" of the same record
    std::vector<std::string> lines;   // each once in the game's console
    int triggers;                     // the object's trigger components after
    f32 range;                        // its archetype's trigger's range after
    const char* refusal;              // the writer's message ("": it builds)
  } cases[] = {
      {"maptable", "table", "nosuch", "trigger", "range", four, "set nosuch trigger range float 4",
       {"object 'maptable' in level data/levels/testgrid/testgrid of archetype 'table'",
        "its level's records add a second trigger component, '0x", "beside the archetype's 't' (a misspelt name?)"},
       2, 2.5f,
       "line 3: set nosuch trigger range: archetype table (table.at line 2) has no component nosuch (its trigger is "
       "named t): the record would add a second trigger (\"add nosuch trigger\" adds one)"},
      {"maptable", "post", "use", "interact", "interactmode", (u32)InteractComponent::kModeUse,
       "set use interact interactmode crc normal",
       {"object 'maptable' in level data/levels/testgrid/testgrid of archetype 'post'",
        "its level's records add component '0x", "of type interact, which its archetype has none of"},
       1, 1.5f,
       "line 3: set use interact interactmode: archetype post (table.at line 6) has no component use and no interact: "
       "the record would add one (\"add use interact\" adds it)"},
      {"maptable", "post", "use", "interact", "interactmode", (u32)InteractComponent::kModeUse,
       "add use interact set use interact interactmode crc normal",
       {"its level's records add component '0x", "of type interact, which its archetype has none of"}, 1, 1.5f, ""},
      // The object's name is in no text the game reads: where it stands names it.
      {"stand", "table", "t", "trigger", "range", __builtin_bit_cast(u32, -1.0f), "set t trigger range float -1",
       {"object ", " at (12.5, 0, 1.75) in level data/levels/testgrid/testgrid of archetype 'table'",
        "component 't': record 'range' (bf800000) lies outside 0 to 1000, not applied"},
       1, 2.5f, "line 3: set t trigger range: lies in 0 to 1000"},
      {"stand", "table", "u", "interact", "animloops", 5000, "set u interact animloops int 5000",
       {"component 'u': record 'animloops' (00001388) is a count outside 0 to 1000, not applied"}, 1, 2.5f,
       "line 3: set u interact animloops: a count from 0 to 1000 (int), not int 5000"},
      {"stand", "table", "u", "trigger", "range", four, "set u trigger range float 4",
       {"component 'u' is of type interact, its record says trigger: its records are not applied"}, 1, 2.5f,
       "line 3: set u trigger range: component u of archetype table (table.at line 2) is of type interact, not trigger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archetype) + ": " + c.set);
    ComponentContainer* object =
        Place(c.object, c.archetype, c.component, c.type, Name(c.param), c.word, {12.5f, 0, 1.75f});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(mConsole->Count("\n"), 1) << mConsole->Text();
    for (const std::string& line : c.lines) EXPECT_EQ(mConsole->Count(line), 1) << line << "\n" << mConsole->Text();
    Component* triggers[4];
    EXPECT_EQ(object->GetAllComponentsByType(TriggerComponent::kType, triggers, 4), c.triggers);
    auto* t = static_cast<TriggerComponent*>(object->GetComponentByName((int)CrcLower("t")));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ParamF(TriggerComponent::kAtRange), c.range);
    Destroy(object);

    std::string error;
    EXPECT_EQ(Writes(std::string("instance ") + c.object + " " + c.archetype + " 12.5 0 1.75 " + c.set, &error),
              !*c.refusal)
        << error;
    if (*c.refusal) EXPECT_EQ(error, c.refusal);
  }
  // The same object made again in its level (a restart) does not say it again.
  Rom rom("maptable", "table", {0, 0, 0});
  rom.Entry(kRomEntryComponents, Records().Component("nosuch", "trigger").Param("range", four).Bytes());
  RomInstanceStr* entry = rom.Make();
  ASSERT_NE(entry, nullptr);
  Mtx_t m = At(0, 0, 0);
  ComponentContainer_SetLevel("data/levels/testgrid/testgrid");
  mConsole->Clear();
  for (int made = 0; made < 3; ++made)
    Destroy(new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower("table")), entry, nullptr,
                                          (int)Name("maptable"), nullptr, 1, 0, 0, 0));
  ComponentContainer_SetLevel(nullptr);
  EXPECT_EQ(mConsole->Count("its level's records add a second trigger component"), 1) << mConsole->Text();
}

// One set of bounds: each value a level's "set" may give the trigger's or the interact
// component's parameters is built by the writer exactly when the game's level record and the
// game's archetype row take it (the game saying so with a line when it does not).
TEST_F(TableRecords, TheWriterTheLevelRecordsAndTheArchetypeRowsAgreeOnEveryBound) {
  const struct {
    const char* component;
    const char* type;
    const char* param;
    const char* kind;
    const char* value;
    bool taken;
  } cases[] = {
      {"t", "trigger", "range", "float", "2.5", true},         {"t", "trigger", "range", "float", "0", true},
      {"t", "trigger", "range", "float", "1000", true},        {"t", "trigger", "range", "float", "1e-10", true},
      {"t", "trigger", "range", "float", "-0.5", false},       {"t", "trigger", "range", "float", "1000.5", false},
      {"t", "trigger", "range", "float", "1e-45", false},      {"t", "trigger", "range", "float", "1e-11", false},
      {"t", "trigger", "isactive", "int", "1", true},          {"t", "trigger", "isactive", "bool", "true", true},
      {"t", "trigger", "isactive", "int", "2", false},         {"t", "trigger", "entermessage", "crc", "bell", true},
      {"u", "interact", "animloops", "int", "1000", true},     {"u", "interact", "animloops", "int", "1001", false},
      {"u", "interact", "animloops", "int", "-1", false},      {"u", "interact", "interactmode", "crc", "normal", true},
      {"u", "interact", "interactmode", "crc", "magic", true}, {"u", "interact", "interactmode", "crc", "jump", false},
      {"u", "interact", "interactmode", "int", "-1", false},   {"u", "interact", "isauto", "int", "5", false},
      {"u", "interact", "0x1ea3b16c", "int", "1", true},       {"u", "interact", "0x1ea3b16c", "int", "2", false},
      {"u", "interact", "sound", "int", "-1", true},
  };
  for (const auto& c : cases) {
    const std::string set = std::string(c.component) + " " + c.type + " " + c.param + " " + c.kind + " " + c.value;
    SCOPED_TRACE(set);
    const std::string kind = c.kind;
    u32 word = 0;
    if (kind == "float")
      word = __builtin_bit_cast(u32, std::strtof(c.value, nullptr));
    else if (kind == "int")
      word = (u32)std::strtoll(c.value, nullptr, 0);
    else if (kind == "crc")
      word = CrcLower(c.value);
    else
      word = std::string(c.value) == "true";

    // The writer.
    std::string error;
    EXPECT_EQ(Writes("instance a table 1 0 1 set " + set, &error), c.taken) << error;

    // The game's level record.
    const u32 param = Str_NameCrc(c.param);
    ComponentContainer* table = Place("maptable", "table", c.component, c.type, param, word);
    ASSERT_NE(table, nullptr);
    const bool trigger = std::string(c.type) == "trigger";
    const ComponentStructDescEntry* e =
        trigger ? Component_FindEntry(aTriggerComponentStructDesc, 8, param)
                : Component_FindEntry(aInteractComponentStructDesc, InteractComponent::kNumParams, param);
    ASSERT_NE(e, nullptr);
    Component* component = table->GetComponentByName((int)CrcLower(c.component));
    ASSERT_NE(component, nullptr);
    const u32 held = trigger ? static_cast<TriggerComponent*>(component)->Param(e->offset)
                             : static_cast<InteractComponent*>(component)->Param(e->offset);
    const bool applied = held == word && mConsole->Text().empty();
    EXPECT_EQ(applied, c.taken) << mConsole->Text();
    if (!c.taken) EXPECT_EQ(mConsole->Count(", not applied\n"), 1) << mConsole->Text();
    Destroy(table);

    // The game's archetype row.
    const char* row = kind == "float" ? "float" : kind == "int" ? "int" : kind == "crc" ? "crc32" : "bool";
    const std::string text = std::string("<archetypes><archetype name=\"row\"><component name=\"") + c.component +
                             "\" type=\"" + c.type + "\"><" + row + " name=\"" + c.param + "\" value=\"" + c.value +
                             "\"/></component></archetype></archetypes>";
    mConsole->Clear();
    ArchetypeMgr::ParseFile(text.data(), (int)text.size());
    const Archetype* a = ArchetypeMgr::Find((int)CrcLower("row"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->numComponents, 1);
    const bool took = be_load<u32>(a->components[0].params + e->offset) == word && mConsole->Text().empty();
    EXPECT_EQ(took, c.taken) << mConsole->Text();
    if (!c.taken) EXPECT_EQ(mConsole->Count(", not taken\n"), 1) << mConsole->Text();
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
