// The voice lines of speaking characters. Until the voice-line player is built a line is
// not heard: the calls are recorded, for the persons that speak and their tests.
#pragma once
#include "core/crc32.h"
#include "core/qornmath.h"
#include "script/vm.h"

class NomvexObject;

class AiVoManager {
 public:
  // The manager's life and frame; until lines are heard they are only recorded
  // (AiCallRecord).
  static void Create();
  static void Destroy();
  static void Flush();
  static void Update();
  // Plays the line of the tag for the speaker at the position; bumped: the line of being
  // bumped into.
  static void Play(const V_t* position, NomvexObject* speaker, VM::VMObject* speakerTable, Corvanth::Crc32 tag,
                   VM::VMObject* done, bool bumped);
  // Queues the line of the tag for the speaker at the position, to follow the one
  // playing (recorded as a play).
  static void QueuePlay(const V_t* position, NomvexObject* speaker, VM::VMObject* speakerTable, Corvanth::Crc32 tag);
  // Empties the queue of the speaker at the position.
  static void FlushQueue(const V_t* position);
  // Forgets the lines of the speaker at the position (recorded, AiCallRecord).
  static void Remove(const V_t* position);
  // Stops the line playing at the position.
  static void Stop(const V_t* position);
  // Whether a line plays at the position. Until lines are heard the answer is
  // sVoPlaying's.
  static int IsVoPlaying(const V_t* position);
  static int sVoPlaying;

  // What was asked last, and how often.
  struct PlayCall {
    const V_t* position;
    NomvexObject* speaker;
    VM::VMObject* speakerTable;
    u32 tag;
    VM::VMObject* done;
    bool bumped;
  };
  static PlayCall sLastPlay;
  static const V_t* spLastStop;
  static int sPlays;
  static int sStops;
  static int sQueued;
  static const V_t* spLastFlush;
  static void ResetRecord();
};
