// The components of an in-game cut-scene: the scene ("cutscene") with its settings, which
// finds the scene's cameras and asks the cut-scene player to play it, and up to 20 actors
// ("actor") in the same object, each binding one performer (player 1, player 2 or an agent
// found by name) to the scene: it streams in the performer's start and end placements, puts
// the performer into cut-scene mode at the start placement, plays its listed user animations
// one after the other with their voice lines, and puts the performer back at the end
// placement when the scene stops.
//
// The cut-scene player, the player manager, the agents, the persons and the animation cache
// live above this library: the game hands their calls over (CutsceneComponent_pSceneCalls,
// ActorComponent_pPerformerCalls); without them a scene does not start and an actor has no
// performer.
//
// Saved form of the scene (4 bytes, big-endian): the finished word. Actors keep nothing.
//
// Main thread only.
#pragma once
#include "components/presentation/cameracomponent.h"
#include "core/bigendian.h"
#include "objects/component.h"

class ActorComponent;
class CutsceneComponent;
class PersonSim;
struct RomInstance;
struct SkelAnim;
class RomInstanceStr;

// What a scene asks of the cut-scene player and the player manager.
struct CutsceneSceneCalls {
  void (*start)(CutsceneComponent* scene);
  void (*stop)(int force, CutsceneComponent* scene);
  void (*setHeroDontRender)(int on);
};
extern const CutsceneSceneCalls* CutsceneComponent_pSceneCalls;

// What an actor asks of its performer and of the animation cache.
struct ActorPerformerCalls {
  // Player `index` (0 or 1) into and out of cut-scene mode at the place and yaw (placed only
  // when `place` is set); enter returns the player's person, or null.
  PersonSim* (*enterPlayer)(const V_t* pos, float yaw, int place, int index);
  void (*exitPlayer)(const V_t* pos, float yaw, int place, int index);
  // The same for the agent of that name; null (nothing done) when no agent has it.
  PersonSim* (*enterAgent)(u32 name, const V_t* pos, float yaw, int place);
  void (*exitAgent)(u32 name, const V_t* pos, float yaw, int place);
  // The person is still in use and alive.
  int (*isLive)(PersonSim* person);
  // The phase of the person's user animation (202: its trailing idle), or -1 while it plays
  // none.
  int (*userAnimPhase)(PersonSim* person);
  // The person's don't-draw flag.
  int (*isDontRender)(PersonSim* person);
  // The note bits fired this frame on the person's main animation.
  int (*notes)(PersonSim* person);
  void (*playVO)(PersonSim* person, u32 line);
  void (*stopVO)(PersonSim* person);
  void (*setDontRender)(PersonSim* person, int on);
  // A user animation once, with the follow-up animation and the option; forced, no blend.
  int (*playUserAnim)(PersonSim* person, u32 anim, u32 followUp, int option);
  void (*cancelUserAnim)(PersonSim* person);
  u32 (*idleAnim)(PersonSim* person);
  // The animation cache: a reference on the animation, the callback now or on arrival; and
  // its release.
  int (*getAnim)(u32 anim, void (*cb)(void* data, SkelAnim* anim), void* data);
  void (*releaseAnim)(u32 anim, void (*cb)(void* data, SkelAnim* anim), void* data);
};
extern const ActorPerformerCalls* ActorComponent_pPerformerCalls;

class CutsceneComponent : public Component {
 public:
  static constexpr int kType = 0x0AFED0AD;  // "cutscene"
  static constexpr u32 kParamBytes = 108;
  static constexpr int kNumParams = 27;
  static constexpr int kPersistBytes = 4;
  static constexpr int kMaxCameras = 20;
  // Parameter words.
  enum : u32 {
    kAtStartAtReset = 0,
    kAtStartMsg = 4,
    kAtStopMsg = 8,
    kAtFinishedMsg = 12,
    kAtCameraStartMsg = 16,
    kAtCameraObjects = 20,  // list of object names whose cameras belong to the scene
    kAtDescendants = 24,    // the cameras of every descendant object belong to it
    kAtPriority = 28,
    kAtPausable = 32,
    kAtAlwaysSkippable = 36,
    kAtSkippableWhenFinished = 40,
    kAtEndWithCameras = 44,
    kAtBlendIn = 48,
    kAtBlendInTime = 52,
    kAtBlendBack = 56,
    kAtBlendBackTime = 60,
    kAtCameraCollision = 64,
    kAtLetterbox = 68,
    kAtLetterboxSlide = 72,
    kAtOverlayDrawn = 76,
    kAtStored = 80,
    kAtCarBraking = 84,
    kAtWeaponsDisabled = 88,
    kAtPlayerControl = 92,
    kAtHideHero = 96,
    kAtFadeIn = 100,
    kAtFadeAtEnd = 104,
  };

