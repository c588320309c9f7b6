// Voice lines over the test disc's voice bank and dialogue lines: slots for ten speakers,
// queued lines in order with one completion, a line cutting in, lines without sound, the
// flush, and the subtitle's owner.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ai/aivomanager.h"
#include "script/dscriptmgr.h"
#include "sound/soundinfo.h"
#include "tests/sound/soundtestutil.h"

namespace {

using namespace soundtest;

// What the test's lookup answers for each line.
const std::map<u32, u32>& Lines() {
  static const std::map<u32, u32> lines = {
      {Str_Crc32("hello"), Str_Crc32("vo_hello")},  // with a subtitle
      {Str_Crc32("bye"), Str_Crc32("vo_bye")},      // with a subtitle
      {Str_Crc32("blip"), Str_Crc32("blip")},       // an effect: no subtitle
      {Str_Crc32("ignored"), AiVoManager::sIgnored},
  };
  return lines;
}

void Lookup(int, int result) {
  const VM::VarType& line = VM::mpStack[0];
  const auto it = Lines().find(line.payload);
  if (line.type != VM::TYPE_USERDATA || it == Lines().end()) {
    VM::ReturnNil(result);  // "nothing" and any other line
    return;
  }
  VM::VarType v;
  VM::SetUserdata(&v, it->second);
  VM::ReturnValue(result, v);
}

int gDone[4] = {};
template <int N>
void Done(int, int result) {
  ++gDone[N];
  VM::ReturnNil(result);
}

class VoiceTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    DScriptMgr::Create();
    InitFromDisc();
    Add(DiscText("data/scripts/dlg_usa.ddf"));
    Mgr()->LoadBank(Crc32("voice"));
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("voice"))->IsReady(); }, true));
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    AiVoManager::Create();
    mLookup = VM::NewFunction(Str_Crc32("lookup"), 2, Lookup, nullptr);
    VM::LockObject(mLookup);
    mDone[0] = VM::NewFunction(Str_Crc32("done0"), 0, Done<0>, nullptr);
    mDone[1] = VM::NewFunction(Str_Crc32("done1"), 0, Done<1>, nullptr);
    for (VM::VMObject* d : mDone) VM::LockObject(d);
    for (int& d : gDone) d = 0;
  }
  void TearDown() override {
    AiVoManager::Destroy();
    DScriptMgr::Destroy();
    SoundDescFixture::TearDown();
  }
  static AiVoManager::VOInfo* Slot(const V_t* key) {
    for (AiVoManager::VOInfo& s : AiVoManager::spInstance->maSlots)
      if (s.key == key) return &s;
    return nullptr;
  }
  // The sound of the speaker's current line (0: none).
  static u32 Current(const V_t* key) {
    const AiVoManager::VOInfo* s = Slot(key);
    const Corvanth::Sound::SoundInfo* info = s && s->emitter ? s->emitter->GetInfo() : nullptr;
    return info ? info->GetName().Value() : 0;
  }
  // The speaker's line ends (as its sound would), and a frame of the manager.
  static void EndLine(const V_t* key) {
    if (AiVoManager::VOInfo* s = Slot(key); s && s->emitter) s->emitter->Stop();
    AiVoManager::Update(1.0f / 60);
  }
  bool Play(const V_t* key, const char* line, VM::VMObject* done = nullptr, bool positional = true) {
    return AiVoManager::Play(key, nullptr, mLookup, Crc32::FromValue(Str_Crc32(line)), done, positional);
  }
  bool Queue(const V_t* key, const char* line) {
    return AiVoManager::QueuePlay(key, nullptr, mLookup, Crc32::FromValue(Str_Crc32(line)));
  }
  VM::VMObject* mLookup = nullptr;
  VM::VMObject* mDone[2] = {};
};

