/*
 * Tests component containers from construction to destruction: how level records change an
 * archetype's components, how messages, locks, rendering and placement travel through the parent
 * and child tree, and how state is saved. Containers are built from archetypes such as "thing",
 * "plain" and "quiet", whose probe components and scripts write lines to a shared Log; most tests
 * compare that log, and the captured console, with what they expect. Hooks such as OnUpdate and
 * OnEvent let a test run code in the middle of a container's work. Tests clear the log just before
 * the step they measure, since building containers writes to it too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/hashfixed.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "objects/persistencemgr.h"
#include "resources/citymgr.h"
#include "save/gamestate.h"
#include "script/vm.h"
#include "tests/objects/containertestutil.h"

namespace {

using namespace containertest;

typedef std::vector<std::string> Lines;

// The names of a container's components, in order.
std::string ComponentNames(ComponentContainer* c) {
  std::string s;
  for (int i = 0; i < c->GetNumComponents(); ++i) s += (i ? " " : "") + Text((u32)c->GetComponent(i)->GetName());
  return s;
}

TEST_F(ContainerTest, PropertyRecordsOverrideArchetypeComponentsAndAddNewOnes) {
  Name("other");
  Rom rom("crate", "thing", {0, 0, 0});
  // The archetype brings probes A and B. The records change A, add C, name A again with the wrong
  // type, ask for D of a type nobody makes, and return to C with an unknown parameter. The value
  // 99 must therefore never reach A, which keeps 7.
  rom.Entry(kRomEntryComponents, Records()
                                     .Component("A", "probe")
                                     .Param("value", 7)
                                     .Param("render", 1)
                                     .Component("C", "probe")
                                     .Param("value", 3)
                                     .Component("A", "other")  // A is a probe: ignored with its parameters
                                     .Param("value", 99)
                                     .Component("D", "other")  // no factory makes "other"
                                     .Param("value", 5)
                                     .Component("C", "probe")
                                     .Param("valeu", 4)  // no parameter of the probe
                                     .Bytes());
  RomInstanceStr* entry = rom.Make();
  Mtx_t m = At(0, 0, 0);
  // The console messages spell name hashes through this table, which is why the expected lines
  // below show the names in lower case.
  for (const char* name : {"crate", "a", "c", "d", "probe", "other", "valeu"})
    Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  // The level name appears in the messages written during construction. It is cleared right after,
  // so that later containers are not reported under this level.
  ComponentContainer_SetLevel("levels/testgrid");
  ConsoleCapture console;
  ComponentContainerGeneral* c = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower("thing")), entry,
                                                               nullptr, (int)Name("crate"), nullptr, 1, 0, 0, 0);
  ComponentContainer_SetLevel(nullptr);
  // What cannot be applied, and the component the records add, is named with the object and
  // the level, one line each.
  EXPECT_EQ(console.Count("object 'crate' in level levels/testgrid of archetype 'thing'"), 4) << console.Text();
  EXPECT_EQ(console.Count("its level's records add a second probe component, 'c', beside the archetype's 'a'"), 1);
  EXPECT_EQ(console.Count("component 'a' is of type probe, its record says other: its records are not applied"), 1);
  EXPECT_EQ(console.Count("component 'd' is of type other, which no component has: it and its records are not"), 1);
  EXPECT_EQ(console.Count("component 'c': record 'valeu' ("), 1);
  EXPECT_EQ(console.Count("names no parameter of the component, not applied"), 1);
  // Four line ends in total show that the four messages above are the whole output.
  EXPECT_EQ(console.Count("\n"), 4);
  EXPECT_EQ(ComponentNames(c), "A B C");
  // Loads follow the order of the records, and the inits come only after the last load. B has no
  // record and so no load line. C is loaded twice: reused=0 when its record creates it, reused=1
  // when a later record finds it again.
  const Lines expected = {"crate.A.load reused=1 value render", "crate.C.load reused=0 value", "crate.C.load reused=1 valeu",
                          "crate.A.init",
                          "crate.B.init", "crate.C.init"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(ProbeOf(c, 0)->Word(kProbeValue), 7u);
  EXPECT_EQ(ProbeOf(c, 0)->Word(kProbeRender), 1u);
  EXPECT_EQ(ProbeOf(c, 1)->Word(kProbeValue), 2u);  // B keeps its archetype block
  EXPECT_EQ(ProbeOf(c, 2)->Word(kProbeValue), 3u);  // C: a zeroed block and its record
  EXPECT_EQ(ProbeOf(c, 2)->Word(kProbeRender), 0u);
  EXPECT_EQ(entry->GetRefCount(), 1);
  EXPECT_EQ(c->GetComponentByName((int)Name("C")), c->GetComponent(2));
  EXPECT_EQ(c->GetComponentByType((int)Probe::Type()), c->GetComponent(0));
  // The container holds three probes but the array has room for two, so the call must stop at the
  // given limit and return 2.
  Component* all[2];
  EXPECT_EQ(c->GetAllComponentsByType((int)Probe::Type(), all, 2), 2);
  EXPECT_EQ(all[1], c->GetComponent(1));
  EXPECT_TRUE(c->GetFlags() & ComponentContainer::kCreateChildren);

  Log().clear();
  Destroy(c);
  // The components go in container order, and the container gives back its reference to the rom
  // entry, which drops from 1 to 0.
  EXPECT_EQ(Log(), (Lines{"crate.A.gone", "crate.B.gone", "crate.C.gone"}));
  EXPECT_EQ(entry->GetRefCount(), 0);
}

TEST_F(ContainerTest, AComponentRecordWithoutItsTypeWordIsSkippedWithItsParameters) {
  struct Case {
    const char* where;
    bool last;
  };
  for (const Case& c : {Case{"mid-chain", false}, Case{"last", true}}) {
    SCOPED_TRACE(c.where);
    Records records;
    // C carries no type, so the value 5 that follows it has no owner. It must not fall through to
    // A, the component before it, which is why A is checked for 7 below.
    records.Component("A", "probe").Param("value", 7).Bare("C").Param("value", 5);
    if (c.last)
      records.Bare("D");
    else
      records.Component("D", "probe").Param("value", 4);
    Rom rom("short", "thing", {0, 0, 0});
    // The entry area ends right after the last record, so a read past it is caught.
    rom.Entry(kRomEntryComponents, records.Bytes());
    RomInstanceStr* entry = rom.Make();
    mConsole->Clear();
    Log().clear();
    Mtx_t m = At(0, 0, 0);
    ComponentContainer* made = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower("thing")), entry,
                                                             nullptr, (int)Name("short"), nullptr, 1, 0, 0, 0);
    EXPECT_EQ(ComponentNames(made), c.last ? "A B" : "A B D");
    EXPECT_EQ(ProbeOf(made, 0)->Word(kProbeValue), 7u);  // C's parameter went nowhere
    if (!c.last) {
      EXPECT_EQ(ProbeOf(made, 2)->Word(kProbeValue), 4u);
    }
    // In the "last" case both C and D are bare, which makes two messages; in the other case D is
    // complete and only C is reported.
    EXPECT_EQ(mConsole->Count("carries no type, skipped"), c.last ? 2 : 1);
    Destroy(made);
  }
}

// The archetype's A and B plus 40 extras would make 42 components, so the container stops at 32
// and reports it. Only A sets nochildren, and that one component is enough to clear
// kCreateChildren.
TEST_F(ContainerTest, ComponentsBeyondThirtyTwoAreRefusedAndAnyComponentMayStopChildren) {
  Records records;
  records.Component("A", "probe").Param("nochildren", 1);
  for (int i = 0; i < 40; ++i) records.Component(("extra" + std::to_string(i)).c_str(), "probe");
  Rom rom("big", "thing", {0, 0, 0});
  rom.Entry(kRomEntryComponents, records.Bytes());
  RomInstanceStr* entry = rom.Make();
  Mtx_t m = At(0, 0, 0);
  ComponentContainer* c = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)CrcLower("thing")), entry, nullptr,
                                                        (int)Name("big"), nullptr, 1, 0, 0, 0);
  EXPECT_EQ(c->GetNumComponents(), ComponentContainerGeneral::kMaxComponents);
  EXPECT_TRUE(mConsole->Contains("has more than 32 components"));
  EXPECT_FALSE(c->GetFlags() & ComponentContainer::kCreateChildren);
  Destroy(c);
}

TEST_F(ContainerTest, MessagesReachComponentsThenTheEventScriptThenTheNewestChildSubtreeFirst) {
  Name("hello");
  ComponentContainer* p = Make("plain", "P");
  ComponentContainer* c1 = Make("plain", "C1");
  ComponentContainer* c2 = Make("plain", "C2");
  ComponentContainer* g = Make("quiet", "G");
  // Children are linked at the front, so P's list reads C2, C1. With recursion the message goes
  // through C2 and its child G before it reaches C1. G is of the "quiet" archetype and logs no
  // event line.
  p->AddChild(c1, 0, 0);
  p->AddChild(c2, 0, 0);
  c2->AddChild(g, 0, 0);
  Log().clear();

  p->SendMsg((int)Name("hello"), 1);
  EXPECT_EQ(Log(), (Lines{"P.A.msg hello", "P.event hello", "C2.A.msg hello", "C2.event hello", "G.A.msg hello",
                          "C1.A.msg hello", "C1.event hello"}));
  Log().clear();
  // With 0 as the second argument the message stays with P itself: its components first, then its
  // event script.
  p->SendMsg((int)Name("hello"), 0);
  EXPECT_EQ(Log(), (Lines{"P.A.msg hello", "P.event hello"}));
  Log().clear();
  // Message 0 is dropped before any component or script sees it, even with recursion asked for.
  p->SendMsg(0, 1);
  EXPECT_TRUE(Log().empty());

  // The script method: (msg) alone, and (msg, recurse).
  Call("componentcontainer_message", {Table(c2), VM::MakeValue(VM::TYPE_USERDATA, Name("hello"))});
  EXPECT_EQ(Log(), (Lines{"C2.A.msg hello", "C2.event hello"}));
  Log().clear();
  Call("componentcontainer_message",
       {Table(c2), VM::MakeValue(VM::TYPE_USERDATA, Name("hello")), VM::MakeValue(VM::TYPE_BOOLEAN, 1)});
  EXPECT_EQ(Log(), (Lines{"C2.A.msg hello", "C2.event hello", "G.A.msg hello"}));

  // None of these children is owned by its parent, so each container is destroyed by hand,
  // children before parents.
  for (ComponentContainer* c : {g, c2, c1, p}) Destroy(c);
}

TEST_F(ContainerTest, ReleasingTheLastLockDestroysOwnedChildrenAndFreesTheOthersAtTheirWorldPlacement) {
  CityMgrPub grid(nullptr);
  CityGridInstance inst = {};
  inst.crc = Name("P");
  ComponentContainer* p = Make("quiet", "P", 1, At(10, 0, 0), &inst);
  ComponentContainer* owned = Make("quiet", "O");
  ComponentContainer* grandchild = Make("quiet", "G");
  ComponentContainer* free = Make("quiet", "N", 1, At(1, 2, 3));
  ComponentContainer* keeper = Make("quiet", "K", 0);  // not delete-when-unlocked
  // The second argument makes the parent own the child and take a lock on it; the third says that
  // the child's matrix is in the parent's space. Once the creator's lock is released, the child
  // lives only as long as the parent holds it.
  owned->AddChild(grandchild, 1, 1);
  grandchild->Release();  // the parent's lock alone keeps it now
  p->AddChild(owned, 1, 1);
  owned->Release();
  p->AddChild(keeper, 1, 1);
  keeper->Release();
  p->AddChild(free, 0, 1);
  // O, G and K have given back their creators' locks, and the locks their parents hold on them do
  // not count here. That leaves P's own lock and N's, so 2.
  EXPECT_EQ((u16)inst.useCount, 2);  // P's creator and the lock N passed up
  EXPECT_EQ(p->GetCityLockCount(), 2);
  Log().clear();

  EXPECT_EQ(p->Release(), 1);
  // The order of destruction is left open: each name must appear exactly once, and the size of 3
  // rules out further lines.
  for (const char* gone : {"P.A.gone", "O.A.gone", "G.A.gone"})
    EXPECT_EQ(std::count(Log().begin(), Log().end(), gone), 1) << gone;
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_EQ((u16)inst.useCount, 0);
  for (ComponentContainer* survivor : {free, keeper}) {
    EXPECT_EQ(survivor->GetParent(), nullptr);
    EXPECT_EQ(survivor->GetNextSibling(), nullptr);
    EXPECT_FALSE(survivor->GetFlags() & ComponentContainer::kOwnedByParent);
  }
  // N lay at (1, 2, 3) inside a parent at (10, 0, 0). When it is set free its world placement
  // becomes its local one, so x is 1 + 10 = 11 and y stays 2.
  EXPECT_EQ(free->GetLocalMtx()->m[12], 11.0f);
  EXPECT_EQ(free->GetLocalMtx()->m[13], 2.0f);
  EXPECT_EQ(free->GetLockCount(), 1);
  EXPECT_EQ(free->GetCityLockCount(), 1);
  // K was owned, so P's lock on it is gone and the count is 0. It survives because it is not
  // delete-when-unlocked, and has to be destroyed by hand.
  EXPECT_EQ(keeper->GetLockCount(), 0);
  Destroy(keeper);
  EXPECT_EQ(free->Release(), 1);
}

TEST_F(ContainerTest, ScriptMethodsReadNamesPositionsAndAttachment) {
  Mtx_t turned;
  Mtx_EulerY(&turned, 1.5707964f);
  // The translation is set after Mtx_EulerY, which fills in the matrix. The quarter turn takes the
  // child's (1, 0, 0) to (0, 0, -1), and adding 10 on x gives the position (10, 0, -1) expected
  // below.
  turned.m[12] = 10;
  ComponentContainer* p = Make("quiet", "P", 1, turned);
  ComponentContainer* c = Make("quiet", "C", 1, At(1, 0, 0));
  p->AddChild(c, 1, 1);
  c->Release();
  c->UpdateCompMtx();

  VM::VarType pos = Call("componentcontainer_getposition", {Table(c)});
  ASSERT_EQ(pos.type, VM::TYPE_TABLE);
  auto field = [&](const char* f) { return VM::GetNumber(VM::GetTableVar(VM::GetTable(&pos), Str_Crc32(f))); };
  EXPECT_NEAR(field("x"), 10.0f, 1e-5f);  // the parent's turn and place, not the local (1, 0, 0)
  EXPECT_NEAR(field("y"), 0.0f, 1e-5f);
  EXPECT_NEAR(field("z"), -1.0f, 1e-5f);
  EXPECT_EQ(field("angle"), 0.0f);

  const VM::VarType yes = VM::MakeValue(VM::TYPE_BOOLEAN, 1);
  EXPECT_EQ(Call("componentcontainer_name", {Table(c)}).payload, Name("C"));
  // The optional true asks for the parent's name. P has no parent and answers with its own name.
  EXPECT_EQ(Call("componentcontainer_name", {Table(c), yes}).payload, Name("P"));
  EXPECT_EQ(Call("componentcontainer_name", {Table(p), yes}).payload, Name("P"));
  EXPECT_EQ(Call("componentcontainer_isattached", {Table(c)}).payload, 1u);
  EXPECT_EQ(Call("componentcontainer_isattached", {Table(p)}).payload, 0u);

  // Each method is also in the class table, and each component is a field of the object.
  VM::VMObject* table = c->GetNomvexTable();
  EXPECT_EQ(VM::GetTable(VM::GetTableVar(table, Name("A"))), c->GetComponent(0)->GetNomvexTable());
  EXPECT_NE(VM::GetTableVar(ComponentContainer::GetClass(), Str_Crc32("getposition")), nullptr);

  // A table whose object is gone.
  VM::VarType dead = Table(c);
  // The lock keeps the script table alive after its container is gone, so that the methods can be
  // called on a table without an object. It is given back at the end of the test.
  VM::LockObject(VM::GetTable(&dead));
  // Releasing P also destroys C, because the lock held by P was the last one on it.
  Call("componentcontainer_release", {Table(p)});
  EXPECT_EQ(Call("componentcontainer_getposition", {dead}).type, VM::TYPE_NIL);
  EXPECT_EQ(Call("componentcontainer_name", {dead}).type, VM::TYPE_NIL);
  // For a table without an object this method answers with a boolean false, where the other calls
  // here give nil.
  const VM::VarType attached = Call("componentcontainer_isattached", {dead});
  EXPECT_EQ(attached.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(attached.payload, 0u);
  EXPECT_EQ(Call("componentcontainer_message", {dead, VM::MakeValue(VM::TYPE_USERDATA, 1)}).type, VM::TYPE_NIL);
  VM::UnlockObject(VM::GetTable(&dead));
}

TEST_F(ContainerTest, AContainerReleasedWhileCodeRunsOnItGoesWhenThatCodeReturns) {
  Name("ping");
  // Its own update script releases it through the script method.
  ComponentContainer* c = Make("thing", "U");
  // The release drops the last lock while Update is still running on the container. Destruction
  // has to wait: the script still counts 2 components afterwards, and the gone lines follow only
  // when Update returns.
  OnUpdate() = [](ComponentContainer* self) {
    Call("componentcontainer_release", {Table(self)});
    Log().push_back("still " + std::to_string(self->GetNumComponents()));
  };
  Log().clear();
  c->Update(0.1f);
  EXPECT_EQ(Log(), (Lines{"U.update", "still 2", "U.A.gone", "U.B.gone"}));

  // A child's event script releases the child while its parent walks its children.
  ComponentContainer* p = Make("plain", "P");
  ComponentContainer* c1 = Make("plain", "C1");
  ComponentContainer* c2 = Make("plain", "C2");
  p->AddChild(c1, 0, 0);
  p->AddChild(c2, 0, 0);
  // The hooks are shared by all containers, so the earlier one is cleared before the next part
  // runs.
  OnUpdate() = nullptr;
  OnEvent() = [c2](ComponentContainer* self, int) {
    if (self == c2) self->Release();
  };
  Log().clear();
  p->SendMsg((int)Name("ping"), 1);
  // C2 disappears as soon as its own handling ends, before C1 gets the message. The parent's walk
  // must therefore not depend on C2 to find the next sibling.
  EXPECT_EQ(Log(), (Lines{"P.A.msg ping", "P.event ping", "C2.A.msg ping", "C2.event ping", "C2.A.gone",
                          "C1.A.msg ping", "C1.event ping"}));
  EXPECT_EQ(p->GetFirstChild(), c1);
  EXPECT_EQ(c1->GetNextSibling(), nullptr);

  // A component releases its container: the other components still get the message,
  // and a lock taken again before the end keeps the container.
  OnEvent() = nullptr;
  ComponentContainer* t = Make("thing", "T");
  int relock = 0;
  // The hook holds a reference to the local relock, so it has to be cleared before this test
  // returns. Only A acts; B just shows that the message still gets through after the release.
  Probe::OnMessage() = [&relock](Probe* probe, int) {
    if (probe->GetName() != (int)Name("A")) return;
    probe->mpContainer->Release();
    if (relock) probe->mpContainer->Lock();
  };
  relock = 1;
  Log().clear();
  t->SendMsg((int)Name("ping"), 0);
  EXPECT_EQ(Log(), (Lines{"T.A.msg ping", "T.B.msg ping", "T.event ping"}));
  // The count went from 1 to 0 and back to 1 during the message, and only its value at the end
  // decides, so T is kept.
  EXPECT_EQ(t->GetLockCount(), 1);
  relock = 0;
  Log().clear();
  t->SendMsg((int)Name("ping"), 0);
  // Without the new lock both components and the event script still run, and T goes afterwards.
  EXPECT_EQ(Log(), (Lines{"T.A.msg ping", "T.B.msg ping", "T.event ping", "T.A.gone", "T.B.gone"}));

  Probe::OnMessage() = nullptr;
  Destroy(c1);
  Destroy(p);
}

TEST_F(ContainerTest, LocksPassCityLocksUpTheChainAndStayInRange) {
  CityMgrPub grid(nullptr);
  CityGridInstance top = {}, mid = {};
  top.crc = 1;
  mid.crc = 2;
  ComponentContainer* p = Make("quiet", "P", 0, At(0, 0, 0), &top);
  ComponentContainer* m = Make("quiet", "M", 0, At(0, 0, 0), &mid);
  ComponentContainer* leaf = Make("quiet", "L", 0);
  // The leaf is attached while M has no parent. When M joins P later, its whole sum of 2 moves up
  // at once: 1 for P plus 2 makes the 3 expected in top. M's own instance keeps counting as well.
  m->AddChild(leaf, 0, 0);
  p->AddChild(m, 0, 0);
  EXPECT_EQ((u16)top.useCount, 3);  // P, M and L
  EXPECT_EQ((u16)mid.useCount, 2);  // M and L

  // From 3, the lock adds 1 and LockCityInst(2) adds 2, which makes 6 in both the instance and P's
  // count. Undoing both brings it back to 3.
  leaf->Lock();
  leaf->LockCityInst(2);
  EXPECT_EQ((u16)top.useCount, 6);
  EXPECT_EQ(p->GetCityLockCount(), 6);
  leaf->UnlockCityInst(2);
  leaf->Release();
  // The leaf's own count drops from 1 to 0 while the city locks stay at 3; nothing is passed up
  // the chain.
  leaf->UnlockByCityMgrNoDelete();  // the count alone
  EXPECT_EQ(leaf->GetLockCount(), 0);
  EXPECT_EQ((u16)top.useCount, 3);

  // Moving M under another parent takes its subtree's locks along.
  ComponentContainer* q = Make("quiet", "Q", 0);
  // M and L carry 2 city locks. They leave P, 3 - 2 = 1, and join Q, 1 + 2 = 3. RemoveChild takes
  // the same 2 away again.
  q->AddChild(m, 0, 0);
  EXPECT_EQ(p->GetFirstChild(), nullptr);
  EXPECT_EQ((u16)top.useCount, 1);
  EXPECT_EQ(q->GetCityLockCount(), 3);
  EXPECT_EQ(q->RemoveChild(m), 1);
  EXPECT_EQ(q->GetCityLockCount(), 1);

  // EnableOcclusion works on the nearest instance up the chain.
  leaf->EnableOcclusion(0);
  EXPECT_NE(HashFixed_Find(grid.mpMgr->mpDynamicObjects, 2), nullptr);
  leaf->EnableOcclusion(1);
  EXPECT_EQ(HashFixed_Find(grid.mpMgr->mpDynamicObjects, 2), nullptr);

  // The lock count neither wraps nor goes below zero.
  for (int i = 1; i < 255; ++i) q->Lock();
  EXPECT_EQ(q->GetLockCount(), 255);
  q->Lock();
  EXPECT_EQ(q->GetLockCount(), 255);
  EXPECT_TRUE(mConsole->Contains("is already locked 255 times"));
  // Q was made not to be deleted when unlocked, so it still exists at count 0 and the extra
  // Release can return 0 and report the error.
  for (int i = 0; i < 255; ++i) q->Release();
  EXPECT_EQ(q->Release(), 0);
  EXPECT_TRUE(mConsole->Contains("is not locked"));
  EXPECT_EQ(q->GetLockCount(), 0);

  m->RemoveChild(leaf);
  for (ComponentContainer* c : {leaf, m, q, p}) Destroy(c);
}

TEST_F(ContainerTest, ScriptMisuseIsReportedAndChangesNothing) {
  ComponentContainer* p = Make("quiet", "P");
  ComponentContainer* c = Make("quiet", "C");
  p->AddChild(c, 0, 0);
  ComponentContainer* other = Make("quiet", "X");
  const VM::VarType yes = VM::MakeValue(VM::TYPE_BOOLEAN, 1);
  const VM::VarType num = VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(1));
  // The first argument is the object the method is called on. The rows cover wrong types,
  // arguments left out, a component's table in place of a container's, a parent added below its
  // own child or itself, and the removal of a container that is not a child.
  struct Case {
    const char* global;
    std::vector<VM::VarType> args;
    const char* error;
  } cases[] = {
      {"componentcontainer_message", {Table(p), num}, "Syntax is container:message('msg')"},
      {"componentcontainer_message",
       {Table(p), VM::MakeValue(VM::TYPE_USERDATA, 5), num},
       "Syntax is container:message"},
      {"componentcontainer_addchild",
       {Table(p), Table(other), yes},
       "Syntax is container:addchild(child, isownedbyparent, islocalspace)"},
      {"componentcontainer_addchild", {Table(p), num, yes, yes}, "Syntax is container:addchild"},
      {"componentcontainer_addchild", {Table(p), Table(p->GetComponent(0)), yes, yes}, "not of the script type"},
      {"componentcontainer_addchild", {Table(c), Table(p), yes, yes}, "can't become a child of itself"},
      {"componentcontainer_addchild", {Table(p), Table(p), yes, yes}, "can't become a child of itself"},
      {"componentcontainer_removechild", {Table(p)}, "Syntax is container:removechild(child)"},
      {"componentcontainer_removechild", {Table(p), Table(other)}, "is not a child of"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    VM::ForgetRepeatedErrors();  // each case's line printed anew
    mConsole->Clear();
    Log().clear();
    // The rows share the same containers, so the full state is checked after each one: a call that
    // changed something would also spoil the rows after it.
    EXPECT_EQ(Call(k.global, k.args).type, VM::TYPE_NIL);
    EXPECT_TRUE(mConsole->Contains(k.error));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(p->GetParent(), nullptr);
    EXPECT_EQ(p->GetFirstChild(), c);
    EXPECT_EQ(c->GetNextSibling(), nullptr);
    EXPECT_EQ(other->GetParent(), nullptr);
    EXPECT_EQ(other->GetLockCount(), 1);
  }
  for (ComponentContainer* x : {c, other, p}) Destroy(x);
}

TEST_F(ContainerTest, ChildrenOfARomInstanceAreOwnedAndPlacedAndTheirDepthIsBounded) {
  Rom house("house", "quiet", {10, 0, 0});
  // No rom instance is made for "nowhere", so that child is left out and the house ends up with
  // two children.
  house.Children({"door", "window", "nowhere"});
  Rom door("door", "quiet", {1, 0, 0});
  Rom window("window", "quiet", {0, 2, 0});
  RomInstanceStr* houseEntry = house.Make();
  RomInstanceStr* doorEntry = door.Make();
  RomInstanceStr* windowEntry = window.Make();

  ComponentContainer* h = ComponentContainerMgr::CreateContainer(houseEntry, nullptr, 1, 0, nullptr, 0, 0);
  ASSERT_NE(h, nullptr);
  ComponentContainer* first = h->GetFirstChild();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), Name("window"));  // the newest first
  ASSERT_NE(first->GetNextSibling(), nullptr);
  ComponentContainer* second = first->GetNextSibling();
  EXPECT_EQ(second->GetName(), Name("door"));
  EXPECT_EQ(second->GetNextSibling(), nullptr);
  EXPECT_EQ(second->GetLocalMtx()->m[12], 1.0f);  // its rom instance's placement
  // The door's local x of 1 is added to the house's 10, which gives 11 in the world.
  EXPECT_EQ(second->GetWorldMtx()->m[12], 11.0f);
  EXPECT_EQ(second->GetDepth(), 1);
  EXPECT_TRUE(second->GetFlags() & ComponentContainer::kOwnedByParent);
  EXPECT_TRUE(second->GetFlags() & ComponentContainer::kDeleteWhenUnlocked);
  EXPECT_EQ(second->GetLockCount(), 1);
  EXPECT_EQ(doorEntry->GetRefCount(), 1);  // the child's own; the request's was given back
  EXPECT_EQ(houseEntry->GetRefCount(), 1);
  int listed = 0;
  // The manager's global list holds children as well as parents: the house, the door and the
  // window.
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) ++listed;
  EXPECT_EQ(listed, 3);

  // The house is the only holder of its children's locks, so this one release empties the list and
  // returns all references to the rom entries.
  h->Release();
  EXPECT_EQ(ComponentContainerMgr::GetFirstContainer(), nullptr);
  EXPECT_EQ(houseEntry->GetRefCount() + doorEntry->GetRefCount() + windowEntry->GetRefCount(), 0);
  EXPECT_EQ(std::count_if(Log().begin(), Log().end(), [](const std::string& s) { return s.ends_with(".gone"); }), 3);

  // A rom instance that lists itself as its child: the hierarchy stops at depth 15.
  Rom loop("loop", "quiet", {0, 0, 0});
  // Each new container would ask for a further child without end; only the depth limit stops it.
  loop.Children({"loop"});
  RomInstanceStr* loopEntry = loop.Make();
  ComponentContainer* top = ComponentContainerMgr::CreateContainer(loopEntry, nullptr, 1, 0, nullptr, 0, 0);
  ASSERT_NE(top, nullptr);
  int levels = 1;
  for (ComponentContainer* c = top->GetFirstChild(); c; c = c->GetFirstChild()) ++levels;
  // Depths 0 to 15 make 16 levels, hence the + 1.
  EXPECT_EQ(levels, ComponentContainer::kMaxDepth + 1);
  EXPECT_TRUE(mConsole->Contains("lies too deep for children"));
  top->Release();
  EXPECT_EQ(loopEntry->GetRefCount(), 0);
  EXPECT_EQ(ComponentContainerMgr::GetFirstContainer(), nullptr);
}

TEST_F(ContainerTest, PersistentStateIsKeptUnderTheNameInTheMissionOrGameStore) {
  Heap* heap = Heap_NewInMem1(64 * 1024, "container persistence", 3);
  {
    GameStores stores(heap, 0x500);
    PersistenceMgr &mission = stores.mission, &game = stores.game;
    // The "saved" archetype writes to the mission store under the plain name hash. The "global"
    // one writes to the game store, under the hash XORed with the 0x500 that was given to
    // GameStores.
    struct Case {
      const char* archetype;
      PersistenceMgr* store;
      u32 key;
    } cases[] = {
        {"saved", &mission, Name("chest")},
        {"global", &game, Name("chest") ^ 0x500},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.archetype);
      Rom chest("chest", k.archetype, {0, 0, 0});
      RomInstanceStr* entry = chest.Make();
      // The fourth argument, 1 here, permits saving and restoring; the last creation in this loop
      // passes 0.
      ComponentContainer* c = ComponentContainerMgr::CreateContainer(entry, nullptr, 1, 1, nullptr, 0, 0);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(ProbeOf(c, 0)->mState, 0xEEEEu);  // nothing saved yet: reset
      ProbeOf(c, 0)->mState = 42;
      // Dropping the last lock destroys the container, and its state is written to the store on
      // the way out. The value is stored big-endian, so it is read back with be_load.
      c->Release();
      ASSERT_NE(k.store->Load(k.key), nullptr);
      EXPECT_EQ(be_load<u32>(k.store->Load(k.key)), 42u);

      c = ComponentContainerMgr::CreateContainer(entry, nullptr, 1, 1, nullptr, 0, 0);
      EXPECT_EQ(ProbeOf(c, 0)->mState, 42u);
      c->Release();
      // Without the creator's permission nothing is saved or restored.
      c = ComponentContainerMgr::CreateContainer(entry, nullptr, 1, 0, nullptr, 0, 0);
      // The store still holds 42 at this point, so the reset value shows that the saved block was
      // not read.
      EXPECT_EQ(ProbeOf(c, 0)->mState, 0xEEEEu);
      c->Release();
    }
    // One block in each store shows that saving again under the same key replaces the block, and
    // that neither archetype wrote to the other's store.
    EXPECT_EQ(mission.GetNumBlocks(), 1u);
    EXPECT_EQ(game.GetNumBlocks(), 1u);
  }
  Heap_Delete(heap);
}

TEST_F(ContainerTest, RenderFoldsComponentsAndChildrenAndRenderingMessagesReachTheSubtree) {
  ComponentContainer* p = Make("thing", "P");
  ComponentContainer* c = Make("quiet", "C");
  p->AddChild(c, 1, 1);
  c->Release();
  // Each row gives what P's two probes and the child's probe return, then the expected result. A 2
  // wins over a 1, a 3 from the child counts as 2, and a 4 gives result 0 but still clears
  // kNothingRendered, because something was returned.
  struct Case {
    u32 a, b, child;
    int result;
    bool nothing;
  } cases[] = {
      {0, 0, 0, 0, true},  {1, 0, 0, 1, false}, {0, 0, 1, 1, false},
      {2, 1, 0, 2, false}, {0, 0, 3, 2, false}, {4, 0, 0, 0, false},
  };
  for (const Case& k : cases) {
    // The values are written straight into the live parameter blocks, big-endian like the records,
    // so one pair of containers serves all rows.
    be_store<u32>(ProbeOf(p, 0)->mParams + kProbeRender, k.a);
    be_store<u32>(ProbeOf(p, 1)->mParams + kProbeRender, k.b);
    be_store<u32>(ProbeOf(c, 0)->mParams + kProbeRender, k.child);
    EXPECT_EQ(p->Render(1), k.result) << k.a << k.b << k.child;
    EXPECT_EQ((p->GetFlags() & ComponentContainer::kNothingRendered) != 0, k.nothing) << k.a << k.b << k.child;
  }

  // The rendering message is a constant, so its text is entered by hand for the log lines compared
  // below.
  Names()[(u32)ComponentContainer::kMsgRenderingOff] = "renderingoff";
  Log().clear();
  p->EnableRendering(0);
  EXPECT_FALSE(p->GetFlags() & ComponentContainer::kRenderingEnabled);
  EXPECT_EQ(Log(),
            (Lines{"P.A.msg renderingoff", "P.B.msg renderingoff", "P.event renderingoff", "C.A.msg renderingoff"}));

  Log().clear();
  Mtx_t there = At(5, 0, 0);
  // Beam tells P's components, then those of its child. It moves the world matrix to x = 5, while
  // the local matrix is expected to stay at 0.
  p->Beam(&there);
  EXPECT_EQ(Log(), (Lines{"P.A.beam", "P.B.beam", "C.A.beam"}));
  EXPECT_EQ(p->GetWorldMtx()->m[12], 5.0f);
  EXPECT_EQ(p->GetLocalMtx()->m[12], 0.0f);

  // Dead when every component is; movable through an ancestor.
  EXPECT_FALSE(p->IsDead());
  // P has two components, and both must report dead before the container does.
  for (int i = 0; i < 2; ++i) be_store<u32>(ProbeOf(p, i)->mParams + kProbeDead, 1);
  EXPECT_TRUE(p->IsDead());
  EXPECT_FALSE(c->IsMovable());
  // C never gets the flag itself; it becomes movable because its parent has it.
  p->SetFlags(ComponentContainer::kMovable);
  EXPECT_TRUE(c->IsMovable());
  // C is owned and its creator's lock is gone, so it goes together with P.
  p->Release();
}

}  // namespace
