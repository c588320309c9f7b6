// The disc batch thread: it issues the reads of the batches the request thread hands
// it, through two 1 MB buffers for batches of several requests, and calls a batch's
// done callback once all its reads have arrived.
#pragma once
#include "core/types.h"

struct _IOPRequestData;

typedef void (*XBoxBatchDoneCB)(void* arg, void* unused);

constexpr u32 kXBoxBufferSize = 1048576;

// Sets up the batch slots, the read blocks and the buffers and starts the thread.
void XBoxStreamMgr_Create(int slots);
// Gives a batch of n requests to the first free slot. Called by the request thread.
// False when no slot is free (the batch is not taken).
bool XBoxStreamMgr_AddBatch(unsigned n, _IOPRequestData* entries, XBoxBatchDoneCB done, void* arg);
