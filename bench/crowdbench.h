// The crowd benchmark's frame: the street grid town (bench/streetgrid.h) with the engine
// services the AI stands on, rows registered from their own files, and one way to time and
// report them. A row file defines its frames and registers itself:
//
//   static const bool kAdded = crowdbench::AddRow("name", &RunMyRow);
//
// The program runs the rows in link order; "bench_crowd [rounds] [name]" runs only the rows
// whose names contain the text.
#pragma once
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "bench/personworld.h"
#include "bench/streetgrid.h"
#include "core/types.h"

class AiNpc;
class ActionBase;

namespace crowdbench {

constexpr float kDt = 1.0f / 60.0f;

// One row: runs its rounds (best of them counts) and prints its figures; false on failure.
using RowFn = bool (*)(int rounds);
bool AddRow(const char* name, RowFn run);

// Processor time of this thread in milliseconds.
double NowMs();
// One frame of the agents as the game thinks for them (AiManager::Update, MapCellMgr::Update):
// its processor time, ms.
double AiFrameMs();
// One figure of a row: "what" and its ms per frame.
void Print(const char* what, double ms);
// A row's slowest frame beside its mean frame, each frame's time the median of its time in the
// rounds (rounds[r][f], the rounds playing the same frames), so that a frame the host delayed in
// one round does not count.
void PrintSlowest(const std::vector<std::vector<double>>& rounds);

// A row's rounds: `once` plays one (false: the row failed); the round of least time a frame is
// kept in *best (its ms), every round's frame times (its frameMs) go to *frames for PrintSlowest.
template <class Round>
bool PlayRounds(int rounds, bool (*once)(Round*), Round* best, std::vector<std::vector<double>>* frames) {
  best->ms = 1e30;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    if (!once(&round)) return false;
    frames->push_back(round.frameMs);
    if (round.ms < best->ms) *best = std::move(round);
  }
  return true;
}

// An agent of the pool (its id) on a person of the test disc's body standing at `at`, run by the
// benchmark (manual priority, owned by it); null when the pool or the persons run out.
AiNpc* NewAgent(int id, V_t at);
// Loads the evaluation the rows' agents think with, which proposes nothing; false when it fails.
bool LoadNoEvaluation();
// The actions, in order, as the agent's plan, run with its goals held, and the agent among the
// active ones; false (nothing done) when an action is missing (the action pool ran out).
bool RunPlan(AiNpc* agent, std::initializer_list<ActionBase*> actions);

// The town and its services for one round: persons, physics, AI manager, map cells, the
// light manager with the grid's light, a flat floor under the town and the camera standing
// at `eye` looking along -z. ok is false (with a console line) when anything is missing.
class Scene {
 public:
  explicit Scene(V_t eye);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Moves the camera (looking along -z).
  static void SetCamera(V_t eye);

  benchpersons::World mWorld;
  streetgrid::Town mTown;
  bool ok = false;
};

}  // namespace crowdbench
