// Agents standing where they mean to go on, watched over a session by SessionWatch, which
// hands it each active agent every frame:
// - a walker (walking the sidewalks, crossing at an intersection, or walking away from
//   something) standing within 0.5 of one place for more than 20 s, a cycle of the town's
//   light: no walker waits longer at a crossing;
// - an agent standing within 0.5 of one place for more than 12 s in a movement (a move to a
//   point or a jump to one, alone or with a face or a spin alongside): a move that makes no
//   way ends, and the plan goes on, well before.
// A plan's position-setting actions, and the frames between a plan's tries, carry on what
// the agent meant before (a move failing and made again at once still stands).
// Nothing is allocated in a frame that notes nothing new (the game's heaps are slow to fill).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/actionbase.h"
#include "ai/actionsmove.h"
#include "core/qornmath.h"

class StandWatch {
 public:
  static constexpr float kWalkerTime = 20.0f;
  static constexpr float kMoveTime = 12.0f;
  static constexpr float kReach = 0.5f;

  // One agent in this frame, standing at `at`, its current action `current` (none between
  // tries); `walks`: the action walks the sidewalks. `who()` names the agent, `action()` its
  // action (asked only for a finding).
  template <class Who, class Action>
  void Observe(int frame, float dt, const void* agent, const V_t& at, ActionBase* current, bool walks, Who who,
               Action action) {
    Stand* s = Find(agent);
    if (!s) {
      mStands.push_back(Stand{});
      mStands.back().agent = agent;
      s = &mStands.back();
      s->anchor = at;
    }
    s->seen = frame;
    if (current && !SetsPosition(current)) {
      s->moves = Moves(current);
      s->walks = walks;
    }
    if (!(s->moves || s->walks) || Corvanth::Math::Length(Corvanth::Math::Sub(at, s->anchor)) > kReach) {
      s->anchor = at;
      s->moveTime = s->walkTime = 0.0f;
      return;
    }
    s->moveTime = s->moves ? s->moveTime + dt : 0.0f;
    s->walkTime = s->walks ? s->walkTime + dt : 0.0f;
    Measure(&mMostMove, s->moveTime, frame);
    Measure(&mMostWalk, s->walkTime, frame);
    if (s->moveTime > kMoveTime) Note(&s->move, frame, s->moveTime, at, who, action);
    if (s->walkTime > kWalkerTime) Note(&s->walk, frame, s->walkTime, at, who, action);
  }

  // The frame's agents all seen: those gone from play are forgotten (their findings kept).
  void Turn(int frame) {
    for (size_t i = 0; i < mStands.size();) {
      Stand& s = mStands[i];
      if (s.seen == frame) {
        ++i;
        continue;
      }
      Keep(s.move, kMoveLine);
      Keep(s.walk, kWalkLine);
      s = mStands.back();
      mStands.pop_back();
    }
  }

  std::string Figures() const {
    char line[160];
    std::snprintf(line, sizeof line, "longest agent standing in a movement (s) %.2f (frame %d); longest walker standing (s) %.2f (frame %d)",
                  mMostMove.value, mMostMove.frame, mMostWalk.value, mMostWalk.frame);
    return line;
  }

  // A line for each finding ("" when none).
  std::string Report() const {
    std::string out = mKept;
    for (const Stand& s : mStands) {
      out += Line(s.move, kMoveLine);
      out += Line(s.walk, kWalkLine);
    }
    return out;
  }

 private:
  static constexpr const char* kMoveLine = "an agent standing for more than 12 s in a movement";
  static constexpr const char* kWalkLine = "a walker standing for more than 20 s";

  struct Finding {
    std::string who, action;
    int first = -1, last = -1, worstFrame = -1;
    float worst = 0.0f;
    V_t at{};
  };
  struct Stand {
    const void* agent = nullptr;
    V_t anchor{};
    float moveTime = 0.0f, walkTime = 0.0f;
    bool moves = false, walks = false;
    int seen = -1;
    Finding move, walk;
  };
  struct Most {
    float value = 0.0f;
    int frame = -1;
  };

  Stand* Find(const void* agent) {
    for (Stand& s : mStands)
      if (s.agent == agent) return &s;
    return nullptr;
  }
  static void Measure(Most* m, float value, int frame) {
    if (value > m->value) *m = {value, frame};
  }
  template <class Who, class Action>
  static void Note(Finding* f, int frame, float value, const V_t& at, Who who, Action action) {
    if (f->first < 0) {
      f->first = frame;
      f->who = who();
    }
    f->last = frame;
    if (value > f->worst) {
      f->worst = value;
      f->worstFrame = frame;
      f->at = at;
      f->action = action();
    }
  }
  static std::string Line(const Finding& f, const char* what) {
    if (f.first < 0) return "";
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s: from frame %d to %d; worst %.2f s at frame %d, at %.2f %.2f %.2f; its action %s\n",
                  what, f.who.c_str(), f.first, f.last, f.worst, f.worstFrame, f.at.x, f.at.y, f.at.z, f.action.c_str());
    return line;
  }
  void Keep(const Finding& f, const char* what) { mKept += Line(f, what); }

  // A position-setting action: the first half of a move.
  static bool SetsPosition(ActionBase* a) {
    return dynamic_cast<MovSetPos*>(a) || dynamic_cast<MovSetPosBackOff*>(a) || dynamic_cast<MovSetPosClosest*>(a) ||
           dynamic_cast<MovSetPosInteract*>(a) || dynamic_cast<ActionSetPosHome*>(a);
  }
  // A movement: a move to a point (over the walking map or straight), a jump to one, or a move
  // with a face or a spin alongside.
  static bool Moves(ActionBase* a) {
    return dynamic_cast<MovMoveTo*>(a) || dynamic_cast<ActionDirectMoveTo*>(a) || dynamic_cast<MovJumpTo*>(a) ||
           dynamic_cast<MacroMoveToFace*>(a);
  }

  std::vector<Stand> mStands;
  std::string mKept;  // the findings of agents gone from play
  Most mMostMove, mMostWalk;
};
