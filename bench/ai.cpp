// AI benchmark: 30 patrols thinking with the goal script of the test disc's class "aiclass_patrol"
// (data/scripts/ai_patrol.ds, as the build compiled it), each perceiving the others within 8 units
// (what the 600 perception entries of all agents hold: 30 agents seeing every other one would want
// 870), on the test level's walking map (from the level's source), standing on a flat floor,
// at 60 Hz on this one thread. Each patrols between its home and the far end set in its table, through
// the script vocabulary: its evaluation proposes the goal, the goal function builds the plan of one
// way, the plan asks for a route portal by portal and steers the agent's person along it, round the
// other patrols where they meet.
//
// The AI's frame is what the game runs for its agents: AiManager::Update (goals, plans,
// steering, avoidance), MapCellMgr::Update (the route requests' budget) and TriggerMgr::Update
// (the perception: others entering and leaving an agent's listener sphere). The physics step and
// the persons' update run too (the persons' own cost is bench/persons'), as the reference of the
// same frames. It prints the best round's time per frame of the AI's frame, how far the patrols
// walked, how many ways they finished, how often they steered round each other and how many
// perception entries (what each agent knows of the others) they held. Each frame is timed on the
// wall clock and in this thread's processor time over the same span: what the wall time has over
// the processor time is time the thread waited or was kept off its core (a host's stall). The
// processor clock (a call into the kernel, a microsecond or two) is read outside the wall clock's
// readings, and what a span takes up of its own two readings (an empty span's, measured first) is
// taken off its processor time.
//
// The goals, each on the processor time:
// - the AI's frame at most 2.3 x the persons' update of the same frames (an agent's thinking
//   against its person's stepping; their figures an agent are in the same ratio): before the
//   agents probed the ground under their persons it read 1.6, and the probes, made only where
//   the ground may have changed under a person, take at most 0.7 more;
// - the AI's slowest frame at most 4 x its mean frame, each frame's time the median of its time
//   in the rounds (the rounds play the same frames), so that a frame the host delayed in one round
//   does not count: no frame's thinking (a route asked for, a plan built) stalls the game.
//
// Usage: bench_ai [rounds (5)] [frames]   ("frames" lists every frame's wall and processor time)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "bench/personworld.h"
#include "core/qornheap.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "render/varnis.h"
#include "tests/ai/heldblock.h"
#include "tools/aimapwriter.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kFrames = 1200;
constexpr int kAgents = 30;  // the whole pool; their plans of 3 actions take 90 of the 120 action slots
constexpr double kGoalSlowestOverMean = 4.0;
constexpr double kGoalAiOverPersons = 2.3;
constexpr int kSlowestListed = 5;

// This thread's processor time, ms.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// What a span's processor time takes up of its own two readings: the processor time of a span
// with nothing in it, the median of many.
double ReadCostMs() {
  std::vector<double> empty(2001);
  for (double& e : empty) {
    const double c0 = ThreadCpuMs();
    e = ThreadCpuMs() - c0;
  }
  std::nth_element(empty.begin(), empty.begin() + (long)empty.size() / 2, empty.end());
  return empty[empty.size() / 2];
}

// The pages this thread has mapped in so far (minor faults: memory touched for the first time,
// whose mapping is processor time too).
long ThreadFaults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

struct Result {
  double aiMs = 0.0;                // AiManager::Update, MapCellMgr::Update and TriggerMgr::Update, per frame
  std::vector<double> frameMs;      // each frame's
  std::vector<double> frameCpuMs;   // and its processor time
  std::vector<double> frameFaults;  // and the pages mapped in it
  double aiCpuMs = 0.0;             // the AI frame's processor time, per frame
  double personsCpuMs = 0.0;        // the persons' update's
  double triggersMs = 0.0;          // of which TriggerMgr::Update
  double worstMs = 0.0;             // the slowest frame of them
  int worstFrame = -1;              // which it was (0: the first timed)
  double secondMs = 0.0;            // the slowest of the others
  double personsMs = 0.0;
  double physicsMs = 0.0;
  int agents = 0;
  float walked = 0.0f;      // by all patrols together
  int plansFinished = 0;    // ways walked, as the goal script counts them
  int avoiding = 0;         // agent frames steering round another
  int holding = 0;          // agent frames holding still
  double readCostUs = 0.0;  // what a span's processor time took up of its own two readings
  double entries = 0.0;     // perception entries held by all the agents, mean over the frames
  int mostEntries = 0;      // and the most of a frame
};