TEST_F(VoiceTest, TenSpeakersHoldTheSlotsUntilAFlush) {
  V_t speakers[12] = {};
  for (int i = 0; i < 10; ++i) {
    speakers[i] = {(float)i, 0, 0};
    EXPECT_TRUE(Play(&speakers[i], "hello", mDone[0])) << i;
    EXPECT_TRUE(AiVoManager::IsVoPlaying(&speakers[i])) << i;
  }
  EXPECT_TRUE(Queue(&speakers[0], "bye"));
  EXPECT_FALSE(Play(&speakers[10], "hello"));  // an eleventh speaker
  EXPECT_FALSE(Queue(&speakers[10], "hello"));
  EXPECT_FALSE(AiVoManager::IsVoPlaying(&speakers[10]));
  EXPECT_EQ(Current(&speakers[3]), Str_Crc32("vo_hello"));
  const AiVoManager::VOInfo& positional = *Slot(&speakers[3]);
  EXPECT_TRUE(positional.emitter->IsPositional());
  EXPECT_EQ(positional.emitter->GetPosition().x, 3.0f);

  // A flush frees every slot (also one with queued lines) without calling completions.
  AiVoManager::Flush();
  EXPECT_EQ(gDone[0], 0);
  for (const AiVoManager::VOInfo& s : AiVoManager::spInstance->maSlots) {
    EXPECT_EQ(s.free, 1);
    EXPECT_EQ(s.key, nullptr);
    EXPECT_EQ(s.emitter, nullptr);
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.onDone, nullptr);
  }
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Queue(&speakers[i + 2], "bye")) << i;
  EXPECT_FALSE(Queue(&speakers[0], "bye"));
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(gDone[0], 0);

  // A silent speaker's slot goes to a newcomer without its completion being called.
  EXPECT_TRUE(Play(&speakers[2], "hello", mDone[1]));
  for (int i = 0; i < 10; ++i) AiVoManager::Stop(&speakers[i + 2]);
  EXPECT_TRUE(Play(&speakers[0], "hello", mDone[0]));
  EXPECT_TRUE(Play(&speakers[1], "hello", mDone[1]));
  AiVoManager::Stop(&speakers[0]);
  AiVoManager::Stop(&speakers[1]);
  EXPECT_EQ(gDone[0] + gDone[1], 0);  // a stop alone calls nothing
}

TEST_F(VoiceTest, QueuedLinesPlayInOrderAndALineCutsIn) {
  V_t a = {1, 0, 1};
  ASSERT_TRUE(Play(&a, "hello", mDone[0]));
  ASSERT_TRUE(Queue(&a, "bye"));
  ASSERT_TRUE(Queue(&a, "blip"));
  EXPECT_EQ(Slot(&a)->queued, 2u);
  EXPECT_EQ(Current(&a), Str_Crc32("vo_hello"));
  AiVoManager::Update(1.0f / 60);  // still playing: nothing moves
  EXPECT_EQ(Current(&a), Str_Crc32("vo_hello"));
  EndLine(&a);
  EXPECT_EQ(Current(&a), Str_Crc32("vo_bye"));
  EXPECT_EQ(Slot(&a)->queued, 1u);
  EndLine(&a);
  EXPECT_EQ(Current(&a), Str_Crc32("blip"));
  EXPECT_EQ(gDone[0], 0);
  EndLine(&a);
  EXPECT_EQ(gDone[0], 1);  // once, after the third
  EXPECT_EQ(Slot(&a), nullptr);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(gDone[0], 1);

  // A line cutting in: the old completion at once, the new line, then the queue goes on.
  ASSERT_TRUE(Play(&a, "hello", mDone[0]));
  ASSERT_TRUE(Queue(&a, "bye"));
  ASSERT_TRUE(Play(&a, "blip", mDone[1]));
  EXPECT_EQ(gDone[0], 2);
  EXPECT_EQ(Current(&a), Str_Crc32("blip"));
  EXPECT_EQ(Slot(&a)->queued, 1u);
  EndLine(&a);
  EXPECT_EQ(Current(&a), Str_Crc32("vo_bye"));
  EXPECT_EQ(gDone[1], 0);
  EndLine(&a);
  EXPECT_EQ(gDone[1], 1);
  EXPECT_EQ(gDone[0], 2);

  // Eight lines wait at most; a ninth is dropped but the call still succeeds.
  ASSERT_TRUE(Play(&a, "hello"));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Queue(&a, "bye")) << i;
  EXPECT_EQ(Slot(&a)->queued, 8u);
  AiVoManager::FlushQueue(&a);
  EXPECT_EQ(Slot(&a)->queued, 0u);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&a));
  // Removed, the speaker's completion is called and the slot is free.
  ASSERT_TRUE(Play(&a, "bye", mDone[1]));
  AiVoManager::Remove(&a);
  EXPECT_EQ(gDone[1], 2);
  EXPECT_EQ(Slot(&a), nullptr);
  EXPECT_FALSE(AiVoManager::IsVoPlaying(&a));
}

