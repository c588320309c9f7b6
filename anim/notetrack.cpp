/*
 * Fires the notes that an animation passed in one step and collects their flags, and maps a
 * note-name CRC to its flag bit.
 */
#include "anim/notetrack.h"

#include "script/dscriptmgr.h"

const u32 NoteFlagCRCs[kNumNoteFlags] = {
    0x2B3D4BB0, 0xC48F3A34, 0x1C81873A, 0x43C6A154, 0xB095E33A, 0x1CDE5CB2, 0x636DCEDE, 0x09DDEE2C, 0xF3D2D34F,
    0x2533F212, 0x78B34C20, 0xA76365C3, 0x5D914AC0, 0xB5347A3A, 0x05F25A96, 0xCE24C067, 0xA494E095, 0x5E9BDDF6,
    0x0670D3BF, 0x6CC0F34D, 0x96CFCE2E, 0x332E8843, 0x83E8A8EF, 0x4C4541DC, 0x75992237,
};

void Notetrack_Interp(const AnimTrack* track, float to, float from, float duration, int* flags, NoteCallback cb,
                      void* data, int reverse) {
  if (flags) *flags = 0;
  // Backwards the interval is empty.
  if (reverse) return;
  if (4 * (u32)track->keyWords < sizeof(KeyNote)) return;
  // After a wrap each note is also tried one duration later: from 90 to 10 with duration 100 gives
  // the interval 90 to 110, so a note at 5 counts as 105 and fires.
  const float end = to < from ? to + duration : to;
  const u32 n = AnimTrack_NumKeys(track);
  for (u32 i = 0; i < n; ++i) {
    KeyNote* note = const_cast<KeyNote*>(reinterpret_cast<const KeyNote*>(AnimTrack_Key(track, i)));
    const float k = note->time;
    const float wrapped = k + duration;
    if (!(k >= from && k < end) && !(wrapped >= from && wrapped < end)) continue;
    const u32 noteFlags = note->flags;
    if (noteFlags & kNoteFlagScriptCall) DScriptMgr::DelayedCall((u32)note->scriptCrc, 0, 0);
    if (flags) *flags |= (int)noteFlags;
    if (cb) cb(note, data);
  }
}

int Notetrack_GetNoteFlag(int crc) {
  // Index 0 gives bit 7 and index 24 bit 31; index 2 gives 0x200, the script-call flag.
  for (int i = 0; i < kNumNoteFlags; ++i)
    if (NoteFlagCRCs[i] == (u32)crc) return (int)(1u << (i + 7));
  return 0;
}
