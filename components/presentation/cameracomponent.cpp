/*
 * Builds a camera from the object's rom instance, animates it from key tracks and writes the
 * resulting camera-to-world matrix to the container. Init reads the entry, sorts the tracks into
 * slots and sets up one time control for all of them; if it fails, mpCam stays null and the other
 * methods do no camera work. The Anim calls only command the time control. Update advances it,
 * evaluates the tracks in the parent's space, fires the notes passed and then moves the values
 * into the world. Messages and the cut track together decide whether the camera is live.
 */
#include "components/presentation/cameracomponent.h"

#include <initializer_list>
#include <new>

#include "anim/animkeys.h"
#include "anim/animtrack.h"
#include "anim/notetrack.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/halomgr.h"
#include "resources/db.h"
#include "resources/rominstance.h"

ComponentStructDescEntry aCameraComponentStructDesc[CameraComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, CameraComponent::kAtActiveAtReset, 0, nullptr, 0},
    {0x750F694A, kParamInt, CameraComponent::kAtOnMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, CameraComponent::kAtOffMsg, 0, nullptr, 0},
};

// Its constructor pre-registers it during static initialisation; Create later registers the type
// and its parameters.
CameraComponentFactory gCameraComponentFactory;

// Hooks for the game's time scale, null until set. Update reads the first two as a pair, and the
// note callback calls the third.
float* CameraComponent_pTimeScale = nullptr;
float* CameraComponent_pUnscaledDelta = nullptr;
void (*CameraComponent_pSetTimeScale)(float value) = nullptr;

namespace {

// The floats a key of the type gives (0: a type without values).
int ValueCount(u32 keyType) {
  // Types not listed give 0, which matches no slot, so Init refuses such tracks.
  switch (keyType) {
    case kKeyLinF:
    case kKeyBezF:
      return 1;
    case kKeyLinV:
    case kKeyBezV:
    case kKeySplV:
    case kKeyLinV2:
    case kKeyBezV2:
    case kKeyCatV:
    case kKeyStpV:
      return 3;
    case kKeyLinQ:
    case kKeyTcbQ:
    case kKeyLinQ16:
    case kKeyLinQ8:
    case kKeyLinQ14:
      return 4;
    case kKeyLinQV:
      return 7;
    default:
      return 0;
  }
}

// The floats each slot takes.
constexpr int kSlotValues[CameraComponent::kNumSlots] = {3, 3, 4, 1, 1, 1, 1};
const char* const kSlotNames[CameraComponent::kNumSlots] = {"look-point", "eye",      "orientation", "near-clip",
                                                            "far-clip",   "field-of-view", "cut"};

// A wrap mode of 1 in either of the track's two mode fields.
bool Loops(const AnimTrack* t) { return (t->flags & 0x3) == 1 || ((t->flags >> 2) & 0x3) == 1; }

// The record as the rom instance's big-endian camera entry holds it.
void ReadCamera(const u8* e, Cam* cam) {
  // Takes a word index, not a byte offset: word 17, the field of view, lies at byte 68. The last
  // word read is 25, so the entry must hold at least 104 bytes.
  auto f = [e](u32 word) { return be_load<f32>(e + 4 * word); };
  cam->kind = be_load<u32>(e);
  cam->look = V_t{f(1), f(2), f(3)};
  cam->eye = V_t{f(4), f(5), f(6)};
  cam->orient = Q_t{f(7), f(8), f(9), f(10)};
  cam->roll = f(11);
  cam->distance = f(12);
  cam->rotY = f(13);
  cam->fromVertical = f(14);
  cam->nearZ = f(15);
  cam->farZ = f(16);
  cam->fovY = f(17);
  cam->aspect = f(18);
  for (u32 i = 0; i < 7; ++i) cam->spare[i] = be_load<u32>(e + 4 * (19 + i));
}

}  // namespace

CameraComponent::CameraComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  TimeCtrl_Init(&mTime, 0.0f, 0.0f);
}

CameraComponent::~CameraComponent() {
  if (mpCam) Cam_Delete(mpCam);
  mpCam = nullptr;
}

u32 CameraComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }

void CameraComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aCameraComponentStructDesc);
}