TEST_F(VoiceTest, LinesWithoutSoundAndSpeakersWithoutLookup) {
  V_t a = {0, 0, 0};
  const struct {
    const char* line;
    bool queued;
  } cases[] = {{"nothing", false}, {"ignored", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Queue(&a, c.line), c.queued);
    EXPECT_TRUE(Play(&a, c.line, mDone[0]));  // true, and nothing changes
    EXPECT_FALSE(AiVoManager::IsVoPlaying(&a));
    EXPECT_EQ(Slot(&a)->onDone, nullptr);
  }
  ASSERT_TRUE(Play(&a, "hello", mDone[0]));
  EXPECT_TRUE(Play(&a, "nothing", mDone[1]));
  EXPECT_EQ(gDone[0], 0);  // the line playing is not cut by a line without sound
  EXPECT_EQ(Current(&a), Str_Crc32("vo_hello"));
  EXPECT_FALSE(AiVoManager::Play(&a, nullptr, nullptr, Crc32::FromValue(Str_Crc32("hello")), nullptr, true));
  EXPECT_FALSE(AiVoManager::QueuePlay(&a, nullptr, nullptr, Crc32::FromValue(Str_Crc32("hello"))));
  EXPECT_FALSE(AiVoManager::Play(nullptr, nullptr, mLookup, Crc32::FromValue(Str_Crc32("hello")), nullptr, true));
  // A lookup that is no function: a script error line, and no sound.
  VM::VMObject* notAFunction = VM::NewTable(nullptr);
  V_t b = {5, 0, 5};
  EXPECT_FALSE(AiVoManager::QueuePlay(&b, nullptr, notAFunction, Crc32::FromValue(Str_Crc32("hello"))));
  EXPECT_TRUE(mCapture->Contains("isn't a function"));
}

TEST_F(VoiceTest, TheSubtitleStaysWithTheLastSpeakerWhoseLineHadOne) {
  V_t a = {0, 0, 0}, b = {4, 0, 0};
  const V_t* const& owner = AiVoManager::spInstance->mpSubtitleOwner;
  ASSERT_TRUE(Play(&a, "hello"));
  EXPECT_EQ(owner, &a);
  ASSERT_TRUE(Play(&b, "blip"));  // no subtitle
  EXPECT_EQ(owner, &a);
  EndLine(&b);
  EXPECT_EQ(owner, &a);
  ASSERT_TRUE(Play(&b, "bye"));
  EXPECT_EQ(owner, &b);
  EndLine(&a);
  EXPECT_EQ(owner, &b);  // another speaker's line ending leaves it
  AiVoManager::Stop(&b);
  EXPECT_EQ(owner, nullptr);
  ASSERT_TRUE(Play(&a, "hello"));
  AiVoManager::Remove(&a);
  EXPECT_EQ(owner, nullptr);
}

}  // namespace