// The test level's walking map, every block held by the map cells.
struct LevelMap {
  std::vector<std::unique_ptr<u8[]>> records;
  std::vector<std::unique_ptr<HeldAiMapBlock>> blocks;
  bool Hold() {
    std::ifstream in(Z_LEVEL_SOURCE);
    std::string line, text;
    while (std::getline(in, line))
      if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
    aimap::Map map;
    std::string error;
    if (!aimap::Parse(text, &map, &error) || !aimap::Check(map, &error)) {
      std::printf("ai: the test level's AI map is refused: %s\n", error.c_str());
      return false;
    }
    MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (size_t i = 0; i < map.cells.size() && i < (size_t)MapCellMgr::kMaxBlocks; ++i) {
      const vaps::ByteVec bytes = aimap::BlockBytes(map, i);
      records.emplace_back(new u8[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), records.back().get());
      blocks.push_back(std::make_unique<HeldAiMapBlock>(Str_Crc32(map.cells[i].name.c_str()), records.back().get(),
                                                        (u32)bytes.size()));
      m->mpBlocks[i] = blocks.back().get();
    }
    m->mNumBlocks = (u8)blocks.size();
    m->mCurrent = -1;
    MapCellMgr::Update(0.0f);
    return true;
  }
  // Takes the blocks back from the map cells (before the manager goes, which would free them).
  void Release() {
    if (MapCellMgr* m = MapCellMgr::spMapCellMgr) {
      for (int i = 0; i < m->mNumBlocks; ++i) m->mpBlocks[i] = nullptr;
      m->mNumBlocks = 0;
      m->mCurrent = -1;
    }
  }
};