namespace {

// Converts the record's field of view into degrees of the vertical angle (an aspect not
// above 0 leaves it as it is).
void ConvertFov(Cam* cam, const Component* owner) {
  // With a field of view of 1.2 and an aspect of 1.5 the result is 0.8 * kRadToDeg. The input must
  // be an unconverted value, since a second pass would scale it again.
  if (cam->aspect > 0.0f) {
    cam->fovY = cam->fovY * CameraComponent::kRadToDeg / cam->aspect;
    return;
  }
  OSReport("CameraComponent - %s: aspect %g is not above 0, the field of view stays unconverted\n", owner->Where(),
           (double)cam->aspect);
}

// The first and last key times of a track; false for a track without keys.
bool KeyTimes(const AnimTrack* t, float* first, float* last) {
  // The count is unsigned, so n - 1 on an empty track would wrap round.
  const u32 n = AnimTrack_NumKeys(t);
  if (n == 0) return false;
  *first = AnimTrack_KeyTime(t, 0);
  *last = AnimTrack_KeyTime(t, n - 1);
  return true;
}

}  // namespace

void CameraComponent::Init() {
  ComponentContainer* c = mpContainer;
  if (!c) return;
  const u32 object = c->GetName();
  const RomInstance* ri = c->GetRomInstance();
  u32 bytes = 0;
  const u8* entry = ri ? static_cast<const u8*>(RomInstance_FindStreamEntry(ri, kRomEntryCamera, &bytes)) : nullptr;
  if (!entry) {
    OSReport("CameraComponent - %s has no camera entry, the camera stays off\n", Where());
    return;
  }
  if (bytes < kCameraEntryBytes) {
    OSReport("CameraComponent - %s: camera entry of %u bytes, %u needed, the camera stays off\n", Where(),
             bytes, kCameraEntryBytes);
    return;
  }
  mpCam = Cam_New(0.0f, 0.0f, 0.0f);
  if (!mpCam) return;
  // mRomCam stays exactly as read: its eye, look-point and orientation are the parent-space source
  // for channels without a track, and its spare words name further tracks. Only the copy in mpCam
  // is converted and moved.
  ReadCamera(entry, &mRomCam);
  Cam_Copy(mpCam, &mRomCam);
  ConvertFov(mpCam, this);
  const Q_t& q = mpCam->orient;
  // Four zeros mean that the entry has no orientation, and its own kind stands; one nonzero
  // component is enough to switch the kind.
  if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 0.0f) mpCam->kind = kCamOriented;

  for (u16& k : maCursors) k = 0;
  mpNoteTrack = nullptr;
  for (const AnimTrack*& t : maTracks) t = nullptr;

  // Every track taken counts towards the time range, those of channels that drive nothing too.
  const AnimTrack* timed[kMaxNamedTracks + kNumSlots] = {};
  // There is room for each named track plus one per slot, and the loop over the named slots below
  // adds at most five.
  int nTimed = 0;
  const AnimTrack* named[kMaxNamedTracks] = {};
  const int n = DB_GetAnimTrackAll(object, kMaxNamedTracks, named);
  // Puts a track into its slot only if its keys give exactly the floats the slot takes. A
  // seven-float key is refused for the orientation, which takes four. A later track for the same
  // slot replaces the earlier one, though both stay in the time range.
  auto take = [&](int slot, const AnimTrack* t) {
    if (ValueCount(t->keyType) != kSlotValues[slot]) {
      OSReport("CameraComponent - %s: %s track of key type %u gives %d values, not %d; it is not played\n",
               Where(), kSlotNames[slot], (unsigned)t->keyType, ValueCount(t->keyType), kSlotValues[slot]);
      return false;
    }
    maTracks[slot] = t;
    return true;
  };
  for (int i = 0; i < n; ++i) {
    const AnimTrack* t = named[i];
    if (!t) continue;
    bool taken = true;
    if (t->keyType == kKeyNote) {
      mpNoteTrack = t;
    } else {
      switch (t->unused3) {
        case kChannelEye:
          taken = take(kSlotEye, t);
          break;
        case kChannelOrient:
          taken = take(kSlotOrient, t);
          break;
        case kChannelAngles:
          taken = take(kSlotOrient, t);
          // Angle tracks share the orientation slot; this kind tells Update to read the four
          // floats as roll, distance and two angles, and overrides the oriented kind set above.
          if (taken) mpCam->kind = kKindAngles;
          break;
        default:
          break;
      }
    }
    if (taken) timed[nTimed++] = t;
  }
  // These channels are found by the track name in the entry's spare word of the same index, where
  // 0 means no track.
  for (int slot : {kSlotLook, kSlotNear, kSlotFar, kSlotFov, kSlotCut}) {
    const u32 crc = mRomCam.spare[slot];
    const AnimTrack* t = crc ? static_cast<const AnimTrack*>(DB_GetAnimTrack(crc)) : nullptr;
    if (!t) {
      if (crc) OSReport("CameraComponent - %s: no %s track %08x\n", Where(), kSlotNames[slot], crc);
      continue;
    }
    if (take(slot, t)) timed[nTimed++] = t;
  }

  // The range always includes time 0. Tracks with keys from 0.5 to 2 and from 1 to 4 give 0 to 4;
  // only a key before 0 moves the start.
  float start = 0.0f, end = 0.0f;
  bool loops = false;
  for (int i = 0; i < nTimed; ++i) {
    float first, last;
    if (KeyTimes(timed[i], &first, &last)) {
      if (first < start) start = first;
      if (last > end) end = last;
    }
    if (Loops(timed[i])) loops = true;
  }
  TimeCtrl_Init(&mTime, start, end);
  mTime.flags |= kTimeCtrlStopped;
  // One looping track makes the whole camera repeat: 0 stands for endless, 1 for a single pass.
  // The value is kept because PersistenceReset needs it again.
  mRepeat = loops ? 0 : 1;
  mTime.loops = mRepeat;

  // Gives the camera its world position before the first Update. No track has been evaluated yet,
  // so mpCam still holds the entry's local values here.
  TransformLocalToWorld();
  c->SetFlags(ComponentContainer::kMovable);
}

