#include "resources/duplic_file.h"

#include <cstdio>

#include "core/cdvd.h"

CDuplDataFile::CDuplDataFile(const char* name)
    : mState(0), mCurrentCell(0), mpHandle(nullptr), mFileNumber(0), mName(), mpWiiFile(nullptr) {
  std::snprintf(mName, sizeof mName, "%.123s.wii", name ? name : "");
  mpHandle = CDVD_Open(mName, 0);
  if (!mpHandle) return;
  mpWiiFile = CDVD_GetFileP(mpHandle);
  mState = 3;
}

CDuplDataFile::~CDuplDataFile() { CDVD_Close(mpHandle); }

int CDuplDataFile::Update() { return mState == 3 ? 1 : 0; }

int CDuplDataFile::OnCellChange(unsigned, unsigned) {
  mCurrentCell = 0;
  return 0;
}

void CDuplDataFile::OnPreloadCellHash(unsigned, u32*, unsigned) {}

int CDuplDataFile::IsReady() const { return 0; }

int CDuplDataFile::FindData(u32, unsigned, unsigned*, unsigned* size) {
  *size = 0;
  return 0;
}
