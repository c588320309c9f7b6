// The "soundmgr" script object: fire-and-forget sounds, stopping everything, emitters
// owned by scripts and ducking, from compiled scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/dscriptmgr.h"
#include "sound/soundgroup.h"
#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

using Corvanth::Math::Vector3;
using Corvanth::Sound::SoundListener;

// The disc's sounds with the effects bank ready, a script machine and the global.
class SoundScriptTest : public SoundDescFixture {
 protected:
  // The script machine is created before InitFromDisc, because Init places the "soundmgr" global
  // in it. The count of 0 checked at the end is what TearDown compares against.
  void SetUp() override {
    SoundDescFixture::SetUp();
    DScriptMgr::Create();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    ASSERT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  }
  // StopAll comes first and Peak(5) then lets the stops finish and the released emitters go. An
  // emitter that a test still holds survives both and fails the count. The script machine goes
  // only after that check.
  void TearDown() override {
    Mgr()->StopAll();
    Peak(5);
    EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
    DScriptMgr::Destroy();
    SoundDescFixture::TearDown();
  }
  // LoadScript must return 1; the script's text is printed if it does not. The ASSERT ends this
  // helper alone, so the test itself carries on.
  static void Script(const char* text) {
    ASSERT_EQ(DScriptMgr::LoadScript(text, (int)std::strlen(text), "sound.ds"), 1) << text;
  }
  // Passes no arguments and -1 as the result slot, so results have to be read from script globals
  // through Var.
  static void Call(const char* name) { DScriptMgr::Call(Str_Crc32(name), 0, -1); }
  static const VM::VarType* Var(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  // A global that was never set and one that was set to nil count as the same.
  static bool IsNil(const char* name) { return !Var(name) || Var(name)->type == VM::TYPE_NIL; }
  // Runs whole frames, each an update followed by 800 samples of output, and returns the loudest
  // sample. Tests also call it just to let time pass and then ignore the result.
  static int Peak(int frames) {
    int peak = 0;
    for (int i = 0; i < frames; ++i) {
      Mgr()->Update(1.0f / 60);
      for (s16 s : Pull(800)) peak = std::max(peak, std::abs((int)s));
    }
    return peak;
  }
};

}  // namespace

TEST_F(SoundScriptTest, TheGlobalIsATableOverTheClass) {
  const VM::VarType* v = Var("soundmgr");
  ASSERT_NE(v, nullptr);
  VM::VMObject* table = VM::GetTable(v);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(Corvanth::Sound::SoundMgr_pClassTable.IsMade());
  // The methods are looked up in the parent, since they belong to the class and not to the global
  // table itself.
  for (const char* m : {"playanddie", "stop", "createemitter", "enableducking"})
    EXPECT_NE(VM::GetTableVar(table->parent, Str_Crc32(m)), nullptr) << m;
  // A second Init keeps the same global.
  Mgr()->Init();
  EXPECT_EQ(VM::GetTable(Var("soundmgr")), table);
}

TEST_F(SoundScriptTest, PlayAndDieByArgumentCount) {
  Script(R"(
function plain() soundmgr:playanddie('blip') end
function four() soundmgr:playanddie('hum', 1, 2) end
function notable() soundmgr:playanddie('hum', 5) end
function near() soundmgr:playanddie('hum', 0, 0, 6) end
function attable() soundmgr:playanddie('hum', {x = 0, y = 0, z = 8}) end
function unknown() soundmgr:playanddie('nosuchsound') end
)");
  Call("plain");
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);  // played once, handed back
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  Mgr()->StopAll();
  Peak(5);  // the library's stop takes a few audio frames
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);

  Call("four");
  // Two coordinates make neither a position nor a table: the name, 1 and 2 are the 3 parameters
  // that the message counts, without the object before the colon.
  EXPECT_TRUE(mCapture->Contains("soundmgr:play() : no overloaded function takes 3 parameters")) << mCapture->Text();
  Call("notable");
  EXPECT_TRUE(mCapture->Contains("soundmgr:play() : parameter 2 must be a position table")) << mCapture->Text();
  Call("unknown");
  // The rejected calls and the unknown sound must leave no emitter behind.
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);

  // Positional: the hum falls off from 2 to 10 around the listener at the origin.
  SoundListener ear(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3());
  Mgr()->AddListener(&ear);
  struct Case {
    const char* fn;
    double attenuation;
  };
  // The expected loudness is (10 - 6) / (10 - 2) = 0.5 at distance 6 and (10 - 8) / 8 = 0.25 at
  // distance 8.
  const Case cases[] = {{"near", 0.5}, {"attable", 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    Call(c.fn);
    EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);
    // The first three frames let the sound start and its volume settle; only the next three are
    // measured.
    Peak(3);
    EXPECT_NEAR(Peak(3) / 6000.0, c.attenuation, 0.05);  // the hum's amplitude is 6000
    // The hum loops, so it has to be stopped and run out here or it would add to the next case's
    // peak.
    Mgr()->StopAll();
    Peak(5);
  }
  Mgr()->RemoveListener(&ear);
}

