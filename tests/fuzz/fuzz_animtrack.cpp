// Animation tracks from any bytes: the first 72 bytes choose times, cursors, a window,
// a point, a sphere and time-controller commands; the rest is the track, in a buffer of
// exactly its size. A track that passes the loader's check is sampled, searched, hit
// and fired as a note track at those times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "anim/animtrack.h"
#include "anim/notetrack.h"
#include "anim/timectrl.h"
#include "platform/os/os.h"

namespace {

constexpr size_t kControl = 72;

struct Control {
  float times[4];
  u16 cursors[2];
  s32 window;
  V_t point;
  Sphere sphere;
  float duration;
  s32 command;
  float value, dt;
};
static_assert(sizeof(Control) <= kControl);

void NoteCb(KeyNote* note, void* data) { *static_cast<u32*>(data) ^= (u32)note->flags; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Control c = {};
  std::memcpy(&c, data, size < sizeof c ? size : sizeof c);
  const size_t trackSize = size > kControl ? size - kControl : 0;
  u8* bytes = static_cast<u8*>(std::malloc(trackSize ? trackSize : 1));
  if (trackSize) std::memcpy(bytes, data + kControl, trackSize);

  if (!AnimTrack_Check(bytes, (u32)trackSize)) {
    AnimTrack* t = reinterpret_cast<AnimTrack*>(bytes);
    const u32 n = AnimTrack_NumKeys(t);
    float out[8];
    for (int i = 0; i < 4; ++i) {
      u16 cursor = c.cursors[i & 1];
      float time = c.times[i];
      AnimTrack_Interp(t, &cursor, &time, out);
      if (n >= 3 && cursor >= n && cursor != c.cursors[i & 1]) std::abort();
      AnimTrack_InterpD(t, &cursor, c.times[i], out);
      AnimTrack_InterpD2(t, &cursor, c.times[i], out);
      SplVTrack_InterpN(t, &cursor, c.times[i], out);
    }
    float time, distance;
    u16 cursor = c.cursors[0];
    AnimTrack_FindClosest(t, &c.point, &cursor, c.window, &time, &distance);
    AnimTrack_FindClosest(t, &c.point, nullptr, 0, &time, &distance);
    AnimTrack_HitSphere(t, &c.sphere, &time, &distance);
    int flags;
    u32 seen = 0;
    Notetrack_Interp(t, c.times[0], c.times[1], c.duration, &flags, NoteCb, &seen, 0);
    AnimTrack_Prepare(t, 0.0f, 0.0f);
  }

  TimeCtrl tc;
  TimeCtrl_Init(&tc, c.times[2], c.times[3]);
  TimeCtrl_Cmd(&tc, c.command, c.value);
  TimeCtrl_Update(&tc, c.dt);
  TimeCtrlSave save;
  TimeCtrl_Save(&tc, &save);
  TimeCtrl_Load(&tc, &save);
  TimeCtrl_Update(&tc, c.dt);
  std::free(bytes);
  return 0;
}
