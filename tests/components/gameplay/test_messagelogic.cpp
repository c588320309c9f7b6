// Message logic: relays to the ancestor, the children and named objects; table relays with
// forwarding, repeated and missing positions; relays that feed back into themselves; the
// message gate before and after a fresh start and saved; script calls and their answers,
// at once and delayed; the mission check once after a fresh start, never after a load of a
// check that ran, and with no mission.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/gameplay/messageinterpretercomponent.h"
#include "components/gameplay/missioncheckcomponent.h"
#include "components/gameplay/nomvexcallercomponent.h"
#include "script/dscriptmgr.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Heard;
using containertest::Log;
using containertest::Name;
using containertest::Text;

const char* kArchetypes = R"(<archetypes>
  <archetype name="node" eventscript="thingevent" persistent="false"/>
  <archetype name="relay_up" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager">
      <crc32 name="startmessage" value="go"/>
      <crc32 name="sendmessage" value="ping"/>
      <bool name="sendchild" value="true"/>
      <bool name="sendparent" value="true"/>
      <list name="objlist"><item value="far"/><item value="nowhere"/></list>
    </component>
  </archetype>
  <archetype name="relay_down" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager">
      <crc32 name="startmessage" value="go"/>
      <crc32 name="sendmessage" value="ping"/>
      <bool name="sendchild" value="true"/>
      <list name="objlist"><item value="far"/></list>
    </component>
  </archetype>
  <archetype name="table_up" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager2">
      <list name="startmessages"><item value="go"/><item value="go"/><item value="other"/></list>
      <list name="sendmessages"><item value="ping"/><item value="pong"/></list>
      <bool name="forward" value="true"/>
      <bool name="sendparent" value="true"/>
      <list name="objlist"><item value="nowhere"/><item value="far"/></list>
    </component>
  </archetype>
  <archetype name="table_down" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager2">
      <list name="startmessages"><item value="go"/></list>
      <list name="sendmessages"><item value="ping"/></list>
      <bool name="sendchild" value="true"/>
    </component>
  </archetype>
  <archetype name="echo" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager2">
      <bool name="forward" value="true"/>
      <bool name="sendparent" value="true"/>
      <bool name="sendchild" value="true"/>
    </component>
  </archetype>
  <archetype name="pingpong_a" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager">
      <crc32 name="startmessage" value="ping"/>
      <crc32 name="sendmessage" value="ping"/>
      <list name="objlist"><item value="pong_b"/></list>
    </component>
  </archetype>
  <archetype name="pingpong_b" eventscript="thingevent" persistent="false">
    <component name="relay" type="messager">
      <crc32 name="startmessage" value="ping"/>
      <crc32 name="sendmessage" value="ping"/>
      <list name="objlist"><item value="ping_a"/></list>
    </component>
  </archetype>
  <archetype name="gate" eventscript="thingevent" persistent="false">
    <component name="gate" type="messageinterpreter">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="open"/>
      <crc32 name="stopmessage" value="shut"/>
      <crc32 name="inputmessage" value="knock"/>
      <crc32 name="outputmessage" value="enter"/>
    </component>
  </archetype>
  <archetype name="gate_startinput" eventscript="thingevent" persistent="false">
    <component name="gate" type="messageinterpreter">
      <crc32 name="startmessage" value="knock"/>
      <crc32 name="inputmessage" value="knock"/>
      <crc32 name="outputmessage" value="enter"/>
    </component>
  </archetype>
  <archetype name="check" eventscript="thingevent" persistent="false">
    <component name="check" type="missioncheck">
      <crc32 name="missionname" value="m_bridge"/>
      <crc32 name="runningmsg" value="running"/>
      <crc32 name="stoppedmsg" value="stopped"/>
    </component>
  </archetype>
</archetypes>)";

// A caller archetype: function f on message "ask", with the flags given.
std::string Caller(const char* name, const char* function, bool active, bool messages, bool pass, bool nodelay) {
  std::string s = std::string("<archetypes><archetype name=\"") + name +
                  "\" eventscript=\"thingevent\" persistent=\"false\"><component name=\"call\" type=\"nomvexcaller\">";
  s += std::string("<bool name=\"isactive\" value=\"") + (active ? "true" : "false") + "\"/>";
  s += "<crc32 name=\"message\" value=\"ask\"/>";
  if (*function) s += std::string("<crc32 name=\"function\" value=\"") + function + "\"/>";
  if (messages) s += "<crc32 name=\"truemessage\" value=\"yes\"/><crc32 name=\"falsemessage\" value=\"no\"/>";
  s += std::string("<bool name=\"0xB2B98F0B\" value=\"") + (pass ? "true" : "false") + "\"/>";
  s += std::string("<bool name=\"nodelay\" value=\"") + (nodelay ? "true" : "false") + "\"/>";
  return s + "</component></archetype></archetypes>";
}

