/*
 * Holds both call tables by value, all null until set; the getters return references to them, so a
 * reference kept across a later set sees the new entries.
 */
#include "resources/streamreaders.h"

namespace {
StreamReaderRenderCalls gRender = {};
StreamReaderPhysicsCalls gPhysics = {};
}  // namespace

void StreamReaders_SetRenderCalls(const StreamReaderRenderCalls* calls) {
  gRender = calls ? *calls : StreamReaderRenderCalls{};
}
const StreamReaderRenderCalls& StreamReaders_RenderCalls() { return gRender; }

void StreamReaders_SetPhysicsCalls(const StreamReaderPhysicsCalls* calls) {
  gPhysics = calls ? *calls : StreamReaderPhysicsCalls{};
}
const StreamReaderPhysicsCalls& StreamReaders_PhysicsCalls() { return gPhysics; }