Result RunRound() {
  Result r;
  const double readCost = ReadCostMs();
  r.readCostUs = 1000.0 * readCost;
  benchpersons::World world;
  if (!world.ok) return r;
  AiManager::Create();
  MapCellMgr::Create();
  PersonSimMgr::Create();
  AiDesc_Register();
  const std::string classes = persontest::DiscFile("/data/scripts/ai_descs.ddf");
  const std::string goals = persontest::DiscFile("/data/scripts/ai_patrol.ds");
  DescMgr::AddXML(classes.data(), (int)classes.size(), 1);
  // The patrols perceive each other: the test disc's patrol class with a perception of 8 units
  // that keeps every person of the neutral group, and persons of that group.
  static const char kPerceiving[] =
      "<descriptors>\n"
      "<aiclass name=\"bench_patrol\"><worlddb range=\"8\"/>"
      "<neutral faction=\"neutral\" objects=\"person\"/><goals function=\"patrol_goals\"/></aiclass>\n"
      "<person name=\"bench_patroller\"><triggers group=\"neutral\"/><movementmode mode=\"normal\"/></person>\n"
      "</descriptors>\n";
  DescMgr::AddXML(kPerceiving, (int)sizeof kPerceiving - 1, 1);
  const auto* patrol = static_cast<const AiClassDesc*>(DescMgr::FindName("bench_patrol", (int)kAiClassDescType));
  LevelMap level;
  if (!patrol || goals.empty() || DScriptMgr::LoadScript(goals.data(), (int)goals.size(), "ai_patrol.ds") != 1 ||
      !level.Hold()) {
    std::printf("ai: the test disc's patrol class or its goal script is missing (%s)\n", Z_TEST_DISC);
    level.Release();
    PersonSimMgr::Destroy();
    MapCellMgr::Destroy();
    AiManager::Destroy();
    return r;
  }

  // The floor under the walking map: the corridor, west of the start, the start strip, the
  // floor east and the strips.
  const V_t centre = {10.0f, -0.5f, 17.5f};
  hkShape* box = new hkBoxShape(hkVector4{15.0f, 0.5f, 13.0f, 0.0f}, 0.0f);
  hkRigidBody* floor = HavokPhysics::CreateRigidBody(box, &centre, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                     hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  box->removeReference();
  HavokPhysics::GetWorld()->addEntity(floor);
  floor->removeReference();
  Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
  Varnis_CamToWorldMtx.m[12] = 11.0f;
  Varnis_CamToWorldMtx.m[13] = 2.0f;
  Varnis_CamToWorldMtx.m[14] = 13.0f;
  Varnis_CamEye = {11.0f, 2.0f, 13.0f};

  // The patrols' ways (home, far end), spread over the walking map: head-on pairs on the
  // floor west of the start (rows two apart), on the open floor east of it and in the corridor
  // south of it, which meet halfway and pass each other; and walkers across the ten strips
  // north of the west floor (nine portals each way), neighbours setting off from opposite ends.
  struct Way {
    V_t home, far;
  };
  std::vector<Way> ways;
  const auto pair = [&](float x0, float x1, float z) {
    ways.push_back({{x0, 0.0f, z}, {x1, 0.0f, z}});
    ways.push_back({{x1, 0.0f, z}, {x0, 0.0f, z}});
  };
  for (int row = 0; row < 5; ++row) pair(1.0f, 9.0f, 11.0f + 2.0f * (float)row);
  for (int row = 0; row < 3; ++row) pair(12.5f, 18.5f, 10.75f + 1.75f * (float)row);
  for (int row = 0; row < 2; ++row) pair(11.0f, 19.0f, 6.0f + 2.0f * (float)row);
  for (int column = 0; column < 10; ++column) {
    const V_t south = {0.5f + (float)column, 0.0f, 20.5f}, north = {0.5f + (float)column, 0.0f, 29.5f};
    ways.push_back(column % 2 ? Way{north, south} : Way{south, north});
  }
  std::vector<AiNpc*> agents;
  std::vector<V_t> last;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  for (int i = 0; i < kAgents && i < (int)ways.size(); ++i) {
    const V_t at = ways[i].home;
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("bench_patroller"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    PersonSim* body = PersonSimMgr::GetPersonSim(&at, 0.0f, params);
    AiNpc* agent = body ? AiSpatialMgr::AiAlloc(100 + i, 1) : nullptr;
    if (!agent) break;
    agent->mVars.mHome = at;
    agent->PersonUse(body, 0);
    agent->ConnectToAreaMap(&at);
    agent->SetPrio(AiNpc::kPrioNormal);
    if (VM::VMObject* table = agent->GetNomvexTable()) {
      VM::VarType far;
      VM::SetObject(&far, DScriptMgr::PosAngle2Table(&ways[i].far, 0.0f));
      VM::SetTableVar(table, Str_Crc32("patrolto"), &far);
    }
    agent->CreateClass(patrol);
    spatial->mapActive[spatial->mActiveCount++] = agent;
    agents.push_back(agent);
    last.push_back(at);
  }
  r.agents = (int)agents.size();
  for (int f = 0; f < 30; ++f) {  // settled (not timed)
    HavokPhysics::Update(kDt);
    PersonSimMgr::Update(kDt);
  }

  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  double ai = 0.0, physics = 0.0, persons = 0.0, triggers = 0.0, aiCpu = 0.0, personsCpu = 0.0;
  r.frameMs.reserve(kFrames);
  r.frameCpuMs.reserve(kFrames);
  r.frameFaults.reserve(kFrames);
  // A reading of the processor clock is a call into the kernel, a microsecond or two: each is
  // taken outside the wall clock's readings of the same span (whose own cost is a few dozen
  // nanoseconds), and what a span takes up of its own two readings (measured before the round
  // is set up, away from the frames) is taken off its processor time.
  const auto cpuSpan = [readCost](double from, double to) { return std::max(0.0, to - from - readCost); };
  for (int f = 0; f < kFrames; ++f) {
    const long faults = ThreadFaults();
    const double c0 = ThreadCpuMs();
    const auto t0 = Clock::now();
    AiManager::Update(kDt);
    const auto t1 = Clock::now();
    const double c1 = ThreadCpuMs();
    const auto t1b = Clock::now();
    HavokPhysics::Update(kDt);
    const auto t2 = Clock::now();
    const double c2 = ThreadCpuMs();
    const auto t2b = Clock::now();
    PersonSimMgr::Update(kDt);
    const auto t3 = Clock::now();
    const double c3 = ThreadCpuMs();
    const auto t3b = Clock::now();
    MapCellMgr::Update(kDt);
    const auto t4 = Clock::now();
    TriggerMgr::Update(kDt);
    const auto t5 = Clock::now();
    const double c5 = ThreadCpuMs();
    const double frame = ms(t0, t1) + ms(t3b, t5), frameCpu = cpuSpan(c0, c1) + cpuSpan(c3, c5);
    ai += frame;
    aiCpu += frameCpu;
    personsCpu += cpuSpan(c2, c3);
    triggers += ms(t4, t5);
    r.frameMs.push_back(frame);
    r.frameCpuMs.push_back(frameCpu);
    r.frameFaults.push_back((double)(ThreadFaults() - faults));
    if (frame > r.worstMs) {
      r.secondMs = r.worstMs;
      r.worstMs = frame;
      r.worstFrame = f;
    } else {
      r.secondMs = std::max(r.secondMs, frame);
    }
    physics += ms(t1b, t2);
    persons += ms(t2b, t3);
    int held = 0;
    for (size_t i = 0; i < agents.size(); ++i) {
      for (const AiWorldDbEntry* e = agents[i]->mWorldDb.mpFirst; e; e = e->mpNext) ++held;
      const V_t& p = agents[i]->mVars.mpPerson->mPos;
      r.walked += std::sqrt((p.x - last[i].x) * (p.x - last[i].x) + (p.z - last[i].z) * (p.z - last[i].z));
      last[i] = p;
      r.avoiding += (agents[i]->mVars.mFlags & kAiVarAvoiding) ? 1 : 0;
      r.holding += (agents[i]->mVars.mFlags & kAiVarHoldStill) ? 1 : 0;
    }
    r.entries += held;
    r.mostEntries = std::max(r.mostEntries, held);
  }
  // The goal script counts the ways finished.
  if (const VM::VarType* plans = VM::GetVar(Str_Crc32("patrol_plans")))
    r.plansFinished = plans->type == VM::TYPE_NUMBER ? (int)VM::GetNumber(plans) : 0;
  r.aiMs = ai / kFrames;
  r.aiCpuMs = aiCpu / kFrames;
  r.personsCpuMs = personsCpu / kFrames;
  r.triggersMs = triggers / kFrames;
  r.entries /= kFrames;
  r.physicsMs = physics / kFrames;
  r.personsMs = persons / kFrames;
  AiManager::Flush();
  level.Release();
  PersonSimMgr::Destroy();
  MapCellMgr::Destroy();
  AiManager::Destroy();
  return r;
}

// The frames' wall and processor times and the pages mapped in them (each the median of its
// rounds): the slowest by processor time, or every frame.
void PrintFrames(const std::vector<double>& wall, const std::vector<double>& cpu, const std::vector<double>& faults,
                 bool every) {
  std::vector<int> order(std::min(wall.size(), cpu.size()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
  if (!every) {
    const size_t n = std::min(order.size(), (size_t)kSlowestListed);
    std::partial_sort(order.begin(), order.begin() + (long)n, order.end(),
                      [&](int a, int b) { return cpu[a] > cpu[b]; });
    order.resize(n);
  }
  std::printf("  %s (ms, and pages mapped):\n  %8s %9s %9s %7s\n",
              every ? "every frame" : "the slowest frames by processor time", "frame", "wall", "cpu", "faults");
  for (int f : order)
    std::printf("  %8d %9.4f %9.4f %7.0f\n", f, wall[f], cpu[f], f < (int)faults.size() ? faults[f] : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool every = argc > 2 && std::string(argv[2]) == "frames";
  OSInit();
  Mem_InitMainHeaps();
  bench::PrintClockProbe("before");
  Result best;
  best.aiCpuMs = 1e30;
  std::vector<std::vector<double>> frames, cpuFrames, faultFrames;  // every round's
  for (int i = 0; i < rounds; ++i) {
    Result r = RunRound();
    if (r.agents == 0) continue;
    frames.push_back(std::move(r.frameMs));
    cpuFrames.push_back(std::move(r.frameCpuMs));
    faultFrames.push_back(std::move(r.frameFaults));
    if (r.aiCpuMs < best.aiCpuMs) best = std::move(r);
  }
  if (best.agents == 0) return 1;
  std::printf("ai: %d patrols on the test level's walking map, %d frames of 1/60 s, best of %d rounds, one core\n",
              best.agents, kFrames, rounds);
  std::printf(
      "  walked %.0f units in all, %d ways finished; steering round another in %.1f%% of agent frames, "
      "holding still in %.1f%%\n",
      best.walked, best.plansFinished, 100.0 * best.avoiding / ((double)best.agents * kFrames),
      100.0 * best.holding / ((double)best.agents * kFrames));
  std::printf(
      "  %-44s %8.3f ms per frame, %.1f us an agent, slowest frame %.3f ms (frame %d; the next slowest "
      "%.3f ms)\n",
      "AI frame (AiManager, MapCellMgr, TriggerMgr)", best.aiMs, 1000.0 * best.aiMs / best.agents, best.worstMs,
      best.worstFrame, best.secondMs);
  std::printf("  %-44s %8.3f ms per frame, %.1f us an agent\n", "the same in processor time", best.aiCpuMs,
              1000.0 * best.aiCpuMs / best.agents);
  std::printf("  %-44s %8.3f ms per frame\n", "of which the triggers' update (perception)", best.triggersMs);
  std::printf("  %-44s %8.2f us a span, taken off its processor time\n", "the processor clock's two readings",
              best.readCostUs);
  std::printf("  %-44s %8.0f held a frame on average, %d at most (%.1f an agent, of %d for all)\n",
              "perception entries", best.entries, best.mostEntries, best.entries / best.agents,
              AiWorldDbEntry::kPoolSize);
  std::printf("  %-44s %8.3f ms per frame\n", "persons' update (reference)", best.personsMs);
  std::printf("  %-44s %8.3f ms per frame, %.1f us a person\n", "the same in processor time", best.personsCpuMs,
              1000.0 * best.personsCpuMs / best.agents);
  std::printf("  %-44s %8.3f ms per frame\n", "physics step", best.physicsMs);
  std::printf("  AI frame against the persons' update: %.2f\n",
              best.personsMs > 0.0 ? best.aiMs / best.personsMs : 0.0);
  const std::vector<double> wall = bench::StepMedians(frames), cpu = bench::StepMedians(cpuFrames);
  const bench::Slowest s = bench::SlowestOverMean(wall), c = bench::SlowestOverMean(cpu);
  std::printf(
      "  each frame the median of its %zu rounds: wall time mean %.4f ms, slowest %.4f ms (frame %d, %.2f x); "
      "processor time mean %.4f ms, slowest %.4f ms (frame %d, %.2f x)\n",
      frames.size(), s.mean, s.slowest, s.at, s.Ratio(), c.mean, c.slowest, c.at, c.Ratio());
  PrintFrames(wall, cpu, bench::StepMedians(faultFrames), every);
  char how[112];
  std::snprintf(how, sizeof how, "processor time, the best of %zu rounds, %d frames", frames.size(), kFrames);
  bench::GoalAtMost("the AI's frame", kGoalAiOverPersons, "the persons' update", how,
                    bench::Ratio(best.aiCpuMs, best.personsCpuMs));
  std::snprintf(how, sizeof how, "processor time, each frame the median of its %zu rounds, %d frames", frames.size(),
                kFrames);
  bench::GoalAtMost("the AI's slowest frame", kGoalSlowestOverMean, "its mean frame", how, c.Ratio());
  bench::PrintClockProbe("after");
  return 0;
}