  explicit CutsceneComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return kPersistBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The hero is drawn again, the finished message goes to the own object (not its
  // children) and the scene counts as finished.
  void SendFinishedMessage();
  int IsSkippable() const;
  // Up to max camera components of the scene into out, their number: the own object's,
  // then (parameter set) the descendants' depth first, then those of the named objects.
  int GetCameras(CameraComponent** out, int max) const;
  static void GetChildCameras(const ComponentContainer* container, CameraComponent** out, int max, int* count);
  static void AddCamera(CameraComponent** out, int max, int* count, CameraComponent* camera);

  u32 Word(u32 at) const { return be_load<u32>(mParams + at); }
  f32 Float(u32 at) const { return be_load<f32>(mParams + at); }
  void SetWord(u32 at, u32 value) { be_store<u32>(mParams + at, value); }
  void SetFloat(u32 at, f32 value) { be_store<f32>(mParams + at, value); }

  u8 mParams[kParamBytes];
  s32 mHold = 0;      // actors waiting for an animation: the scene does not go on meanwhile
  s32 mFinished = 0;  // played to its end at least once
};

class ActorComponent : public Component {
 public:
  static constexpr int kType = 0x447556F9;  // "actor"
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 10;
  enum State : s16 { kStateIdle = 1, kStateGettingReady = 2, kStateReady = 3, kStatePlaying = 4, kStateStopping = 5 };
  // Performer keys of the two players.
  static constexpr u32 kPlayer1 = 0x857ECC87, kPlayer1Alt = 0x98197A65, kPlayer2 = 0x1C779D3D;
  // Note bits of the performer's animation: the next voice line; hide or show.
  static constexpr int kNoteVoice = 0x2000, kNoteHide = 0x8000;
  // The phase of a user animation that has ended into its trailing idle.
  static constexpr int kTrailingIdle = 202;
  // Parameter words.
  enum : u32 {
    kAtPerformer = 0,
    kAtStartPlacement = 4,
    kAtEndPlacement = 8,
    kAtOption = 12,
    kAtOptionOnMsg = 16,
    kAtOptionOffMsg = 20,
    kAtAnims = 24,  // list of animation names
    kAtVoices = 28,  // list of voice lines
    kAtStored = 32,
    kAtHidden = 36,
  };

  explicit ActorComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
  // Releases a held animation.
  ~ActorComponent() override;
  ActorComponent(const ActorComponent&) = delete;
  ActorComponent& operator=(const ActorComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  // Asks for the first animation and the placements (an actor with no animation is ready
  // at once).
  void GetReady();
  // The performer into cut-scene mode at the start placement; playing.
  void Start();
  // The performer out of cut-scene mode at the end placement (a running animation is
  // cancelled first, the rest follows at the next update); idle again.
  void Stop();
  int IsDone() const;
  // Keeps the placements whose streams have arrived.
  void CheckRomInstanceStreaming();
  // The named placements are resolved.
  int PlacementsReady() const;
  void LoadAnim(int index);
  void PlayAnim(int index);
  static void AnimLoadedCB(void* actor, SkelAnim* anim);

  u32 Word(u32 at) const { return be_load<u32>(mParams + at); }
  void SetWord(u32 at, u32 value) { be_store<u32>(mParams + at, value); }
  // The animation (voice line) list: its items and number.
  const be_u32* Anims(int* count) const;
  const be_u32* Voices(int* count) const;

  u8 mParams[kParamBytes];
  PersonSim* mpPerson = nullptr;
  const RomInstance* mpStartPlacement = nullptr;
  const RomInstance* mpEndPlacement = nullptr;
  RomInstanceStr* mpStartStream = nullptr;
  RomInstanceStr* mpEndStream = nullptr;
  CutsceneComponent* mpScene = nullptr;
  s16 mState = kStateIdle;
  u8 mWaiting = 0;
  u8 mOption = 0;
  u8 mHidden = 0;
  u8 mHiddenBefore = 0;
  s32 mAnimIndex = 0;
  s32 mLoadedCount = 0;
  s32 mVoiceIndex = 0;
  u8 mRequested = 0;  // the animation at the index is asked of the cache and not yet played

 private:
  void Clear();
  // Not waiting any more: the scene's hold count goes down again.
  void StopWaiting();
  void ReleaseHeldAnim();
  // The performer's place and yaw from a placement; false without one.
  static bool Placement(const RomInstance* ri, V_t* pos, float* yaw);
};

class CutsceneComponentFactory : public ComponentFactory {
 public:
  CutsceneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

class ActorComponentFactory : public ComponentFactory {
 public:
  ActorComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
