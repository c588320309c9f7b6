/*
 * Turns a sound's name CRC into a playing emitter. MakeEmitter joins the definition from AddSound
 * with the bank from AddBank, and the new emitter stays in one of two held sets until its creator
 * releases it; Update then deletes it once it no longer plays. Banks must be registered before
 * Init, which loads those marked always-loaded in a single pass. Objects and containers are
 * allocated under a HeapScope on the manager's heap, and Fits turns a full heap into a refusal or
 * a simpler outcome. Flush undoes Init and the registrations, while the pools of library objects
 * last until the destructor.
 */
#include "sound/soundmgr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "core/heapsizes.h"
#include "platform/audio/ai.h"
#include "platform/audio/ax.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "sound/soundbank.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
#include "sound/soundgroup.h"
#include "sound/soundinfo.h"

namespace {

const SoundStateCalls* sStateCalls = nullptr;

// The dialogue descriptor file of each text language.
const char* const kDialogueFiles[] = {
    "data/scripts/dlg_usa.ddf", "data/scripts/dlg_ger.ddf", "data/scripts/dlg_spa.ddf", "data/scripts/dlg_fre.ddf",
    "data/scripts/dlg_ita.ddf", "data/scripts/dlg_dut.ddf", "data/scripts/dlg_dan.ddf", "data/scripts/dlg_nor.ddf",
    "data/scripts/dlg_fin.ddf", "data/scripts/dlg_swe.ddf",
};

// The three groups whose user volumes come from the options keep fixed indices.
constexpr u32 kEffectsGroup = 0xC48F3A34;
constexpr u32 kMusicGroup = 0xCD52224A;
constexpr u32 kVoiceGroup = 0x4561D862;

// The count of trailing zeros is undefined for 0, so both callers test the mask first. A mask of
// 12 (binary 1100) gives 2.
u32 LowestBitIndex(u32 mask) { return (u32)__builtin_ctz(mask); }

// Runs f, which allocates from the manager's heap; false when the heap could not hold it.
template <class F>
bool Fits(F f) {
  // Only exhaustion is caught. f can fail after its first allocation, for instance when the object
  // was made but the container could not grow, so MakeEmitter, AddBank, AddSound and RegisterGroup
  // keep the pointer outside the lambda, start it at null and delete it on false.
  try {
    f();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A text field of a stored record, which need not end in a zero.
// The first free entry of a pool of library objects, marked in use; null when all are.
template <class Entry, size_t N>
auto TakeFree(Entry (&pool)[N]) -> decltype(pool[0].object) {
  for (Entry& e : pool)
    if (!e.inUse) {
      e.inUse = true;
      return e.object;
    }
  return nullptr;
}

// Entries are matched by address. The object is neither destroyed nor reset here, so the next
// taker gets it in the state in which it was given back.
template <class Entry, size_t N, class T>
void GiveBack(Entry (&pool)[N], const T* object) {
  for (Entry& e : pool)
    if (e.object == object) e.inUse = false;
}

// N is deduced from the field, and a buffer that is not exactly one byte longer does not compile.
// The extra byte holds the terminator even when the text fills the whole field.
template <size_t N>
void CopyField(char (&out)[N + 1], const char (&field)[N]) {
  std::memcpy(out, field, N);
  out[N] = 0;
}

}  // namespace

// The pointer is kept, not the contents, so the table must outlive its use here. Passing null
// brings the defaults back.
void Sound_SetStateCalls(const SoundStateCalls* calls) { sStateCalls = calls; }

// Here and in the three volume functions the table and then the single entry are tested, so a
// partly filled table falls back to the default just for the entries it leaves null.
TextLanguage_t Sound_Language() {
  return sStateCalls && sStateCalls->language ? sStateCalls->language() : TEXT_LANGUAGE_ENGLISH;
}

float Sound_VolumeSfx() { return sStateCalls && sStateCalls->volumeSfx ? sStateCalls->volumeSfx() : 1.0f; }
float Sound_VolumeBgm() { return sStateCalls && sStateCalls->volumeBgm ? sStateCalls->volumeBgm() : 0.6f; }
float Sound_VolumeVo() { return sStateCalls && sStateCalls->volumeVo ? sStateCalls->volumeVo() : 1.0f; }

namespace Corvanth {
namespace Sound {

// Builds what lives as long as the manager. The group counter starts at 3 because RegisterGroup
// keeps indices 0 to 2 for the effects, music and voice groups.
SoundMgr::SoundMgr()
    : mpHeap(Heap_NewInMem2(HeapSize_Get(kHeapName), kHeapName, 3)),
      mHeapSize(HeapSize_Get(kHeapName)),
      mBankBytes(0),
      mInitialised(0),
      mpSettings(nullptr),
      mNextGroupIndex(3),
      mGroupMask(0),
      mGroups(),
      mPlayers(),
      mPauseCount(0),
      mMemoryArchives(),
      mDvdArchives(),
      mpSystemWork(nullptr),
      mpSoundHeapMemory() {
  HeapScope scope(mpHeap);
  // The initialiser list leaves mSoundHeaps out, so without this loop its flags would be
  // indeterminate and RequestSoundHeap could pass over free heaps.
  for (HeapEntry& e : mSoundHeaps) e.inUse = false;

  // The audio interface starts before the AX mixer, and both before the sound library, which plays
  // its voices through AX.
  AIInit(nullptr);
  AXInit();

  nw4r::snd::SoundSystemParam param;
  param.soundThreadPriority = 15;
  param.soundThreadStackSize = 0x4000;
  param.dvdThreadPriority = 16;
  param.dvdThreadStackSize = 0x4000;
  // Rounds the size up to a multiple of 32: 1001 + 31 = 1032, and clearing the low five bits
  // leaves 1024.
  const u32 workSize = (nw4r::snd::SoundSystem::GetRequiredMemSize(param) + 31) & ~31u;
  mpSystemWork = _Mem2_AllocAlign(workSize, 5);
  if (mpSystemWork) std::memset(mpSystemWork, 0, workSize);
  nw4r::snd::SoundSystem::InitSoundSystem(param, mpSystemWork, workSize);

  nw4r::snd::AxManager::GetInstance().SetMainOutVolume(1.0f, 0);
  nw4r::snd::AxManager::GetInstance().SetMasterVolume(1.0f, 0);

  for (int i = 0; i < kNumSoundHeaps; ++i) {
    mpSoundHeapMemory[i] = _Mem2_AllocAlign(kSoundHeapSize, 5);
    if (mpSoundHeapMemory[i]) mSoundHeaps[i].heap.Create(mpSoundHeapMemory[i], kSoundHeapSize);
  }
  // The initialiser list has already zeroed these three pools, so their flags read free and just
  // the object pointers are missing.
  for (auto& e : mPlayers) e.object = new nw4r::snd::SoundArchivePlayer;
  for (auto& e : mMemoryArchives) e.object = new nw4r::snd::MemorySoundArchive;
  for (auto& e : mDvdArchives) e.object = new nw4r::snd::DvdSoundArchive;

  InitNomvexClass();
}

// Flush comes first because the emitters and banks it deletes still use the pool objects and the
// running library.
SoundMgr::~SoundMgr() {
  Flush();
  for (auto& e : mPlayers) delete e.object;
  for (auto& e : mMemoryArchives) delete e.object;
  for (auto& e : mDvdArchives) delete e.object;
  for (int i = 0; i < kNumSoundHeaps; ++i) {
    mSoundHeaps[i].heap.Destroy();
    if (mpSoundHeapMemory[i]) Mem_Free(mpSoundHeapMemory[i]);
  }
  // The work area belongs to the library until it has shut down, so it is freed afterwards.
  nw4r::snd::SoundSystem::ShutdownSoundSystem();
  if (mpSystemWork) Mem_Free(mpSystemWork);
  DestroyNomvexClass();
}

NomvexClassTable SoundMgr_pClassTable;

namespace {

// Stands in for an argument that was not passed, so the handlers can read any index without going
// past the nargs values on the stack. Index 0 is the object the method was called on; the script's
// own arguments start at 1.
const VM::VarType kNilArg = VM::MakeValue(VM::TYPE_NIL, 0);
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNilArg; }

// Sound names come as name values and numbers as floats, taken as they are.
Crc32 NameArg(int nargs, int i) { return Crc32::FromValue(Arg(nargs, i)->payload); }
float FloatArg(int nargs, int i) { return VM::BitsFloat(Arg(nargs, i)->payload); }
Math::Vector3 PositionArgs(int nargs, int first) {
  return Math::Vector3(FloatArg(nargs, first), FloatArg(nargs, first + 1), FloatArg(nargs, first + 2));
}

// Callback that InitNomvexClass hands to the class table. The handlers registered with -1 look at
// nargs themselves to tell their forms apart.
void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(table, "playanddie", "soundmgr_playanddie", -1, &SoundMgr::DPlayAndDie, nullptr);
  DScriptMgr::AddClassFunction(table, "stop", "soundmgr_stop", -1, &SoundMgr::DStop, nullptr);
  DScriptMgr::AddClassFunction(table, "createemitter", "soundmgr_createemitter", -1, &SoundMgr::DCreateEmitter,
                               nullptr);
  DScriptMgr::AddClassFunction(table, "enableducking", "soundmgr_enableducking", 2, &SoundMgr::DEnableDucking, nullptr);
}

}  // namespace

// Runs from both the constructor and Init, so it has to be repeatable: a global whose parent is
// already this class stays, while a missing one, or one with another parent, is replaced by a new
// table.
void SoundMgr::InitNomvexClass() {
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = SoundMgr_pClassTable.Get(FillClass);
  if (!cls) return;
  const u32 key = Str_Crc32("soundmgr");
  // The global is already there for this machine.
  if (const VM::VarType* v = VM::GetVar(key))
    if (const VM::VMObject* t = VM::GetTable(v); t && t->parent == cls) return;
  VM::VMObject* obj = VM::NewTable(cls);
  if (!obj) return;
  VM::VarType value;
  VM::SetObject(&value, obj);
  VM::SetVar(key, &value);
}

void SoundMgr::DestroyNomvexClass() { SoundMgr_pClassTable.Destroy(); }

// nargs includes the object itself: 2 is a name, 3 a name and a position table, 5 a name and three
// coordinates. A name with two numbers makes 4 and ends in the error, which reports 3 parameters.
void SoundMgr::DPlayAndDie(int nargs, int) {
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  switch (nargs) {
    case 2:
      mgr->Play(NameArg(nargs, 1));
      break;
    case 3: {
      // Only a table is read as a position: anything else plays nothing.
      const VM::VMObject* table = VM::GetTable(Arg(nargs, 2));
      if (!table) {
        VM::Error("soundmgr:play() : parameter 2 must be a position table, not %s", VM::TypeName(Arg(nargs, 2)->type));
        break;
      }
      V_t pos{0.0f, 0.0f, 0.0f};
      DScriptMgr::Table2PosAngle(table, &pos, nullptr);
      mgr->Play(NameArg(nargs, 1), Math::Vector3(pos));
      break;
    }
    case 5:
      mgr->Play(NameArg(nargs, 1), PositionArgs(nargs, 2));
      break;
    default:
      VM::Error("soundmgr:play() : no overloaded function takes %i parameters", nargs - 1);
      break;
  }
}

// A call with extra arguments is ignored without an error.
void SoundMgr::DStop(int nargs, int) {
  if (nargs == 1) SoundMgrSingleton::Instance()->StopAll();
}

// Takes the argument counts of DPlayAndDie except the table form. The script receives the
// emitter's own table and with it the duty to release the emitter.
void SoundMgr::DCreateEmitter(int nargs, int result) {
  // An emitter nobody receives could never be handed back.
  if (result == -1 || (nargs != 2 && nargs != 5)) return;
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  SoundEmitter* e = nargs == 2 ? mgr->CreateEmitter(NameArg(nargs, 1))
                               : mgr->CreateEmitter(NameArg(nargs, 1), PositionArgs(nargs, 2));
  VM::VMObject* table = e ? e->GetNomvexTable() : nullptr;
  if (!table) {
    // No such sound (or no table left for it): nil.
    if (e) e->Release();
    VM::ReturnNil(result);
    return;
  }
  VM::VarType value;
  VM::SetObject(&value, table);
  VM::ReturnValue(result, value);
}

// Tests the raw payload and not the type. An absent argument reads as nil with payload 0 and so
// turns ducking off.
void SoundMgr::DEnableDucking(int nargs, int) {
  SoundMgrSingleton::Instance()->EnableDucking(Arg(nargs, 1)->payload != 0 ? 1 : 0);
}

void SoundMgr::Init() {
  HeapScope scope(mpHeap);
  // Set before the settings are looked up, so Update also runs when the record is missing and Init
  // returns early.
  mInitialised = 1;
  // The manager may have been made before the script machine.
  InitNomvexClass();
  const u32 settingsCrc = Str_Crc32(kSoundSettingsTag);
  mpSettings = static_cast<const SoundSettingsDesc*>(DescMgr::FindID(settingsCrc, (int)settingsCrc));

  const s32 language = Sound_Language();
  // A language outside the table falls back to the first file: with ten entries, 9 is the last one
  // accepted, and 10 or -1 selects index 0.
  const u32 fileIndex = language >= 0 && language < (s32)std::size(kDialogueFiles) ? (u32)language : 0;
  DB_QFile(kDialogueGroup, kDialogueFiles[fileIndex], nullptr, nullptr);

  // The always-loaded banks in list order; loading moves a bank to the end, and the walk
  // visits each bank of the list as it was once.
  auto next = mBanks.begin();
  // The iterator steps on before LoadBank moves the node to the tail, and n is fixed at the
  // starting size. With banks A, B, C where A is always loaded, the list becomes B, C, A and the
  // walk ends after C without meeting A again.
  for (size_t n = mBanks.size(); n > 0; --n) {
    const SoundBank* b = *next++;
    if (b->IsAlwaysLoaded()) LoadBank(b->GetName());
  }

  // Tested after the banks are loaded, so a missing record does not keep them from loading.
  if (!mpSettings) {
    OSReport("SoundMgr::Init - no \"soundsettings\" record: no volume groups and no duckers\n");
    return;
  }
  // The count comes from the record, so it is capped before it is used as an index: a count of 12
  // registers the first 10.
  const u32 groups = std::min<u32>(mpSettings->groupCount, kMaxSettingsGroups);
  for (u32 i = 0; i < groups; ++i) {
    char category[sizeof mpSettings->groups[i].category + 1];
    CopyField(category, mpSettings->groups[i].category);
    RegisterGroup(Crc32::FromValue(mpSettings->groups[i].name), category);
  }
  // Duckers follow the groups because GetGroupBit skips names that are not registered yet, which
  // would leave their masks without those bits.
  const u32 duckers = std::min<u32>(mpSettings->duckerCount, kMaxSettingsDuckers);
  for (u32 i = 0; i < duckers; ++i) {
    const SoundSettingsDucker& d = mpSettings->duckers[i];
    char source[sizeof d.source + 1], dest[sizeof d.dest + 1];
    CopyField(source, d.source);
    CopyField(dest, d.dest);
    SoundDucker* ducker = nullptr;
    if (!Fits([&] {
          ducker = new SoundDucker(GetGroupBit(source), GetGroupBit(dest), d.factor, d.attack, d.release);
          mDuckers.push_back(ducker);
        })) {
      OSReport("SoundMgr::Init - no room in the sound heap for ducker %u; it and the rest are left out\n", i);
      break;
    }
  }
}

void SoundMgr::Update(float dt) {
  if (!mInitialised) return;
  for (SoundDucker* d : mDuckers) d->Update(dt);
  for (auto& g : mGroupsByName) g.second->Update(dt);
  for (SoundBank* b : mBanks) b->WiiUpdate();

  // The set has no insertion order, so with several listeners the one used does not depend on who
  // was added first. With none, positional emitters keep their last attenuation.
  SoundListener* listener = mListeners.empty() ? nullptr : *mListeners.begin();
  if (listener)
    for (SoundEmitter* e : mPositionalEmitters) e->CalculatePositional(listener);

  // The sign of the rate picks the end test, and the final volume is the target itself, so an
  // overshoot is dropped. From 0.3 at -1.0 per second, a step of 0.1 s gives 0.2; with a target of
  // 0.25 the fade is done and the volume becomes 0.25.
  for (auto it = mFades.begin(); it != mFades.end();) {
    SoundEmitter* e = it->first;
    const FadingEmitter& f = it->second;
    const float volume = e->GetVolume() + f.rate * dt;
    const bool done = f.rate > 0.0f ? volume >= f.target : volume <= f.target;
    if (!done) {
      e->SetVolume(volume);
      ++it;
      continue;
    }
    e->SetFading(false);
    e->SetVolume(f.target);
    if (f.stop) e->Stop();
    it = mFades.erase(it);
  }

  if (listener)
    for (SoundEmitter* e : mReleasedEmitters)
      if (e->IsPositional()) e->CalculatePositional(listener);

  // Comes after the fades, so a released emitter that its fade has just stopped can go in the same
  // frame. DestroyEmitter does not touch this list, which leaves the erase to the loop.
  for (auto it = mReleasedEmitters.begin(); it != mReleasedEmitters.end();) {
    if ((*it)->IsPlaying()) {
      ++it;
      continue;
    }
    DestroyEmitter(*it);
    it = mReleasedEmitters.erase(it);
  }
}

void SoundMgr::SetOutputMode(OutputMode mode) {
  switch (mode) {
    case kOutputMono:
      nw4r::snd::SoundSystem::SetOutputMode(nw4r::snd::OUTPUT_MODE_MONO);
      break;
    case kOutputStereo:
      nw4r::snd::SoundSystem::SetOutputMode(nw4r::snd::OUTPUT_MODE_STEREO);
      break;
    case kOutputSurround:
      nw4r::snd::SoundSystem::SetOutputMode(nw4r::snd::OUTPUT_MODE_SURROUND);
      break;
    default:
      break;
  }
}

void SoundMgr::StopAll() {
  // Their creators still hold them: stopped and cut loose, they wait for Release.
  for (SoundEmitter* e : mPositionalEmitters) e->CutLoose();
  for (SoundEmitter* e : mPlainEmitters) e->CutLoose();
  // The emitters themselves survive. When a creator releases one later, ReleaseEmitter finds
  // nothing to erase from the sets and goes on to destroy it.
  mPositionalEmitters.clear();
  mPlainEmitters.clear();
  // Emitters already released are not cut loose above. Their sounds end through this stop of the
  // players in use, and a later Update or Flush deletes them.
  for (auto& p : mPlayers)
    if (p.inUse) p.object->GetSoundPlayer(0).StopAllSound(5);
  for (auto& f : mFades) f.first->SetFading(false);
  mFades.clear();
}

void SoundMgr::Flush() {
  // Cleared first, so Update does nothing until the next Init.
  mInitialised = 0;
  StopAll();
  // Released emitters go now, before the banks, groups and definitions they use.
  for (SoundEmitter* e : mReleasedEmitters) delete e;
  mReleasedEmitters.clear();
  for (SoundBank* b : mBanks) {
    // Unload answers the Load that Init gave an always-loaded bank. A bank that is still not idle
    // after that is freed whatever else had asked for it.
    if (b->IsAlwaysLoaded()) b->Unload();
    if (b->GetState() != SoundBank::kIdle) b->Free();
    delete b;
  }
  mBanks.clear();
  mBankBytes = 0;
  // The map owns the groups, since one with an index of 32 or more is found only there. mGroups
  // repeats the same pointers and is just nulled, because deleting through both would destroy a
  // group twice.
  for (auto& g : mGroupsByName) delete g.second;
  mGroupsByName.clear();
  for (SoundGroup*& g : mGroups) g = nullptr;
  mNextGroupIndex = 3;
  mGroupMask = 0;
  for (SoundDucker* d : mDuckers) delete d;
  mDuckers.clear();
  // Listeners belong to whoever added them, so they are forgotten and not deleted.
  mListeners.clear();
  for (auto& s : mSounds) delete s.second;
  mSounds.clear();
  mpSettings = nullptr;
}

// The definition, its bank and its readiness are checked before anything is allocated, so a
// refused sound costs no heap. The position also decides which held set gets the emitter, and
// ReleaseEmitter relies on IsPositional to find the same one.
SoundEmitter* SoundMgr::MakeEmitter(Crc32 name, const Math::Vector3* position) {
  SoundInfo* info = GetSoundInfo(name);
  if (!info) return nullptr;
  auto bank = FindBank(info->GetBankName());
  if (bank == mBanks.end() || !info->MakeReady()) return nullptr;
  HeapScope scope(mpHeap);
  SoundEmitter* e = nullptr;
  const bool made = Fits([&] {
    e = new SoundEmitter(*info, *bank, position, position ? &Math::Vector3::GetZero() : nullptr);
    if (position)
      mPositionalEmitters.insert(e);
    else
      mPlainEmitters.insert(e);
  });
  if (!made) {
    // The heap cannot hold one more sound now: this one is not played.
    delete e;
    return nullptr;
  }
  return e;
}

SoundEmitter* SoundMgr::CreateEmitter(Crc32 name) { return MakeEmitter(name, nullptr); }

SoundEmitter* SoundMgr::CreateEmitter(Crc32 name, const Math::Vector3& position) {
  return MakeEmitter(name, &position);
}

// Start must precede Release: an emitter that is not playing is destroyed on release, so the
// reverse order would delete it before it made a sound. Once playing, it is kept for Update to
// retire.
void SoundMgr::Play(Crc32 name) {
  if (SoundEmitter* e = MakeEmitter(name, nullptr)) {
    e->Start();
    e->Release();
  }
}

void SoundMgr::Play(Crc32 name, const Math::Vector3& position) {
  if (SoundEmitter* e = MakeEmitter(name, &position)) {
    e->Start();
    e->Release();
  }
}

void SoundMgr::CancelFade(SoundEmitter* emitter) {
  if (mFades.erase(emitter)) emitter->SetFading(false);
}

// mFades is keyed by the raw pointer, so the entry must go first; otherwise the next Update would
// run the fade on a deleted emitter.
void SoundMgr::DestroyEmitter(SoundEmitter* emitter) {
  CancelFade(emitter);
  delete emitter;
}

void SoundMgr::ReleaseEmitter(SoundEmitter* emitter) {
  if (emitter->IsPositional())
    mPositionalEmitters.erase(emitter);
  else
    mPlainEmitters.erase(emitter);
  // An emitter that never started or has already ended needs no further frames. One that still
  // plays moves to the released list, where Update keeps attenuating it if it is positional.
  if (!emitter->IsPlaying()) {
    DestroyEmitter(emitter);
    return;
  }
  HeapScope scope(mpHeap);
  if (!Fits([&] { mReleasedEmitters.push_back(emitter); })) {
    // Nothing could keep it until its sound ends: it ends now.
    emitter->Stop();
    DestroyEmitter(emitter);
  }
}

void SoundMgr::FadeEmitter(SoundEmitter* emitter, float target, float rate, bool stop) {
  HeapScope scope(mpHeap);
  // emplace leaves an existing entry untouched, so the old fade is erased for the new one to take
  // effect. This also means that no old fade survives when the new one finds no room.
  mFades.erase(emitter);
  if (!Fits([&] { mFades.emplace(emitter, FadingEmitter{target, rate, stop}); })) {
    // No room to run the fade: it ends at once.
    emitter->SetFading(false);
    emitter->SetVolume(target);
    if (stop) emitter->Stop();
  }
}

// The cast only matches the map's key type; the emitter is not changed. The returned pointer holds
// until that fade is erased.
const SoundMgr::FadingEmitter* SoundMgr::GetFade(const SoundEmitter* emitter) const {
  auto it = mFades.find(const_cast<SoundEmitter*>(emitter));
  return it == mFades.end() ? nullptr : &it->second;
}

void SoundMgr::AddListener(SoundListener* listener) {
  HeapScope scope(mpHeap);
  if (!Fits([&] { mListeners.insert(listener); }))
    OSReport("SoundMgr::AddListener - no room in the sound heap; the listener hears nothing\n");
}

void SoundMgr::RemoveListener(SoundListener* listener) { mListeners.erase(listener); }

// Each round handles the lowest bit and then clears it with m & (m - 1). A mask of 10110 against
// registered groups 00111 leaves 00110, so fn gets index 1 and then index 2. Groups that were
// given bit 0 are out of reach of any mask.
template <class Fn>
void SoundMgr::ForMaskedGroups(unsigned int mask, Fn fn) {
  for (u32 m = mask & mGroupMask; m; m &= m - 1)
    if (SoundGroup* g = mGroups[LowestBitIndex(m)]) fn(g);
}

// Only the first of nested calls pauses the groups; it also runs the banks' update at once instead
// of waiting for the next frame.
void SoundMgr::PauseAllSounds() {
  if (mPauseCount == 0) {
    for (auto& g : mGroupsByName) g.second->Pause();
    for (SoundBank* b : mBanks) b->WiiUpdate();
  }
  ++mPauseCount;
}

void SoundMgr::ResumeAllSounds() {
  // An extra resume is ignored; without this test the unsigned count would wrap from 0 to its
  // maximum.
  if (mPauseCount == 0) return;
  if (--mPauseCount == 0)
    for (auto& g : mGroupsByName) g.second->Resume();
}

void SoundMgr::PauseGroup(unsigned int mask) {
  ForMaskedGroups(mask, [](SoundGroup* g) { g->Pause(); });
}

void SoundMgr::ResumeGroup(unsigned int mask) {
  ForMaskedGroups(mask, [](SoundGroup* g) { g->Resume(); });
}

void SoundMgr::SetGroupVolume(unsigned int mask, float volume) {
  ForMaskedGroups(mask, [volume](SoundGroup* g) { g->SetVolume(volume); });
}

// Walks the map and not a mask, so groups without a bit get the factor too.
void SoundMgr::SetGlobalVolumeFactor(float factor) {
  for (auto& g : mGroupsByName) g.second->SetGlobalVolumeFactor(factor);
}

void SoundMgr::EnableDucking(int enable) {
  for (SoundDucker* d : mDuckers) d->SetDisabled(enable ? 0 : 1);
}

// With a heap of 4 MB, a bank is refused once the banks have taken 1 MB or less than 1 MB is free.
// Both tests look at the state before the addition, so the last bank accepted may go past either
// limit. Names are not checked for duplicates: FindBank returns the first in list order.
bool SoundMgr::AddBank(Crc32 name, bool streamed, bool alwaysLoaded, const char* file) {
  const u32 before = Heap_FreeBytes(mpHeap);
  if (mBankBytes >= mHeapSize / kBankShareDivisor || before < mHeapSize / kPlayReserveDivisor) return false;
  HeapScope scope(mpHeap);
  SoundBank* bank = nullptr;
  if (!Fits([&] {
        bank = new SoundBank(name, streamed, alwaysLoaded, file);
        mBanks.push_back(bank);
      })) {
    delete bank;
    return false;
  }
  // The cost is measured as the drop in free bytes, which includes the list node and the heap's
  // own overhead. The comparison keeps the unsigned difference from wrapping if free space did not
  // shrink.
  const u32 after = Heap_FreeBytes(mpHeap);
  mBankBytes += before > after ? before - after : 0;
  return true;
}

std::list<SoundBank*>::iterator SoundMgr::FindBank(Crc32 name) {
  for (auto it = mBanks.begin(); it != mBanks.end(); ++it)
    if ((*it)->GetName() == name) return it;
  return mBanks.end();
}

void SoundMgr::LoadBank(Crc32 name) {
  auto it = FindBank(name);
  if (it == mBanks.end()) return;
  SoundBank* bank = *it;
  // splice relinks the node without allocating, so it cannot fail on a full heap, and the iterator
  // and bank pointer stay valid.
  mBanks.splice(mBanks.end(), mBanks, it);
  bank->Load();
}

// The bank stays registered and keeps its place in the list, so LoadBank can bring it back later.
void SoundMgr::UnloadBank(Crc32 name) {
  auto it = FindBank(name);
  if (it == mBanks.end()) return;
  (*it)->Unload();
  (*it)->Free();
}

SoundBank* SoundMgr::GetBank(Crc32 name) {
  auto it = FindBank(name);
  return it == mBanks.end() ? nullptr : *it;
}

bool SoundMgr::AddSound(Crc32 name, unsigned int id, Crc32 group, Crc32 bank, bool streamed, const char* cue,
                        Crc32 subtitle, float falloffStart, float falloffEnd) {
  // Comes before the heap test, so repeating a known name succeeds even when the heap is low.
  if (mSounds.count(name)) return true;
  if (Heap_FreeBytes(mpHeap) < mHeapSize / kPlayReserveDivisor) return false;
  HeapScope scope(mpHeap);
  SoundInfo* info = nullptr;
  if (!Fits([&] {
        info = new SoundInfo(name, id, group, bank, streamed, cue, subtitle, falloffStart, falloffEnd);
        mSounds.emplace(name, info);
      })) {
    delete info;
    return false;
  }
  return true;
}

SoundInfo* SoundMgr::GetSoundInfo(Crc32 name) {
  auto it = mSounds.find(name);
  return it == mSounds.end() ? nullptr : it->second;
}

// A name already registered returns its bit, and the new category is ignored. The return value 0
// stands both for a failure and for a group beyond index 31.
unsigned int SoundMgr::RegisterGroup(Crc32 name, const char* category) {
  if (SoundGroup* g = GetGroupByName(name)) return g->GetBit();
  u32 index;
  switch (name.Value()) {
    case kEffectsGroup:
      index = 0;
      break;
    case kMusicGroup:
      index = 1;
      break;
    case kVoiceGroup:
      index = 2;
      break;
    default:
      index = mNextGroupIndex++;
      break;
  }
  // Shifting a 32-bit value by 32 or more is undefined, so later groups get no bit. Index 3 gives
  // 8, index 31 the top bit, index 32 gives 0.
  const u32 bit = index < (u32)kMaxGroups ? 1u << index : 0;
  HeapScope scope(mpHeap);
  SoundGroup* group = nullptr;
  if (!Fits([&] {
        group = new SoundGroup(name, bit, category);
        mGroupsByName.emplace(name, group);
      })) {
    OSReport("SoundMgr::RegisterGroup - no room in the sound heap for group %08x; it is not registered\n",
             name.Value());
    delete group;
    // Hands back the index just drawn, so a failed group leaves no gap: index 5 had moved the
    // counter to 6, and it returns to 5. The fixed indices never moved it.
    if (index >= 3 && index == mNextGroupIndex - 1) --mNextGroupIndex;
    return 0;
  }
  if (index < (u32)kMaxGroups) mGroups[index] = group;
  mGroupMask |= bit;
  return bit;
}

// The text must not be null. The closing zero counts as a separator, so the last name is handled
// before the loop ends. In "a | b" the separators in the middle give empty pieces, which the
// length test skips, leaving a and b. Unknown names add nothing.
unsigned int SoundMgr::GetGroupBit(const char* names) {
  u32 bits = 0;
  const char* start = names;
  for (const char* p = names;; ++p) {
    if (*p != 0 && *p != ' ' && *p != '|') continue;
    if (p > start)
      if (SoundGroup* g = GetGroupByName(Crc32(start, (unsigned long)(p - start), true))) bits |= g->GetBit();
    if (*p == 0) break;
    start = p + 1;
  }
  return bits;
}

// With several bits set the lowest wins: 6 gives index 1. Zero is caught first because it has no
// lowest bit.
SoundGroup* SoundMgr::GetGroup(unsigned int bit) { return bit ? mGroups[LowestBitIndex(bit)] : nullptr; }

SoundGroup* SoundMgr::GetGroupByName(Crc32 name) {
  auto it = mGroupsByName.find(name);
  return it == mGroupsByName.end() ? nullptr : it->second;
}

nw4r::snd::SoundArchivePlayer* SoundMgr::RequestArchivePlayer() { return TakeFree(mPlayers); }
nw4r::snd::MemorySoundArchive* SoundMgr::RequestSoundArchive() { return TakeFree(mMemoryArchives); }
nw4r::snd::DvdSoundArchive* SoundMgr::RequestDVDSoundArchive() { return TakeFree(mDvdArchives); }

// Has its own loop because these entries hold the heap by value, while TakeFree expects a pointer.
// The address returned lies inside the manager.
nw4r::snd::SoundHeap* SoundMgr::RequestSoundHeap() {
  for (auto& e : mSoundHeaps)
    if (!e.inUse) {
      e.inUse = true;
      return &e.heap;
    }
  return nullptr;
}

void SoundMgr::ReleaseArchivePlayer(nw4r::snd::SoundArchivePlayer* player) { GiveBack(mPlayers, player); }
void SoundMgr::ReleaseSoundArchive(nw4r::snd::MemorySoundArchive* archive) { GiveBack(mMemoryArchives, archive); }
void SoundMgr::ReleaseDVDSoundArchive(nw4r::snd::DvdSoundArchive* archive) { GiveBack(mDvdArchives, archive); }

void SoundMgr::ReleaseSoundHeap(nw4r::snd::SoundHeap* heap) {
  for (auto& e : mSoundHeaps)
    if (&e.heap == heap) e.inUse = false;
}

}  // namespace Sound
}  // namespace Corvanth
