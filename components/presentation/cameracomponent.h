// An authored camera placed in the level ("camera"): the camera record of its rom instance,
// moved by the animation tracks the level data stores under the object's name and played by
// a time controller. It fires the notes of its note track (script calls, messages to its
// own object, changes of the global time scale), keeps its object's world matrix on the
// camera and is switched on and off by messages. In-game cut-scenes take the first of their
// cameras that is active and live as the view; the camera animator plays it.
//
// Tracks: up to four under the object's name, told apart by their channel (the track
// header's fourth byte): 1 the eye, 2 the orientation quaternion, 4 roll, distance and the
// two angles (the record then orients by them); a note track (key type 10) whatever its
// channel. The record's seven last words name further tracks: the look point, the near and
// far clip distances, the field of view and the cut track, whose non-zero value makes the
// camera live.
//
// Saved form (16 bytes, big-endian): the active word, then the time controller.
//
// A camera whose rom instance carries no camera entry has no record: it is never active or
// live, and its operations do nothing.
//
// Main thread only.
#pragma once
#include "anim/timectrl.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "render/camera.h"

struct AnimTrack;
struct KeyNote;

class CameraComponent : public Component {
 public:
  static constexpr int kType = 0x3B1CEE05;  // "camera"
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kAtActiveAtReset = 0, kAtOnMsg = 4, kAtOffMsg = 8;
  static constexpr int kPersistBytes = 16;
  static constexpr int kMaxNamedTracks = 4;  // tracks taken under the object's name
  // Track slots (the record's seven last words).
  enum Slot { kSlotLook, kSlotEye, kSlotOrient, kSlotNear, kSlotFar, kSlotFov, kSlotCut, kNumSlots };
  // Channels of the tracks under the object's name.
  static constexpr u8 kChannelEye = 1, kChannelOrient = 2, kChannelAngles = 4;
  static constexpr u32 kKindAngles = 4;  // the record oriented by roll, distance and the angles
  static constexpr f32 kRadToDeg = 57.2958f;
  static constexpr u32 kCameraEntryBytes = 104;  // the rom instance's camera entry

  // params: a block of kParamBytes to copy, or null for zeros.
  explicit CameraComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
  // Deletes the camera record.
  ~CameraComponent() override;
  CameraComponent(const CameraComponent&) = delete;
  CameraComponent& operator=(const CameraComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int PersistenceSize() override { return kPersistBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Time controller commands: play to the end `loops` times (0 endlessly), play to a
  // fraction of the length, jump to a fraction, stop.
  void AnimPlay(float loops);
  void AnimPlayTo(float fraction);
  void AnimSet(float fraction);
  void AnimStop();
  // Non-zero once the animation has finished (and always without a record).
  int AnimIsDone() const;
  // The note callback (data: the camera component).
  static void NotetrackCB(KeyNote* note, void* component);
  // With a parent object: the eye, the look point and (oriented record) the orientation of
  // the record taken from the parent's space into the world.
  void TransformLocalToWorld();

  // The camera can be a cut-scene's view: it has a record and is active and live.
  int IsView() const { return mpCam && mActive && mLive; }
  u32 Param(u32 at) const;

  u8 mParams[kParamBytes];
  s32 mActive = 0;
  Cam* mpCam = nullptr;  // owned
  u16 maCursors[kNumSlots] = {};
  const AnimTrack* mpNoteTrack = nullptr;
  TimeCtrl mTime = {};
  s32 mRefresh = 0;   // set by a load, cleared by the next update
  s32 mLive = 1;      // the cut track's value is non-zero (1 without a cut track)
  s32 mWasLive = 0;   // active and live at the previous update
  s32 mRepeat = 1;    // the repeat count the tracks ask for: 0 when one loops
  const AnimTrack* maTracks[kNumSlots] = {};
  Cam mRomCam = {};   // the rom instance's camera entry, as read
};

class CameraComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  CameraComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 20; }
};

extern ComponentStructDescEntry aCameraComponentStructDesc[CameraComponent::kNumParams];

// The global time scale, handed over by the game flow (null until then: frame times are
// taken as they come and notes leave the time scale alone): the multiplier, the frame's
// unscaled time and the setter of the multiplier.
extern float* CameraComponent_pTimeScale;
extern float* CameraComponent_pUnscaledDelta;
extern void (*CameraComponent_pSetTimeScale)(float value);
