// The sound component over the test disc's banks: starts and stops, a start while playing,
// streamed sounds looping, positional sounds following their object, unknown sounds retried,
// saved state. The voice component: its resolver global, the speaker's key and speaker
// object handed to the voice manager, the stop, and a speaker that goes while it speaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/aivomanager.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "script/dscriptmgr.h"
#include "sound/soundcomponent.h"
#include "sound/soundinfo.h"
#include "sound/vosoundcomponent.h"
#include "tests/objects/paramblock.h"
#include "tests/sound/soundtestutil.h"

namespace {

using namespace soundtest;
using paramblock::Block;

constexpr float kStep = 1.0f / 60;
constexpr u32 kGo = 0x60, kHalt = 0x61;

Block<SoundComponent::kParamBytes> SoundBlock(const char* sound, bool positional = false, bool active = false) {
  Block<SoundComponent::kParamBytes> p;
  p.U(SoundComponent::kAtActive, active ? 1 : 0)
      .U(SoundComponent::kAtStartMsg, kGo)
      .U(SoundComponent::kAtStopMsg, kHalt)
      .U(SoundComponent::kAtSound, Str_Crc32(sound))
      .U(SoundComponent::kAtPositional, positional ? 1 : 0);
  return p;
}

// The voice lookup: "hello" is the voice bank's "vo_hello"; it notes the speaker table it got.
VM::VMObject* gSpeakerTable = nullptr;
int gLookups = 0;
void Lookup(int nargs, int result) {
  ++gLookups;
  gSpeakerTable = nargs > 1 && VM::mpStack[1].type == VM::TYPE_TABLE ? VM::GetObject(&VM::mpStack[1]) : nullptr;
  if (VM::mpStack[0].type != VM::TYPE_USERDATA || VM::mpStack[0].payload != Str_Crc32("hello")) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetUserdata(&v, Str_Crc32("vo_hello"));
  VM::ReturnValue(result, v);
}

class SoundComponentTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    DScriptMgr::Create();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
  }
  void TearDown() override {
    mParts.clear();
    mObjects.clear();
    DScriptMgr::Destroy();
    SoundDescFixture::TearDown();
  }
  ComponentContainer* Object(float x = 0, float y = 0, float z = 0) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    mObjects.push_back(std::make_unique<ComponentContainer>(&m, nullptr, nullptr, nullptr,
                                                            (int)(0x500 + mObjects.size()), nullptr, 0, 0, 0, 0));
    return mObjects.back().get();
  }
  template <class C, unsigned N>
  C* Part(const Block<N>& p, ComponentContainer* in = nullptr) {
    mParts.push_back(std::make_unique<C>(1, in ? in : Object(), p.b));
    mParts.back()->Init();
    return static_cast<C*>(mParts.back().get());
  }
  static void Run(Component* c, int frames) {
    for (int i = 0; i < frames; ++i) {
      c->Update(kStep);
      Mgr()->Update(kStep);
    }
  }
  // The sound ends, as it would at its end.
  static void End(SoundComponent* s) {
    ASSERT_NE(s->mpEmitter, nullptr);
    s->mpEmitter->Stop();
  }
  static u32 Playing(const SoundComponent* s) {
    return s->mpEmitter && s->mpEmitter->IsPlaying() ? s->mpEmitter->GetInfo()->GetName().Value() : 0;
  }

  std::vector<std::unique_ptr<ComponentContainer>> mObjects;
  std::vector<std::unique_ptr<Component>> mParts;  // before their objects
};

