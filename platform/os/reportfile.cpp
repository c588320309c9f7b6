/*
 * Keeps one name pointer per thread, not a copy, so the string must outlive the scope that sets
 * it.
 */
#include "platform/os/reportfile.h"

namespace {
thread_local const char* tName = nullptr;
}  // namespace

ReportFileScope::ReportFileScope(const char* name) : mPrevious(tName) {
  if (name && *name) tName = name;
}

ReportFileScope::~ReportFileScope() { tName = mPrevious; }

const char* ReportFile_Name() { return tName ? tName : "(unnamed data)"; }

bool ReportFile_HasName() { return tName != nullptr; }