u32 gMission = 0;
bool gHasMission = true;
int CurrentMission(u32* id) {
  if (gHasMission) *id = gMission;
  return gHasMission ? 1 : 0;
}

class MessageLogicTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    for (const char* n : {"go", "ping", "pong", "other", "unlisted", "open", "shut", "knock", "enter", "running",
                          "stopped", "ask", "yes", "no", "m_bridge", "m_other", "far", "root", "mid", "leaf", "side"})
      Name(n);
    Parse(kArchetypes);
    MissionCheckComponent_pCurrentMission = CurrentMission;
    gMission = Name("m_bridge");
    gHasMission = true;
  }
  void TearDown() override {
    MissionCheckComponent_pCurrentMission = nullptr;
    GameplayTest::TearDown();
  }
  // An object of the archetype under parent (null: a root), with a fresh start.
  static ComponentContainer* Node(const char* archetype, const char* name, ComponentContainer* parent = nullptr) {
    const Mtx_t m = At(0, 0, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)Name(archetype), 0, (int)Name(name), 0,
                                                                   nullptr);
    EXPECT_NE(c, nullptr) << archetype;
    if (c && parent) {
      EXPECT_EQ(parent->AddChild(c, 0, 0), 1);
    }
    return c;
  }
  // Every object's event lines since the log was cleared, as "object:message", in order.
  static std::string Events() {
    std::string out;
    for (const std::string& line : Log()) {
      const size_t at = line.find(".event ");
      if (at != std::string::npos) out += (out.empty() ? "" : " ") + line.substr(0, at) + ":" + line.substr(at + 7);
    }
    Log().clear();
    return out;
  }
};

// A relay with sendparent and sendchild: the whole tree through the ancestor, then the
// named objects (one not loaded); with sendchild alone: the children's subtrees.
TEST_F(MessageLogicTest, RelaysReachTheTreeOrTheChildrenThenTheNamedObjects) {
  ComponentContainer* root = Node("node", "root");
  ComponentContainer* mid = Node("relay_up", "mid", root);
  Node("node", "leaf", mid);
  Node("node", "side", root);
  Node("node", "far");
  ASSERT_NE(mid, nullptr);
  Log().clear();
  mid->SendMsg((int)Name("go"), 0);
  // The tree (children newest first), then "far"; mid's event script hears "go" after its
  // components.
  EXPECT_EQ(Events(), "root:ping side:ping mid:ping leaf:ping far:ping mid:go");
  mid->SendMsg((int)Name("other"), 0);
  EXPECT_EQ(Events(), "mid:other");

  ComponentContainer* down = Node("relay_down", "down", root);
  Node("node", "leaf", down);
  Log().clear();
  down->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(Events(), "leaf:ping far:ping down:go");
}

// A table relay in a child with forward and sendparent: each listed position sends (one key
// listed twice sends twice; a position without a send message sends nothing) to the
// ancestor alone and the named objects; every message is also forwarded there.
TEST_F(MessageLogicTest, TableRelaysSendEachListedPositionAndForwardEverything) {
  ComponentContainer* root = Node("node", "root");
  ComponentContainer* mid = Node("table_up", "mid", root);
  Node("node", "leaf", mid);
  Node("node", "far");
  Log().clear();
  const struct {
    const char* msg;
    const char* events;
  } kCases[] = {
      {"go", "root:ping far:ping root:pong far:pong root:go far:go mid:go"},
      {"unlisted", "root:unlisted far:unlisted mid:unlisted"},
      {"other", "root:other far:other mid:other"},
  };
  for (const auto& c : kCases) {
    mid->SendMsg((int)Name(c.msg), 0);
    EXPECT_EQ(Events(), c.events) << c.msg;
  }

  ComponentContainer* down = Node("table_down", "down", root);
  Node("node", "leaf", down);
  Log().clear();
  down->SendMsg((int)Name("go"), 0);
  down->SendMsg((int)Name("unlisted"), 0);
  EXPECT_EQ(Events(), "leaf:ping down:go down:unlisted");
}