void CameraComponent::Message(int msg) {
  if (!mpCam || msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg))
    mActive = 1;
  else if ((u32)msg == Param(kAtOffMsg))
    mActive = 0;
}

void CameraComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpCam) return;
  // At a time scale of exactly 0 the camera runs on the unscaled step, so it keeps moving while
  // the game stands still.
  if (CameraComponent_pTimeScale && *CameraComponent_pTimeScale == 0.0f && CameraComponent_pUnscaledDelta)
    dt = *CameraComponent_pUnscaledDelta;

  // Must be read before the time control advances: the notes fired below are those between this
  // time and the new one.
  const float before = mTime.start + mTime.time;
  TimeCtrl_Update(&mTime, dt);
  const float now = mTime.start + mTime.time;

  Cam* cam = mpCam;
  // The widest key gives seven floats.
  auto eval = [&](int slot, float* out, int count) {
    // A slot without a track returns false and the caller leaves the camera's value alone. The
    // time is passed as a copy, so each slot starts from the same moment, with its own key cursor.
    const AnimTrack* t = maTracks[slot];
    if (!t) return false;
    float v[8] = {};
    float time = now;
    AnimTrack_Interp(t, &maCursors[slot], &time, v);
    for (int i = 0; i < count; ++i) out[i] = v[i];
    return true;
  };
  float v[4];
  if (eval(kSlotEye, v, 3)) cam->eye = V_t{v[0], v[1], v[2]};
  if (eval(kSlotOrient, v, 4)) {
    if (cam->kind == kKindAngles) {
      cam->roll = v[0];
      cam->distance = v[1];
      cam->rotY = v[2];
      cam->fromVertical = v[3];
    } else {
      cam->orient = Q_t{v[0], v[1], v[2], v[3]};
    }
  }
  if (eval(kSlotLook, v, 3)) cam->look = V_t{v[0], v[1], v[2]};
  if (eval(kSlotNear, v, 1)) cam->nearZ = v[0];
  if (eval(kSlotFar, v, 1)) cam->farZ = v[0];
  // The track holds the unconverted angle, so each new value needs the conversion that Init gave
  // the entry's.
  if (eval(kSlotFov, v, 1)) {
    cam->fovY = v[0];
    ConvertFov(cam, this);
  }
  if (eval(kSlotCut, v, 1)) mLive = v[0] != 0.0f ? 1 : 0;

  const int live = mActive && mLive ? 1 : 0;
  // Runs only on the step from not live to live, whether a message or the cut track caused it.
  if (live && !mWasLive) HaloMgr::SetTrailEnabled(0);
  mWasLive = live;

  // Backwards (a play to an earlier fraction) the interval fires nothing.
  if (mpNoteTrack)
    Notetrack_Interp(mpNoteTrack, now, before, mTime.length, nullptr, NotetrackCB, this,
                     (mTime.flags & kTimeCtrlBackwards) ? 1 : 0);

  // Must follow the evaluation, which leaves parent-space values in the camera, and precede
  // Cam_Mtx, which needs world values.
  TransformLocalToWorld();
  Mtx_t worldToCam, camToWorld;
  Cam_Mtx(cam, &worldToCam, &camToWorld);
  if (mpContainer) mpContainer->SetWorldMtx(&camToWorld);
  mRefresh = 0;
}

