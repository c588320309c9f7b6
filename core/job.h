// Cooperative jobs: records with an update function that the run loop calls once a
// frame, in priority order, with the frame time.
//
// A job changes state by storing another function into its update field; it may
// own child jobs, which run right after it, and a job created while another job is
// running becomes that job's child. There are two job lists: the update list and
// the render list.
#pragma once
#include <cstddef>

#include "core/node.h"
#include "core/types.h"

struct Job;
struct JobMgr;

typedef void (*JobFunc)(Job* job, void* userData);

constexpr u32 kJobSleeping = 0x10000;      // skipped until the sleep timer runs out
constexpr u32 kJobTimerExpired = 0x20000;  // the sleep timer has run out
constexpr u32 kJobSkipChildren = 0x40000;  // the children are not executed
constexpr int kJobDefaultPriority = 2000;  // smaller values run first

struct Job {
  Node_t node;     // place in the manager's list or in the parent's child list
  JobFunc update;  // null: the job does nothing
  JobFunc clean;   // called when the job is deleted; may be null
  Job* parent;     // null for a top-level job
  void* userData;  // the bytes behind the record when a size was given, else null
  int priority;
  f32 frameTime;   // time step of the last execution, seconds
  f32 sleepTimer;  // seconds
  u32 flags;
  List_t children;
  u32 ticks;  // ticks spent in the last execution, children included
};
static_assert(offsetof(Job, node) == 0, "a job is its own list node");

inline Job* Job_FromNode(Node_t* n) { return reinterpret_cast<Job*>(n); }

// A new job with userDataSize bytes of user data behind the record (64-byte aligned,
// from the current heap), added to the active manager: to the running job's
// children while a job executes, else to the manager's list. Null when it cannot be
// allocated.
Job* Job__New(JobFunc update, int userDataSize);
// Unlinks the job, calls its clean function, deletes its children and frees it.
void Job_Delete(Job* job);

extern JobMgr* JobLib_pUpdateMgr;
extern JobMgr* JobLib_pRenderMgr;
extern JobMgr* JobLib_pActiveMgr;  // the manager whose list executes (or ran last)

// Execute every job of the update or the render list, in list order.
void JobLib_ExecuteUpdateJobs(float dt);
void JobLib_ExecuteRenderJobs(float dt);
// Executes one job and then its children.
void JobLib_ExecuteJob(Job* job, float dt);
// Deletes both managers with all their jobs.
void JobLib_Flush();