// Relays that feed their message back to themselves stop with one console line, and the
// next message relays normally again.
TEST_F(MessageLogicTest, ARelayCycleEndsWithOneConsoleLine) {
  const char* kLine = "comes back to relays more than 16 deep";
  ComponentContainer* echo = Node("echo", "root");
  ASSERT_NE(echo, nullptr);
  Log().clear();
  echo->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(mConsole->Count(kLine), 1);
  const std::string once = Events();
  EXPECT_FALSE(once.empty());

  // Two relays naming each other.
  mConsole->Clear();
  ComponentContainer* a = Node("pingpong_a", "ping_a");
  Node("pingpong_b", "pong_b");
  Log().clear();
  a->SendMsg((int)Name("ping"), 0);
  EXPECT_EQ(mConsole->Count(kLine), 1);
  // Seventeen relays were entered, the last of them cut off: each object heard it as well.
  const std::string pings = Events();
  int heard = 0;
  for (size_t at = pings.find(":ping"); at != std::string::npos; at = pings.find(":ping", at + 1)) ++heard;
  EXPECT_EQ(heard, 17) << pings;

  // The next send starts from the top again: the same again, one more line.
  Log().clear();
  echo->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(Events(), once);
  EXPECT_EQ(mConsole->Count(kLine), 2);
}

// The gate: ignored before a fresh start, passes while on, saved as one big-endian word;
// a start message equal to the input switches on and passes in one go.
TEST_F(MessageLogicTest, TheGatePassesTheInputOnlyWhileOn) {
  ComponentContainer* raw = Make("gate", "raw");  // no fresh start
  Log().clear();
  raw->SendMsg((int)Name("knock"), 0);
  EXPECT_EQ(Events(), "raw:knock");
  raw->PersistenceReset();
  raw->SendMsg((int)Name("knock"), 0);
  EXPECT_EQ(Events(), "raw:enter raw:knock");
  raw->SendMsg((int)Name("shut"), 0);
  raw->SendMsg((int)Name("knock"), 0);
  EXPECT_EQ(Events(), "raw:shut raw:knock");
  u8 saved[4] = {9, 9, 9, 9};
  raw->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  raw->SendMsg((int)Name("open"), 0);
  raw->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  raw->SendMsg((int)Name("shut"), 0);
  raw->PersistenceLoad(saved);
  Log().clear();
  raw->SendMsg((int)Name("knock"), 0);
  EXPECT_EQ(Events(), "raw:enter raw:knock");
  raw->Release();

  ComponentContainer* both = Node("gate_startinput", "both");
  Log().clear();
  both->SendMsg((int)Name("knock"), 0);
  EXPECT_EQ(Events(), "both:enter both:knock");
}