// Start and stop messages; a start while playing plays it once more after the end; the
// sound then ends for good; a stop while idle only clears active.
TEST_F(SoundComponentTest, MessagesStartAndStopAndAStartWhilePlayingPlaysOnceMore) {
  SoundComponent* s = Part<SoundComponent>(SoundBlock("blip"));
  s->Update(kStep);
  EXPECT_EQ(s->mpEmitter, nullptr);  // nothing asked
  s->Message((int)kGo);
  EXPECT_EQ(s->mStartPending, 1u);
  EXPECT_EQ(s->mActive, 1u);
  s->Update(kStep);
  EXPECT_EQ(Playing(s), Str_Crc32("blip"));
  EXPECT_EQ(s->mStartPending, 0u);
  EXPECT_FALSE(s->mpEmitter->IsPositional());

  // A start while it plays: nothing is interrupted, the start waits.
  Corvanth::Sound::SoundEmitter* first = s->mpEmitter;
  s->Message((int)kGo);
  Run(s, 3);
  EXPECT_EQ(s->mpEmitter, first);
  EXPECT_EQ(s->mStartPending, 1u);
  End(s);
  s->Update(kStep);  // the ended one is handed back; active stays for the waiting start
  EXPECT_EQ(s->mpEmitter, nullptr);
  EXPECT_EQ(s->mActive, 1u);
  s->Update(kStep);
  EXPECT_EQ(Playing(s), Str_Crc32("blip"));
  End(s);
  Run(s, 3);
  EXPECT_EQ(s->mpEmitter, nullptr);  // played once more, then idle
  EXPECT_EQ(s->mActive, 0u);
  EXPECT_EQ(s->mStartPending, 0u);

  // Stop while playing hands the emitter back; stop while idle only clears active.
  s->Message((int)kGo);
  s->Update(kStep);
  ASSERT_NE(s->mpEmitter, nullptr);
  const size_t held = Mgr()->HeldEmitterCount();
  s->Message((int)kHalt);
  EXPECT_EQ(s->mpEmitter, nullptr);
  EXPECT_EQ(s->mActive, 0u);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), held - 1);
  s->mActive = 1;
  s->Message((int)kHalt);
  EXPECT_EQ(s->mActive, 0u);
  EXPECT_EQ(s->mStartPending, 0u);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), held - 1);
  Run(s, 3);
  EXPECT_EQ(s->mpEmitter, nullptr);
}

// A streamed sound starts again whenever it ends until it is stopped; saved while it loops,
// the active word is 1, and loading it starts the sound; a reset starts it by "isactive".
TEST_F(SoundComponentTest, AStreamedSoundLoopsUntilStoppedAndItsStateIsSaved) {
  Mgr()->LoadBank(Crc32("music"));
  ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("music"))->IsReady(); }, true));
  SoundComponent* s = Part<SoundComponent>(SoundBlock("track"));
  s->Message((int)kGo);
  s->Update(kStep);
  ASSERT_EQ(Playing(s), Str_Crc32("track"));
  ASSERT_TRUE(s->mpEmitter->GetInfo()->IsStreamed());
  for (int loop = 0; loop < 3; ++loop) {
    End(s);
    s->Update(kStep);
    EXPECT_EQ(s->mpEmitter, nullptr) << loop;
    EXPECT_EQ(s->mStartPending, 1u) << loop;
    EXPECT_EQ(s->mActive, 1u) << loop;
    u8 saved[4] = {};
    EXPECT_EQ(s->PersistenceSave(saved), saved + 4);
    EXPECT_EQ(be_load<u32>(saved), 1u);
    s->Update(kStep);
    EXPECT_EQ(Playing(s), Str_Crc32("track")) << loop;
  }
  s->Message((int)kHalt);
  Run(s, 5);
  EXPECT_EQ(s->mpEmitter, nullptr);

  // Loading a saved active word starts it, a saved 0 stops it; a reset follows "isactive".
  struct Case {
    u32 word;
    bool resetActive;
    bool load;  // false: a reset
    bool plays;
  };
  const Case cases[] = {{1, false, true, true}, {0, true, true, false}, {0, true, false, true}, {0, false, false, false}};
  for (const Case& c : cases) {
    SoundComponent* t = Part<SoundComponent>(SoundBlock("track", false, c.resetActive));
    if (c.load) {
      u8 saved[4];
      be_store<u32>(saved, c.word);
      EXPECT_EQ(t->PersistenceLoad(saved), saved + 4);
    } else {
      t->PersistenceReset();
    }
    t->Update(kStep);
    EXPECT_EQ(Playing(t) != 0, c.plays) << c.word << " " << c.resetActive << " " << c.load;
    EXPECT_EQ(t->mActive, c.plays ? 1u : 0u);
  }
}