TEST_F(SoundScriptTest, StopAloneStopsEverything) {
  Script(R"(
function play() soundmgr:playanddie('hum') end
function extra() soundmgr:stop(1) end
function stop() soundmgr:stop() end
)");
  Call("play");
  EXPECT_GT(Peak(3), 5000);
  // An argument makes this a call that stop does not accept, so the hum must go on undiminished.
  Call("extra");
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);
  EXPECT_GT(Peak(3), 5000);
  Call("stop");
  Peak(5);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);
  EXPECT_EQ(Peak(2), 0);
}

TEST_F(SoundScriptTest, CreateEmitterHandsTheScriptAnEmitterTable) {
  Script(R"(
function wrong()
  a = soundmgr:createemitter('hum', 1)
  b = soundmgr:createemitter('hum', 1, 2)
  c = soundmgr:createemitter('nosuchsound')
end
function make()
  e = soundmgr:createemitter('hum')
  before = e:isplaying()
  e:play()
  after = e:isplaying()
end
function done()
  e:release()
end
function placed()
  p = soundmgr:createemitter('hum', 0, 0, 6)
end
)");
  Call("wrong");
  // Each rejected form gives the script nil, so it can test the result before using it.
  EXPECT_TRUE(IsNil("a"));
  EXPECT_TRUE(IsNil("b"));
  EXPECT_TRUE(IsNil("c"));
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  // A caller that takes no result could never hand the emitter back: none is made.
  VM::mpStack[1] = VM::MakeValue(VM::TYPE_USERDATA, Crc32("hum").Value());
  // Called directly, as the script machine would do it: two arguments, with the sound's name in
  // slot 1 after the object, and -1 for no result slot.
  SoundMgr::DCreateEmitter(2, -1);
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);

  Call("make");
  ASSERT_NE(Var("e"), nullptr);
  ASSERT_EQ(Var("e")->type, VM::TYPE_TABLE);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);
  // Emitters reach the script unstarted, so isplaying turns true only after play.
  EXPECT_EQ(Var("before")->payload, 0u);
  EXPECT_EQ(Var("after")->payload, 1u);
  EXPECT_GT(Peak(3), 5000);
  // Releasing an emitter that still plays moves it from the held list to the released one instead
  // of destroying it.
  Call("done");
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);  // still playing

  Call("placed");
  ASSERT_NE(Var("p"), nullptr);
  // GetThis gets the C++ object back from the script's table, checked against the emitter type.
  // The test then releases it directly, which destroys it at once because it was never started.
  SoundEmitter* placed = static_cast<SoundEmitter*>(NomvexObject::GetThis(Var("p"), SoundEmitter::kTypeCrc));
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(placed->IsPositional());
  EXPECT_EQ(placed->GetPosition().z, 6.0f);
  placed->Release();
}

TEST_F(SoundScriptTest, EnableDuckingSwitchesEveryDucker) {
  // Without this check the loops below would pass on an empty list and prove nothing.
  ASSERT_FALSE(Mgr()->Duckers().empty());
  Script(R"(
function off() soundmgr:enableducking(false) end
function on() soundmgr:enableducking(true) end
)");
  Call("off");
  for (const auto* d : Mgr()->Duckers()) EXPECT_EQ(d->IsDisabled(), 1u);
  Call("on");
  for (const auto* d : Mgr()->Duckers()) EXPECT_EQ(d->IsDisabled(), 0u);
}
