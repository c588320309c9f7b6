/*
 * Gives a speaker one of a fixed set of slots, asks a script lookup which sound a line id stands
 * for, and plays it through an emitter held in the slot. Play and QueuePlay share one path: Find
 * or AddInfo, then GetSoundInfo, then PlayVOSound. Update moves the emitters, starts queued lines
 * and calls Remove when a slot runs dry. Slots and the single subtitle owner live in spInstance,
 * so without Create no slot is found and no line starts.
 */
#include "ai/aivomanager.h"

#include <new>

#include "ai/aicallrecord.h"
#include "core/vector3.h"
#include "script/dscriptmgr.h"
#include "sound/soundemitter.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"
#include "ui/subtitlemgr.h"

using Corvanth::Sound::SoundEmitter;

AiVoManager* AiVoManager::spInstance = nullptr;
void (*AiVoManager::spLineHook)(u32 sound, LineEvent event) = nullptr;
const u32 AiVoManager::sIgnored = 0xD6D4414E;

namespace {

bool Playing(const SoundEmitter* e) { return e && e->IsPlaying(); }

void Tell(const SoundEmitter* e, AiVoManager::LineEvent event) {
  if (AiVoManager::spLineHook && e && e->GetInfo()) AiVoManager::spLineHook(e->GetInfo()->GetName().Value(), event);
}

}  // namespace

AiVoManager::VOInfo::~VOInfo() {
  if (onDone && VM::IsCreated()) VM::UnlockObject(onDone);
  onDone = nullptr;
}

// ---- Slots ----------------------------------------------------------------------------------

AiVoManager::VOInfo* AiVoManager::Find(const V_t* key) {
  // Free slots hold a null key, so a null key let through here would match the first of them. Keys
  // are compared as addresses: two speakers on the same spot stay apart.
  if (!spInstance || !key) return nullptr;
  for (VOInfo& s : spInstance->maSlots)
    if (s.key == key) return &s;
  return nullptr;
}

void AiVoManager::ReleaseEmitter(VOInfo* slot) {
  // Cut or finished can only be told while the emitter is still there, hence before the release.
  Tell(slot->emitter, Playing(slot->emitter) ? kLineCut : kLineFinished);
  Corvanth::Sound::StopAndRelease(slot->emitter);
}

// Takes the completion function out of the slot, calling it (with no arguments) when asked;
// it is let go after the call, so the call cannot free it under itself.
void AiVoManager::TakeDone(VOInfo* slot, bool call) {
  VM::VMObject* fn = slot->onDone;
  // Emptied before the call: a script that calls back into the manager for this speaker finds no
  // function here and cannot set it off twice.
  slot->onDone = nullptr;
  if (!fn) return;
  if (call) DScriptMgr::CallWithArgs(fn, nullptr, 0);
  if (VM::IsCreated()) VM::UnlockObject(fn);
}

AiVoManager::VOInfo* AiVoManager::AddInfo(const V_t* key, u8 freeFlag) {
  if (!spInstance) return nullptr;
  for (VOInfo& s : spInstance->maSlots) {
    // A slot is passed over while it has queued lines or its speaker still sounds. A speaker whose
    // line has ended, but whom Update has not yet removed, can lose its slot here.
    if (s.queued != 0 || (s.key && Playing(s.emitter))) continue;
    ReleaseEmitter(&s);
    // The former speaker is dropped without its completion being called.
    TakeDone(&s, false);
    s.free = freeFlag;
    s.key = key;
    return &s;
  }
  return nullptr;
}

AiVoManager::SoundInfo AiVoManager::GetSoundInfo(VM::VMObject* lookup, VM::VMObject* speakerTable, Corvanth::Crc32 id,
                                                 bool positional) {
  SoundInfo line = {0, (u8)(positional ? 1 : 0), {0, 0, 0}};
  if (!lookup || !VM::IsCreated()) return line;
  const int base = VM::mnSafeStackIndex;
  // Three cells are needed: the id, the speaker table or nil, and the answer. With mvBase + base
  // equal to kStackSize - 3 the call still fits; one higher is refused.
  if (VM::mvBase + base + 3 > VM::kStackSize) {
    VM::Error("AiVoManager::GetSoundInfo - Error, no room on the value stack to ask for line %08x", id.Value());
    return line;
  }
  VM::SetUserdata(&VM::mpStack[base], id.Value());
  if (speakerTable)
    VM::SetObject(&VM::mpStack[base + 1], speakerTable);
  else
    VM::SetNil(&VM::mpStack[base + 1]);
  VM::SetNil(&VM::mpStack[base + 2]);
  VM::Call(lookup, base, 2, base + 2);
  const VM::VarType& answer = VM::mpStack[base + 2];
  if (answer.type == VM::TYPE_USERDATA) line.sound = answer.payload == sIgnored ? 0 : answer.payload;
  VM::SetNil(&VM::mpStack[base + 2]);
  return line;
}

void AiVoManager::PlayVOSound(VOInfo* slot, const SoundInfo& line, VM::VMObject* onDone) {
  ReleaseEmitter(slot);
  auto* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
  const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(line.sound);
  SoundEmitter* e = line.positional && slot->key
                        ? sound->CreateEmitter(name, Corvanth::Math::Vector3(*slot->key))
                        : sound->CreateEmitter(name);
  slot->emitter = e;
  if (e) {
    e->Start();
    Tell(e, kLineStarted);
    const Corvanth::Sound::SoundInfo* info = e->GetInfo();
    // All slots share one subtitle owner: the newest line with a subtitle takes it over, and the
    // end of an earlier speaker's line then leaves that subtitle alone.
    if (info && info->GetSubtitle().Value() != 0) {
      SubtitleMgr::Start((int)info->GetSubtitle().Value());
      spInstance->mpSubtitleOwner = slot->key;
    }
  }
  // Update hands the slot's own function back in for the next queued line; it is then left as it
  // is and its lock carries on. A different function is locked before the old one is let go.
  if (onDone != slot->onDone) {
    if (onDone) VM::LockObject(onDone);
    TakeDone(slot, false);
    slot->onDone = onDone;
  }
}

