#include "ai/aivomanager.h"

#include "ai/aicallrecord.h"

AiVoManager::PlayCall AiVoManager::sLastPlay = {};
const V_t* AiVoManager::spLastStop = nullptr;
int AiVoManager::sPlays = 0;
int AiVoManager::sStops = 0;
int AiVoManager::sQueued = 0;
int AiVoManager::sVoPlaying = 0;

int AiVoManager::IsVoPlaying(const V_t*) { return sVoPlaying; }
const V_t* AiVoManager::spLastFlush = nullptr;

void AiVoManager::Play(const V_t* position, NomvexObject* speaker, VM::VMObject* speakerTable, Corvanth::Crc32 tag,
                       VM::VMObject* done, bool bumped) {
  sLastPlay = {position, speaker, speakerTable, tag.Value(), done, bumped};
  ++sPlays;
}

void AiVoManager::QueuePlay(const V_t* position, NomvexObject* speaker, VM::VMObject* speakerTable,
                            Corvanth::Crc32 tag) {
  sLastPlay = {position, speaker, speakerTable, tag.Value(), nullptr, false};
  ++sQueued;
}

void AiVoManager::FlushQueue(const V_t* position) { spLastFlush = position; }

void AiVoManager::Stop(const V_t* position) {
  spLastStop = position;
  ++sStops;
}

void AiVoManager::ResetRecord() {
  sLastPlay = {};
  spLastStop = nullptr;
  sPlays = sStops = sQueued = 0;
  spLastFlush = nullptr;
}

void AiVoManager::Create() { AiCallRecord::Note("AiVoManager::Create"); }
void AiVoManager::Destroy() { AiCallRecord::Note("AiVoManager::Destroy"); }
void AiVoManager::Flush() { AiCallRecord::Note("AiVoManager::Flush"); }
void AiVoManager::Update() { AiCallRecord::Note("AiVoManager::Update"); }
void AiVoManager::Remove(const V_t*) { AiCallRecord::Note("AiVoManager::Remove"); }
