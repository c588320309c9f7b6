// What the view must never do, watched over every frame a session test plays while the mission
// or the title world runs (sessionwatch.h runs it):
// - the eye the picture is drawn from step farther between two frames than 180 a second
//   carries it (3 at 60 frames a second, never less than 3), other than in a frame the game cut
//   the view on purpose and counted the cut: new player cameras (a mission's start or restart),
//   a switch of the player's camera, a cut the camera in use made (the fixed camera's for a
//   player turned round in a moment or put elsewhere, the rail camera's placing at its targets
//   as it takes the view over or is reset), a cut-scene's camera taking the view, another of its
//   cameras taking it, the player's camera taking it back (PlayerMgr::ViewCuts,
//   CutSceneInGameMgr::Cuts);
// - two such cuts (steps of the eye past that bound) within 0.5 s of each other: the view
//   flickers.
// A frame the watch was not shown (the game flow between the title world, the loading and the
// mission) breaks the run of frames: the step into the next frame shown is not measured.
// Nothing is allocated in a frame that notes nothing new.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/types.h"
#include "game/cutsceneingame.h"
#include "player/basecamera.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "render/varnis.h"

class CameraWatch {
 public:
  static constexpr float kEyeSpeed = 180.0f;  // a second, between two frames
  static constexpr float kLeastStep = 3.0f;
  static constexpr float kCutsApart = 0.5f;  // seconds

  // One frame of dt seconds, after it ran; `frame` names it in the findings.
  void Observe(int frame, float dt) {
    const V_t eye = Varnis_CamEye;
    const u32 cuts = PlayerMgr::ViewCuts() + CutSceneInGameMgr::Cuts();
    if (mLastFrame >= 0 && frame == mLastFrame + 1) {
      mSinceCut += dt;
      const float step = std::sqrt((eye.x - mEye.x) * (eye.x - mEye.x) + (eye.y - mEye.y) * (eye.y - mEye.y) +
                                   (eye.z - mEye.z) * (eye.z - mEye.z));
      if (step <= std::max(kLeastStep, kEyeSpeed * dt)) {
        if (step > mLongestStep.value) mLongestStep = {step, frame};
      } else if (cuts == mCuts) {
        Note(&mUncounted, frame, step, eye);
      } else {
        ++mCutsSeen;
        if (mSinceCut < kCutsApart) {
          Note(&mTooClose, frame, kCutsApart - mSinceCut, eye);
          if (mTooClose.count == 1) mTooClose.since = mLastCut;
        }
        if (mLastCut >= 0 && mSinceCut < mClosest.value) mClosest = {mSinceCut, frame};
        mSinceCut = 0.0f;
        mLastCut = frame;
      }
    } else {
      mSinceCut = kCutsApart;  // a new run of frames: nothing cut just before it
      mLastCut = -1;
    }
    mEye = eye;
    mCuts = cuts;
    mLastFrame = frame;
  }

  // The longest step of the eye within the bound, the cuts seen and the least time between two.
  std::string Figures() const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "longest step of the eye %.2f (frame %d); cuts of the view %d, the closest two %.2f s apart (frame %d)",
                  mLongestStep.value, mLongestStep.frame, mCutsSeen, mClosest.value < 1e8f ? mClosest.value : -1.0f,
                  mClosest.frame);
    return line;
  }

  // A line for each kind of finding ("" when none).
  std::string Report() const {
    std::string out;
    char line[400];
    if (mUncounted.count) {
      std::snprintf(line, sizeof line,
                    "the eye jumped farther than 180 a second carries it, the game counting no cut: %d frames from "
                    "frame %d to %d; worst %.2f at frame %d, to %.2f %.2f %.2f (%s)\n",
                    mUncounted.count, mUncounted.first, mUncounted.last, mUncounted.worst, mUncounted.worstFrame,
                    mUncounted.at.x, mUncounted.at.y, mUncounted.at.z, mUncounted.camera);
      out += line;
    }
    if (mTooClose.count) {
      std::snprintf(line, sizeof line,
                    "two cuts of the view within 0.5 s: %d cuts from frame %d to %d, the first after the cut at frame "
                    "%d; the closest %.2f s after the one before it, at frame %d, to %.2f %.2f %.2f (%s)\n",
                    mTooClose.count, mTooClose.first, mTooClose.last, mTooClose.since, kCutsApart - mTooClose.worst,
                    mTooClose.worstFrame, mTooClose.at.x, mTooClose.at.y, mTooClose.at.z, mTooClose.camera);
      out += line;
    }
    return out;
  }

 private:
  struct Most {
    float value = 0.0f;
    int frame = -1;
  };
  struct Finding {
    int count = 0, first = -1, last = -1, worstFrame = -1, since = -1;
    float worst = -1.0f;
    V_t at{};
    const char* camera = "";
  };

  // Which camera the picture was drawn from.
  static const char* DrawnBy() {
    if (CutSceneInGameMgr::mpMgr && CutSceneInGameMgr::mpMgr->mpCamera) return "a cut-scene's camera";
    const BaseCamera* cam = PlayerMgr::GetBaseCamera();
    if (!cam) return "no player camera";
    if (cam == static_cast<const BaseCamera*>(PlayerMgr::GetFixedCamera())) return "the fixed camera";
    if (cam == static_cast<const BaseCamera*>(PlayerMgr::GetRailCamera())) return "the rail camera";
    return "a player camera";
  }

  static void Note(Finding* f, int frame, float value, const V_t& eye) {
    if (!f->count++) f->first = frame;
    f->last = frame;
    if (value > f->worst) {
      f->worst = value;
      f->worstFrame = frame;
      f->at = eye;
      f->camera = DrawnBy();
    }
  }

  int mLastFrame = -1, mLastCut = -1, mCutsSeen = 0;
  V_t mEye{};
  u32 mCuts = 0;
  float mSinceCut = kCutsApart;
  Most mLongestStep;
  Most mClosest{1e9f, -1};
  Finding mUncounted, mTooClose;
};