// ---- Life -----------------------------------------------------------------------------------

void AiVoManager::Create() {
  AiCallRecord::Note("AiVoManager::Create");
  if (!spInstance) spInstance = new (std::nothrow) AiVoManager;
}

void AiVoManager::Destroy() {
  AiCallRecord::Note("AiVoManager::Destroy");
  if (!spInstance) return;
  // The destructor of VOInfo lets go of the function but not of the emitter, so the sounds have to
  // be released first.
  FlushSlots();
  delete spInstance;
  spInstance = nullptr;
}

void AiVoManager::Flush() {
  AiCallRecord::Note("AiVoManager::Flush");
  FlushSlots();
}

void AiVoManager::FlushSlots() {
  if (!spInstance) return;
  if (spInstance->mpSubtitleOwner) SubtitleMgr::Stop();
  spInstance->mpSubtitleOwner = nullptr;
  for (VOInfo& s : spInstance->maSlots) {
    ReleaseEmitter(&s);
    s.free = 1;
    s.key = nullptr;
    // A slot that kept queued lines could never be taken again.
    s.queued = 0;
    TakeDone(&s, false);
  }
}

void AiVoManager::Update(float) {
  AiCallRecord::Note("AiVoManager::Update");
  if (!spInstance) return;
  for (VOInfo& s : spInstance->maSlots) {
    if (s.free || (!s.emitter && s.queued == 0)) continue;
    if (s.emitter && s.key) s.emitter->SetPosition(Corvanth::Math::Vector3(*s.key));
    if (Playing(s.emitter)) continue;
    ReleaseEmitter(&s);
    if (spInstance->mpSubtitleOwner == s.key) {
      SubtitleMgr::Stop();
      spInstance->mpSubtitleOwner = nullptr;
    }
    if (s.queued > 0) {
      // Copied out because the shift overwrites it. With 3 queued, entries 1 and 2 move to 0 and
      // 1, entry 2 is cleared and queued becomes 2.
      const SoundInfo next = s.queue[0];
      for (u32 i = 1; i < s.queued; ++i) s.queue[i - 1] = s.queue[i];
      s.queue[--s.queued] = {};
      PlayVOSound(&s, next, s.onDone);
    } else {
      Remove(s.key);
    }
  }
}

// ---- Lines ----------------------------------------------------------------------------------

bool AiVoManager::QueuePlay(const V_t* key, NomvexObject* speaker, VM::VMObject* lookup, Corvanth::Crc32 id, bool) {
  if (!key) return false;
  VOInfo* s = Find(key);
  if (!s) s = AddInfo(key, 0);
  if (!s || s->free) return false;
  const SoundInfo line = GetSoundInfo(lookup, speaker ? speaker->GetNomvexTable() : nullptr, id, true);
  if (line.sound == 0) return false;
  // Tests whether an emitter is held, not whether it plays: a line that has ended but still awaits
  // Update sends the new one to the queue, so lines keep their order.
  if (!s->emitter)
    PlayVOSound(s, line, nullptr);
  else if (s->queued < (u32)kMaxQueued)
    s->queue[s->queued++] = line;
  return true;
}

bool AiVoManager::Play(const V_t* key, NomvexObject* speaker, VM::VMObject* lookup, Corvanth::Crc32 id,
                       VM::VMObject* onDone, bool positional) {
  if (!lookup || !key) return false;
  VOInfo* s = Find(key);
  if (!s) s = AddInfo(key, 0);
  if (!s) return false;
  const SoundInfo line = GetSoundInfo(lookup, speaker ? speaker->GetNomvexTable() : nullptr, id, positional);
  if (line.sound == 0) return true;
  // The interrupted line counts as done.
  TakeDone(s, true);
  PlayVOSound(s, line, onDone);
  return true;
}

void AiVoManager::FlushQueue(const V_t* key) {
  if (VOInfo* s = Find(key)) {
    for (SoundInfo& q : s->queue) q = {};
    s->queued = 0;
  }
}

void AiVoManager::Stop(const V_t* key) {
  VOInfo* s = Find(key);
  if (!s) return;
  ReleaseEmitter(s);
  if (spInstance->mpSubtitleOwner == key) {
    SubtitleMgr::Stop();
    spInstance->mpSubtitleOwner = nullptr;
  }
}

bool AiVoManager::IsVoPlaying(const V_t* key) {
  const VOInfo* s = Find(key);
  return s && Playing(s->emitter);
}

void AiVoManager::Remove(const V_t* key) {
  AiCallRecord::Note("AiVoManager::Remove");
  VOInfo* s = Find(key);
  if (!s) return;
  if (spInstance->mpSubtitleOwner == key) {
    SubtitleMgr::Stop();
    spInstance->mpSubtitleOwner = nullptr;
  }
  ReleaseEmitter(s);
  s->free = 1;
  s->key = nullptr;
  for (SoundInfo& q : s->queue) q = {};
  s->queued = 0;
  // Called last, when the slot is already free, so the script can start a new line for the same
  // speaker from within it.
  TakeDone(s, true);
}
