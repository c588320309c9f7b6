// The calls into the parts of the AI that stand in for what is not built yet, in the
// order they came, so that their callers can be checked. At most kMax are kept.
#pragma once
#include <vector>

namespace AiCallRecord {
constexpr int kMax = 64;
void Note(const char* name);
std::vector<const char*> Calls();
void Reset();
}  // namespace AiCallRecord