// A positional sound stands at its object and follows it every update; a plain one has no
// position. A sound with no definition (or a bank not ready) is tried again every update
// until a stop.
TEST_F(SoundComponentTest, PositionalSoundsFollowAndUnknownSoundsAreRetried) {
  ComponentContainer* cart = Object(1, 2, 3);
  cart->SetFlags(ComponentContainer::kMovable);
  SoundComponent* s = Part<SoundComponent>(SoundBlock("hum", true), cart);
  s->Message((int)kGo);
  s->Update(kStep);
  ASSERT_NE(s->mpEmitter, nullptr);
  EXPECT_TRUE(s->mpEmitter->IsPositional());
  EXPECT_EQ(s->mpEmitter->GetPosition().x, 1.0f);
  for (int i = 1; i <= 5; ++i) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = 1.0f + (float)i, m.m[13] = 2.0f, m.m[14] = 3.0f - (float)i;
    cart->SetLocalMtx(&m);
    cart->Update(kStep);  // the world matrix is made again this frame
    s->Update(kStep);
    EXPECT_EQ(s->mpEmitter->GetPosition().x, 1.0f + (float)i) << i;
    EXPECT_EQ(s->mpEmitter->GetPosition().z, 3.0f - (float)i) << i;
  }

  // Unknown, and a voice sound whose dialogue file and bank are not loaded yet.
  for (const char* name : {"no_such_sound", "vo_hello"}) {
    SoundComponent* u = Part<SoundComponent>(SoundBlock(name));
    u->Message((int)kGo);
    Run(u, 10);
    EXPECT_EQ(u->mpEmitter, nullptr) << name;
    EXPECT_EQ(u->mStartPending, 1u) << name;
    EXPECT_EQ(u->mActive, 1u) << name;
    char line[48];
    std::snprintf(line, sizeof line, "no sound %08x is defined", Str_Crc32(name));
    EXPECT_EQ(mCapture->Count(line), 1) << name;  // said once, not every update
    u->Message((int)kHalt);
    EXPECT_EQ(u->mActive, 0u) << name;
    Run(u, 2);
    EXPECT_EQ(u->mpEmitter, nullptr) << name;
  }
  // Pending on a bank not yet loaded: the sound starts once it is.
  SoundComponent* late = Part<SoundComponent>(SoundBlock("vo_hello"));
  late->Message((int)kGo);
  late->Update(kStep);
  Add(DiscText("data/scripts/dlg_usa.ddf"));
  Mgr()->LoadBank(Crc32("voice"));
  ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("voice"))->IsReady(); }, true));
  late->Update(kStep);
  EXPECT_EQ(Playing(late), Str_Crc32("vo_hello"));

  // Destroyed while playing: the emitter is stopped and handed back.
  const size_t held = Mgr()->HeldEmitterCount();
  mParts.clear();
  EXPECT_EQ(Mgr()->HeldEmitterCount(), held - 2);
}

class VoiceComponentTest : public SoundComponentTest {
 protected:
  void SetUp() override {
    SoundComponentTest::SetUp();
    Add(DiscText("data/scripts/dlg_usa.ddf"));
    Mgr()->LoadBank(Crc32("voice"));
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("voice"))->IsReady(); }, true));
    AiVoManager::Create();
    DScriptMgr::AddFunction("vo_lookup", 2, Lookup, nullptr);
    VM::VarType number;
    VM::SetNumber(&number, 3.0f);
    VM::SetVar(Str_Crc32("vo_notafunction"), &number);
    gLookups = 0;
    gSpeakerTable = nullptr;
  }
  void TearDown() override {
    mParts.clear();
    AiVoManager::Destroy();
    SoundComponentTest::TearDown();
  }
  static Block<VOSoundComponent::kParamBytes> VoiceBlock(u32 resolver, bool positional = true) {
    Block<VOSoundComponent::kParamBytes> p;
    p.U(VOSoundComponent::kAtStartMsg, kGo)
        .U(VOSoundComponent::kAtStopMsg, kHalt)
        .U(VOSoundComponent::kAtLine, Str_Crc32("hello"))
        .U(VOSoundComponent::kAtResolver, resolver)
        .U(VOSoundComponent::kAtPositional, positional ? 1 : 0);
    return p;
  }
  static AiVoManager::VOInfo* Slot(const V_t* key) {
    for (AiVoManager::VOInfo& s : AiVoManager::spInstance->maSlots)
      if (s.key == key) return &s;
    return nullptr;
  }
};

// No resolver: a CRC of 0, a global that does not exist or one that holds no function.
TEST_F(VoiceComponentTest, WithoutAResolverFunctionNothingIsSpoken) {
  for (u32 resolver : {0u, Str_Crc32("vo_missing"), Str_Crc32("vo_notafunction")}) {
    VOSoundComponent* v = Part<VOSoundComponent>(VoiceBlock(resolver), Object(4, 0, 0));
    EXPECT_EQ(v->Resolver(), nullptr) << resolver;
    v->Message((int)kGo);
    EXPECT_EQ(Slot(v->SpeakerKey()), nullptr) << resolver;
    EXPECT_FALSE(AiVoManager::IsVoPlaying(v->SpeakerKey())) << resolver;
  }
  EXPECT_EQ(gLookups, 0);
}

