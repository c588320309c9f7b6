/*
 * Sorts each new job by priority into the manager's list or the executing job's children.
 */
#include "core/jobmgr.h"

#include "core/qornheap.h"

JobMgr* JobMgr_New() {
  JobMgr* mgr = static_cast<JobMgr*>(_Mem_Alloc(sizeof(JobMgr)));
  if (!mgr) return nullptr;
  mgr->current = nullptr;
  List_Init(&mgr->jobs);
  return mgr;
}

void JobMgr_Delete(JobMgr* mgr) {
  if (!mgr) return;
  while (!List_IsEmpty(&mgr->jobs)) Job_Delete(Job_FromNode(mgr->jobs.head));
  Mem_Free(mgr);
}

void JobMgr_Add(JobMgr* mgr, Job* job) {
  Job* parent = mgr->current;
  List_t* list = parent ? &parent->children : &mgr->jobs;
  job->parent = parent;
  // With 1000, 2000 and 3000 listed, a new 2000 stops at the old 2000 and goes in front of it;
  // otherwise the end node, whose next is null, stops the walk.
  Node_t* n = list->head;
  while (n->next && Job_FromNode(n)->priority < job->priority) n = n->next;
  Node_InsertBefore(n, &job->node);
}

List_t* JobMgr_Jobs(JobMgr* mgr) { return &mgr->jobs; }

Job* JobMgr_Current(const JobMgr* mgr) { return mgr->current; }

void JobMgr_SetCurrent(JobMgr* mgr, Job* job) { mgr->current = job; }