void CameraComponent::NotetrackCB(KeyNote* note, void* component) {
  auto* self = static_cast<CameraComponent*>(component);
  if (!note || !self) return;
  // The script call was queued by the note-track walk.
  const float scale = note->timeScale;
  // A scale of -1 is handed on as it is; 0 and other negative values leave the time scale
  // unchanged.
  if ((scale > 0.0f || scale == -1.0f) && CameraComponent_pSetTimeScale) CameraComponent_pSetTimeScale(scale);
  const u32 msg = note->messageCrc;
  if (msg && self->mpContainer) self->mpContainer->SendMsg((int)msg, 0);
}

// Moves eye, look-point and, for the oriented kind, the rotation from the parent's space into the
// world. Tracked channels start from the value just evaluated, the others from mRomCam; starting
// those from mpCam would apply the parent's matrix again on each frame. Without a parent the
// values already count as world values.
void CameraComponent::TransformLocalToWorld() {
  ComponentContainer* c = mpContainer;
  ComponentContainer* parent = c ? c->GetParent() : nullptr;
  if (!mpCam || !parent) return;
  const Mtx_t* p = parent->GetWorldMtx();
  Cam* cam = mpCam;
  const V_t eye = maTracks[kSlotEye] ? cam->eye : mRomCam.eye;
  Mtx_MulV(p, &eye, &cam->eye);
  const V_t look = maTracks[kSlotLook] ? cam->look : mRomCam.look;
  Mtx_MulV(p, &look, &cam->look);
  if (cam->kind == kCamOriented) {
    const Q_t local = maTracks[kSlotOrient] ? cam->orient : mRomCam.orient;
    Mtx_t rotation = *p;
    // Only the parent's turn may enter the quaternion, so its position is cleared in the copy.
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    Q_t parentRot;
    Q_Mtx(&parentRot, &rotation);
    Q_MulQ(&cam->orient, &local, &parentRot);
  }
}

// ---- Animation control --------------------------------------------------------------------------

void CameraComponent::AnimPlay(float loops) {
  if (mpCam) TimeCtrl_Cmd(&mTime, kTimeCtrlPlay, loops);
}

void CameraComponent::AnimPlayTo(float fraction) {
  if (mpCam) TimeCtrl_Cmd(&mTime, kTimeCtrlPlayTo, fraction);
}

void CameraComponent::AnimSet(float fraction) {
  if (mpCam) TimeCtrl_Cmd(&mTime, kTimeCtrlJump, fraction);
}

void CameraComponent::AnimStop() {
  if (mpCam) TimeCtrl_Cmd(&mTime, kTimeCtrlStop, 1.0f);
}

// Without a camera it reports done, so an animator waiting on a camera that failed to load still
// sends its finished message. Otherwise the result is the flag bit, to be tested only for nonzero.
int CameraComponent::AnimIsDone() const { return mpCam ? (int)(mTime.flags & kTimeCtrlFinished) : 1; }

// ---- Persistence --------------------------------------------------------------------------------

void* CameraComponent::PersistenceSave(void* p) {
  // The active flag takes the first word and the time control follows at byte 4; PersistenceLoad
  // relies on the same layout.
  u8* b = static_cast<u8*>(p);
  be_store<s32>(b, mActive);
  TimeCtrl_Save(&mTime, reinterpret_cast<TimeCtrlSave*>(b + 4));
  return b + kPersistBytes;
}

void* CameraComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  if (mpCam) {
    mActive = be_load<s32>(b) ? 1 : 0;
    TimeCtrl_Load(&mTime, reinterpret_cast<const TimeCtrlSave*>(b + 4));
    mRefresh = 1;
  }
  // Advances even without a camera, so that whatever reads the buffer next starts at the right
  // place.
  return b + kPersistBytes;
}

void CameraComponent::PersistenceReset() {
  if (!mpCam) return;
  // Reset takes the active state from the parameters and not from earlier messages; mLive is left
  // alone.
  mActive = Param(kAtActiveAtReset) ? 1 : 0;
  TimeCtrl_Cmd(&mTime, kTimeCtrlJump, 0.0f);
  // The jump plays once; a camera with a looping track keeps playing round.
  mTime.loops = mRepeat;
}

// ---- Factory ------------------------------------------------------------------------------------

CameraComponentFactory::CameraComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void CameraComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CameraComponent::kType, this);
  ArchetypeMgr::RegisterComponent(CameraComponent::kType, (int)CameraComponent::kParamBytes,
                                  aCameraComponentStructDesc, CameraComponent::kNumParams);
}

Component* CameraComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // When memory runs out this returns null and the constructor does not run.
  return new (std::nothrow) CameraComponent(name, container, params);
}
