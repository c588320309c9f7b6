// Shared fixture of the overlay frame tests: the overlay with its "overlay" descriptor
// (script function names that record their calls), controller records set by the test
// and frames driven one by one.
#pragma once
#include <string>
#include <vector>

#include "core/input.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "tests/ui/elementtestutil.h"
#include "ui/overlaydesc.h"

namespace overlaytest {

// One call of a recording script function: its name and arguments.
struct Logged {
  std::string name;
  std::vector<VM::VarType> args;
};
inline std::vector<Logged> gLog;

inline void Record(int nargs, int) {
  const char* name = static_cast<const char*>(VM::GetCurrentFunctionUserdata());
  gLog.push_back({name ? name : "", std::vector<VM::VarType>(VM::mpStack, VM::mpStack + nargs)});
}

// The names called so far, in order.
inline std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const Logged& l : gLog) out.push_back(l.name);
  return out;
}

// The descriptor: every function the overlay calls by name is a recorder of that name.
inline const char* const kDescriptor =
    "<overlay name=\"overlay\">"
    "<fading inrate=\"2\" outrate=\"-2\" fulltime=\"0.5\"/>"
    "<menufunctions pausemenurootfunc=\"pauseroot\" mainmenurootfunc=\"mainroot\"/>"
    "<worldmap mappreloadfunc=\"mappre\" mapenterfunc=\"mapenter\" mapexitfunc=\"mapexit\"/>"
    "<customization custumizepreload=\"cpre\" custumizestartup=\"cstart\" custumizeupdate=\"cupd\""
    " custumizeexit=\"cexit\"/>"
    "<hud func=\"hudfn\" displaytime=\"2\"/>"
    "<cursor p1tex1=\"hand1\" p1tex2=\"hand1hi\" size=\"0.1\"/>"
    "</overlay>";
inline const char* const kRecorders[] = {"pauseroot", "mainroot", "mappre", "mapenter", "mapexit", "cpre",
                                         "cstart",    "cupd",     "cexit",  "hudfn",    "userfn",  "pushedfn",
                                         "fadedone",  "custready"};

class OverlayFrameTest : public ElementTest {
 protected:
  void SetUp() override {
    ElementTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    OverlayDesc_Register();
    EffectDesc_Register();
    gLog.clear();
    for (const char* name : kRecorders) DScriptMgr::AddFunction(name, -1, &Record, const_cast<char*>(name));
    // The customization's "ready" call goes to the function of that CRC.
    VM::SetVar(0xCFBDCA1F, Global("custready"));
    for (Input* in : {&mPad1, &mPad2}) *in = Input{};
  }
  void TearDown() override {
    ElementTest::TearDown();
    DescMgr::Destroy();
  }

  // Loads the descriptor and runs the first frame, which finds it; the world is active.
  void Start(const char* descriptor = kDescriptor) {
    const std::string text = std::string("<descriptors>") + descriptor + "</descriptors>";
    DescMgr::AddXML(text.data(), (int)text.size(), 3);
    DescMgr::Fixup();
    O()->mWorldActive = 1;
    Frame();
    ASSERT_NE(O()->mpDesc, nullptr);
  }
  static Overlay* O() { return Overlay::mpOverlay; }
  // A locked function value of a recorder.
  VM::VMObject* Fn(const char* name) {
    VM::VMObject* fn = VM::GetFunction(Global(name));
    EXPECT_NE(fn, nullptr);
    VM::LockObject(fn);
    return fn;
  }
  // One frame with the pads' pressed words; both pressed words clear afterwards.
  void Frame(float dt = kFrame, bool pad2 = true) {
    Overlay::Update(&mPad1, pad2 ? &mPad2 : nullptr, dt);
    mPad1.pressed = mPad2.pressed = 0;
  }
  bool Key(u32 crc) {
    const VM::VarType* v = VM::GetTableVar(O()->mpKeyTable, crc);
    return v && v->type == VM::TYPE_BOOLEAN && v->payload;
  }

  Input mPad1{}, mPad2{};
  ConsoleCapture mConsole;
};

}  // namespace overlaytest