// Script calls: the answer's truth (0 is true, nothing and false are false), the table as
// the argument, a delayed call at the next pass, the fresh start, and function 0.
TEST_F(MessageLogicTest, ScriptCallsReportTheirAnswerOrRunLater) {
  static std::vector<std::string> calls;
  calls.clear();
  auto record = [](const char* fn, int nargs) {
    ComponentContainer* c = nargs >= 1 ? static_cast<ComponentContainer*>(
                                             NomvexObject::GetThis(&VM::mpStack[0], ComponentContainer::kTypeCrc))
                                       : nullptr;
    calls.push_back(std::string(fn) + (c ? " " + Text(c->GetName()) : ""));
  };
  static void (*sRecord)(const char*, int) = nullptr;
  sRecord = record;
  DScriptMgr::AddFunction(
      "answer_zero", -1,
      [](int nargs, int result) {
        sRecord("zero", nargs);
        VM::ReturnNumber(result, 0.0f);
      },
      nullptr);
  DScriptMgr::AddFunction(
      "answer_nothing", -1,
      [](int nargs, int result) {
        sRecord("nothing", nargs);
        VM::ReturnNil(result);
      },
      nullptr);
  DScriptMgr::AddFunction(
      "answer_false", -1,
      [](int nargs, int result) {
        sRecord("false", nargs);
        VM::ReturnBool(result, 0);
      },
      nullptr);
  const struct {
    const char* name;
    const char* function;
    bool pass;
    const char* events;
    const char* call;
  } kAnswers[] = {
      {"c_zero", "answer_zero", false, "c_zero:yes c_zero:ask", "zero"},
      {"c_nothing", "answer_nothing", true, "c_nothing:no c_nothing:ask", "nothing c_nothing"},
      {"c_false", "answer_false", false, "c_false:no c_false:ask", "false"},
      {"c_missing", "no_such_function", false, "c_missing:no c_missing:ask", nullptr},
  };
  for (const auto& c : kAnswers) {
    Name(c.name);
    const std::string text = Caller(c.name, c.function, false, true, c.pass, false);
    Parse(text.c_str());
    ComponentContainer* obj = Node(c.name, c.name);
    calls.clear();
    Log().clear();
    obj->SendMsg((int)Name("ask"), 0);
    EXPECT_EQ(Events(), c.events) << c.name;
    EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.name;
    VM::ForgetRepeatedErrors();
  }

  // No answer messages: with the table the call waits for the delayed pass unless nodelay;
  // without the table it is made at once. Active callers call at their fresh start.
  const struct {
    const char* name;
    bool active, pass, nodelay;
    const char* atStart;
    const char* onAsk;
  } kPlain[] = {
      {"d_later", false, true, false, "", "later"},
      {"d_now", false, true, true, "", "now"},
      {"d_bare", true, false, false, "zero", "zero"},
      {"d_active", true, true, true, "zero d_active", "now"},
  };
  for (const auto& c : kPlain) {
    Name(c.name);
    Parse(Caller(c.name, "answer_zero", c.active, false, c.pass, c.nodelay).c_str());
    calls.clear();
    ComponentContainer* obj = Node(c.name, c.name);
    std::string start;
    for (const std::string& s : calls) start += s;
    EXPECT_EQ(start, c.atStart) << c.name;
    calls.clear();
    Log().clear();
    obj->SendMsg((int)Name("ask"), 0);
    const size_t now = calls.size();
    DScriptMgr::ExecuteDelayedCalls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0], std::string("zero") + (c.pass ? std::string(" ") + c.name : ""));
    EXPECT_EQ(now, std::string(c.onAsk) == "later" ? 0u : 1u) << c.name;
    EXPECT_EQ(Events(), std::string(c.name) + ":ask") << c.name;  // no answer message
  }

  // Function 0: neither the message nor an active fresh start calls anything.
  Parse(Caller("e_none", "", true, true, false, true).c_str());
  calls.clear();
  mConsole->Clear();
  ComponentContainer* none = Node("e_none", "e_none");
  none->SendMsg((int)Name("ask"), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(mConsole->Contains("could not be found"));
}

// The mission check: once, on the first update after a fresh start, to the whole tree;
// stopped for another mission or none; nothing after loading a check that ran.
TEST_F(MessageLogicTest, TheMissionCheckSendsOnceAfterAFreshStart) {
  const struct {
    const char* mission;
    bool has;
    const char* heard;
  } kCases[] = {
      {"m_bridge", true, "running"},
      {"m_other", true, "stopped"},
      {"m_bridge", false, "stopped"},
  };
  for (const auto& c : kCases) {
    gMission = Name(c.mission);
    gHasMission = c.has;
    ComponentContainer* check = Node("check", "root");
    ComponentContainer* child = Node("node", "leaf", check);
    u8 saved[4];
    check->PersistenceSave(saved);
    EXPECT_EQ(be_load<u32>(saved), 1u);
    Log().clear();
    Frame();
    Frame();
    EXPECT_EQ(Heard(check, true), c.heard) << c.mission << c.has;
    EXPECT_EQ(Heard(child), c.heard) << c.mission << c.has;
    check->PersistenceSave(saved);
    EXPECT_EQ(be_load<u32>(saved), 0u);
  }

  gHasMission = true;
  ComponentContainer* loaded = Make("check", "loaded");
  const u8 ran[4] = {0, 0, 0, 0};
  loaded->PersistenceLoad(const_cast<u8*>(ran));
  Log().clear();
  Frame();
  EXPECT_EQ(Heard(loaded), "");
  const u8 pending[4] = {0, 0, 0, 1};
  loaded->PersistenceLoad(const_cast<u8*>(pending));
  Frame();
  EXPECT_EQ(Heard(loaded), "running");
  loaded->Release();
}

}  // namespace