// The start message hands the voice manager the object's world position (by address), the
// component as speaker, the resolver and no completion; the stop message stops that
// speaker; a component that goes while it speaks takes its speaker out of the manager.
TEST_F(VoiceComponentTest, TheLineIsSpokenAtTheObjectAndStopped) {
  for (bool positional : {true, false}) {
    SCOPED_TRACE(positional);
    ComponentContainer* guard = Object(6, 1, -2);
    VOSoundComponent* v = Part<VOSoundComponent>(VoiceBlock(Str_Crc32("vo_lookup"), positional), guard);
    const V_t* key = reinterpret_cast<const V_t*>(&guard->GetWorldMtx()->m[12]);
    ASSERT_EQ(v->SpeakerKey(), key);
    v->Message((int)kGo);
    EXPECT_EQ(gSpeakerTable, v->GetNomvexTable());
    const AiVoManager::VOInfo* slot = Slot(key);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->onDone, nullptr);
    ASSERT_NE(slot->emitter, nullptr);
    EXPECT_EQ(slot->emitter->GetInfo()->GetName().Value(), Str_Crc32("vo_hello"));
    EXPECT_EQ(slot->emitter->IsPositional(), positional);
    if (positional) {
      EXPECT_EQ(slot->emitter->GetPosition().x, 6.0f);
    }
    EXPECT_TRUE(AiVoManager::IsVoPlaying(key));
    v->Message((int)kHalt);
    EXPECT_FALSE(AiVoManager::IsVoPlaying(key));
    AiVoManager::Update(kStep);
  }

  // Speaking when destroyed: the slot is freed, so the manager never reads the gone position.
  ComponentContainer* crier = Object(0, 0, 9);
  VOSoundComponent* v = Part<VOSoundComponent>(VoiceBlock(Str_Crc32("vo_lookup")), crier);
  const V_t* key = v->SpeakerKey();
  v->Message((int)kGo);
  ASSERT_TRUE(AiVoManager::IsVoPlaying(key));
  mParts.clear();
  mObjects.clear();
  EXPECT_EQ(Slot(key), nullptr);
  for (int i = 0; i < 3; ++i) AiVoManager::Update(kStep);
}

// The test disc's siren sounds from a reset at its object until "siren_off"; its loudspeaker
// says its line through the script global "signal_lines".
TEST_F(VoiceComponentTest, TheDiscsSirenAndLoudspeaker) {
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  const std::string at = DiscText("data/objects/signals.at");
  ASSERT_FALSE(at.empty());
  ArchetypeMgr::ParseFile(at.data(), (int)at.size());
  const Archetype* siren = ArchetypeMgr::Find((int)Str_Crc32("signal_siren"));
  const Archetype* speaker = ArchetypeMgr::Find((int)Str_Crc32("signal_speaker"));
  ASSERT_TRUE(siren && speaker);
  ASSERT_EQ(siren->components[0].type, (u32)SoundComponent::kType);
  ASSERT_EQ(speaker->components[0].type, (u32)VOSoundComponent::kType);

  ComponentContainer* pole = Object(3, 4, 5);
  mParts.push_back(std::make_unique<SoundComponent>(1, pole, siren->components[0].params));
  auto* s = static_cast<SoundComponent*>(mParts.back().get());
  s->PersistenceReset();
  s->Update(kStep);
  EXPECT_EQ(Playing(s), Str_Crc32("hum"));
  EXPECT_TRUE(s->mpEmitter->IsPositional());
  EXPECT_EQ(s->mpEmitter->GetPosition().z, 5.0f);
  s->Message((int)Str_Crc32("siren_off"));
  EXPECT_EQ(s->mpEmitter, nullptr);
  s->Message((int)Str_Crc32("siren_on"));
  s->Update(kStep);
  EXPECT_EQ(Playing(s), Str_Crc32("hum"));

  DScriptMgr::AddFunction("signal_lines", 2, Lookup, nullptr);
  mParts.push_back(std::make_unique<VOSoundComponent>(1, Object(), speaker->components[0].params));
  auto* v = static_cast<VOSoundComponent*>(mParts.back().get());
  v->Message((int)Str_Crc32("speaker_talk"));
  EXPECT_TRUE(AiVoManager::IsVoPlaying(v->SpeakerKey()));
  v->Message((int)Str_Crc32("speaker_hush"));
  EXPECT_FALSE(AiVoManager::IsVoPlaying(v->SpeakerKey()));

  mParts.clear();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
}

}  // namespace
