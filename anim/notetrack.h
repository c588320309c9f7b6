// Note tracks: tracks of KeyNote keys that mark moments of an animation. Whoever
// advances an animation asks for the notes of the interval just played; the track
// ORs their flags together, queues their script calls and hands each note to the
// caller's callback.
#pragma once
#include "anim/animtrack.h"

constexpr u32 kNoteFlagScriptCall = 0x200;
constexpr int kNumNoteFlags = 25;

// The note-name CRCs; the name at index i is flag bit 7 + i.
extern const u32 NoteFlagCRCs[kNumNoteFlags];

typedef void (*NoteCallback)(KeyNote* note, void* data);

// Fires the notes between `from` (the old time, included) and `to` (the new time, not
// included), in ticks; when `to` is below `from` the animation wrapped, and the notes
// from `from` to the end and from the start to `to` fire. `flags` (may be null)
// receives the OR of their flags, `cb` (may be null) is called once per note. Nothing
// fires while playing in reverse.
void Notetrack_Interp(const AnimTrack* track, float to, float from, float duration, int* flags, NoteCallback cb,
                      void* data, int reverse);

// The flag bit of a note-name CRC; 0 when the name is not one of the note flags.
int Notetrack_GetNoteFlag(int crc);
