// The components of an in-game cut-scene: the scene with its settings and its actors (so far
// the calls and fields the cut-scene player uses; they answer with what was set on them). The
// scene's cameras are camera components.
#pragma once
#include "components/presentation/cameracomponent.h"
#include "core/qorncrc32.h"
#include "objects/component.h"

class ActorComponent : public Component {
 public:
  static constexpr int kType = 0x447556F9;  // "actor"
  static constexpr int kStateReady = 3;

  int GetType() override { return kType; }
  // Asks for the first animation and the start and end instances.
  void GetReady() { ++mGetReadyCalls; }
  void CheckRomInstanceStreaming() { ++mStreamingChecks; }
  void Start() { ++mStarts; }
  void Stop() { ++mStops; }

  int mState = 0;  // kStateReady once it can start
  int mHasStartInstance = 0;
  int mStartInstanceReady = 0;
  int mHasEndInstance = 0;
  int mEndInstanceReady = 0;
  int mGetReadyCalls = 0;
  int mStreamingChecks = 0;
  int mStarts = 0;
  int mStops = 0;
};

class CutsceneComponent : public Component {
 public:
  static constexpr int kType = (int)CrcExact("cutscene");
  static constexpr int kMaxCameras = 20;
  static constexpr int kMaxListed = 32;  // cameras the scene may list

  int GetType() override { return kType; }
  // Up to max of the scene's cameras into out; their number.
  int GetCameras(CameraComponent** out, int max) const;
  int IsSkippable() const { return mSkippable; }
  // The scene has ended by itself: its finished message to its own object.
  void SendFinishedMessage();

  // Settings
  int mPriority = 0;
  int mFadeIn = 0;
  int mFadeAtEnd = 0;
  int mBlendIn = 0;
  float mBlendInTime = 0.0f;
  int mBlendBack = 0;
  float mBlendBackTime = 0.0f;
  int mLetterbox = 0;
  int mLetterboxSlide = 0;
  int mOverlayDrawn = 0;
  int mPausable = 0;
  int mEndWhenCamerasDone = 0;
  int mCameraCollision = 0;
  int mCameraStartMsg = 0;
  int mPlayerControl = 0;
  int mWeaponsDisabled = 0;
  int mCarBraking = 0;
  int mSkippable = 0;
  int mFinishedMsg = 0;
  // State
  int mWait = 0;
  int mFinished = 0;
  int mFinishedMessages = 0;
  CameraComponent* mapCameras[kMaxListed] = {};
  int mNumCameras = 0;
};
