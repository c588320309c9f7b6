// Delayed free: a block handed over is freed on the delayed-free job's second run
// after the call, so whatever still refers to it during the rest of the frame (render
// callbacks queued earlier, for instance) can use it safely. The job runs first among
// the update jobs, so a block handed over in frame n is freed at the start of frame
// n + 2.
#pragma once
#include "core/job.h"

struct MemDelay;
extern MemDelay* spMemDelay;  // the job's record, from its first run on

// The job's first update: makes the record and moves on to MemDelay_Run.
void MemDelay_New(Job* job, void* userData);
// Hands a block over to be freed with Mem_Free two runs later.
void MemDelay_Free(void* block);
// Frees the blocks handed over before the previous run.
void MemDelay_Run(Job* job, void* userData);
// Frees every block still pending and the record.
void MemDelay_Clean(Job* job, void* userData);
