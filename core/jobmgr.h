// A list of jobs kept sorted by ascending priority (newest first among equals),
// and the job whose update is executing.
#pragma once
#include "core/job.h"
#include "core/node.h"

struct JobMgr {
  Job* current;  // null between jobs
  List_t jobs;
};

// A new empty manager from the current heap; null when it cannot be allocated.
JobMgr* JobMgr_New();
// Deletes every job of the list and frees the manager.
void JobMgr_Delete(JobMgr* mgr);
// Inserts the job before the first job of equal or greater priority, in the
// manager's list, or in the current job's child list while a job executes.
void JobMgr_Add(JobMgr* mgr, Job* job);
List_t* JobMgr_Jobs(JobMgr* mgr);
Job* JobMgr_Current(const JobMgr* mgr);
void JobMgr_SetCurrent(JobMgr* mgr, Job* job);
