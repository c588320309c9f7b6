/*
 * Stores name pointers without copying the text, so names must outlive the record; past kMax they
 * are dropped.
 */
#include "ai/aicallrecord.h"

namespace {
const char* gCalls[AiCallRecord::kMax];
int gCount = 0;
}  // namespace

void AiCallRecord::Note(const char* name) {
  if (gCount < kMax) gCalls[gCount++] = name;
}

std::vector<const char*> AiCallRecord::Calls() { return std::vector<const char*>(gCalls, gCalls + gCount); }

void AiCallRecord::Reset() { gCount = 0; }
