#include "core/job.h"

#include <initializer_list>

#include "core/jobmgr.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"

JobMgr* JobLib_pUpdateMgr = nullptr;
JobMgr* JobLib_pRenderMgr = nullptr;
JobMgr* JobLib_pActiveMgr = nullptr;

namespace {

// Both managers come into existence on first use; the update manager is the
// active one until the first execution.
bool EnsureManagers() {
  if (!JobLib_pUpdateMgr) JobLib_pUpdateMgr = JobMgr_New();
  if (!JobLib_pRenderMgr) JobLib_pRenderMgr = JobMgr_New();
  if (!JobLib_pUpdateMgr || !JobLib_pRenderMgr) {
    OSReport("JobLib - no memory for the job managers\n");
    return false;
  }
  if (!JobLib_pActiveMgr) JobLib_pActiveMgr = JobLib_pUpdateMgr;
  return true;
}

// Executes the job and its children; returns the ticks spent. A job that deletes
// itself is not touched again, so its ticks are only returned.
u32 Execute(Job* job, float dt) {
  JobMgr* mgr = JobLib_pActiveMgr;
  mgr->current = job;
  job->frameTime = dt;
  job->sleepTimer -= dt;
  if (job->sleepTimer <= 0.0f) {
    job->sleepTimer = 0.0f;
    job->flags = (job->flags | kJobTimerExpired) & ~kJobSleeping;
  } else {
    job->flags &= ~kJobTimerExpired;
  }
  const OSTick start = OSGetTick();
  if (job->update && !(job->flags & kJobSleeping)) job->update(job, job->userData);
  u32 ticks = OSGetTick() - start;
  if (!mgr->current) return ticks;  // deleted itself, its children with it
  mgr->current = nullptr;
  if (!(job->flags & kJobSkipChildren)) {
    for (Node_t* n = job->children.head; n->next;) {
      Node_t* next = n->next;
      ticks += Execute(Job_FromNode(n), dt);
      n = next;
    }
  }
  job->ticks = ticks;
  return ticks;
}

void ExecuteList(JobMgr* mgr, float dt) {
  JobLib_pActiveMgr = mgr;
  for (Node_t* n = mgr->jobs.head; n->next;) {
    Node_t* next = n->next;
    Execute(Job_FromNode(n), dt);
    n = next;
  }
}

}  // namespace

Job* Job__New(JobFunc update, int userDataSize) {
  if (userDataSize < 0) userDataSize = 0;
  Job* job = static_cast<Job*>(_Mem_AllocAlign(sizeof(Job) + (u32)userDataSize, 6));
  if (!job) return nullptr;
  if (!EnsureManagers()) {
    Mem_Free(job);
    return nullptr;
  }
  job->node.next = nullptr;
  job->node.prev = nullptr;
  job->update = update;
  job->clean = nullptr;
  job->parent = nullptr;
  job->userData = userDataSize > 0 ? static_cast<void*>(job + 1) : nullptr;
  job->priority = kJobDefaultPriority;
  job->frameTime = 0.0f;
  job->sleepTimer = 0.0f;
  job->flags = 0;
  List_Init(&job->children);
  job->ticks = 0;
  JobMgr_Add(JobLib_pActiveMgr, job);
  return job;
}

void Job_Delete(Job* job) {
  if (!job) return;
  for (JobMgr* mgr : {JobLib_pUpdateMgr, JobLib_pRenderMgr})
    if (mgr && mgr->current == job) mgr->current = nullptr;
  Node_Remove(&job->node);
  job->parent = nullptr;
  if (job->clean) job->clean(job, job->userData);
  while (!List_IsEmpty(&job->children)) Job_Delete(Job_FromNode(job->children.head));
  Mem_Free(job);
}

void JobLib_ExecuteUpdateJobs(float dt) {
  if (EnsureManagers()) ExecuteList(JobLib_pUpdateMgr, dt);
}

void JobLib_ExecuteRenderJobs(float dt) {
  if (EnsureManagers()) ExecuteList(JobLib_pRenderMgr, dt);
}

void JobLib_ExecuteJob(Job* job, float dt) {
  if (EnsureManagers()) Execute(job, dt);
}

void JobLib_Flush() {
  // The globals are cleared first: no deletion below may reach a freed manager.
  JobMgr* update = JobLib_pUpdateMgr;
  JobMgr* render = JobLib_pRenderMgr;
  JobLib_pUpdateMgr = nullptr;
  JobLib_pRenderMgr = nullptr;
  JobLib_pActiveMgr = nullptr;
  JobMgr_Delete(update);
  JobMgr_Delete(render);
}
