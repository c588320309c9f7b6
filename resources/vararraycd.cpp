#include "resources/vararraycd.h"

#include <cstdio>
#include <cstring>

#include "core/bigendian.h"
#include "core/cdvd.h"
#include "core/file.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {
constexpr u32 kHeaderSize = 32;

bool ReadAt(WiiFile* file, u32 offset, u8* dest, u32 length) {
  File_Seek(file, offset, 0);
  return File_Read(file, reinterpret_cast<char*>(dest), length) == length;
}
}  // namespace

VarArrayCd::VarArrayCd(const char* name)
    : mState(0),
      mpIndex(nullptr),
      mpArray(nullptr),
      mPosition(0),
      mName(),
      mpHandle(nullptr),
      mFileNumber(0),
      mpWiiFile(nullptr) {
  std::snprintf(mName, sizeof mName, "%.123s.wii", name ? name : "");
  mpHandle = CDVD_Open(mName, 0);
  if (!mpHandle) return;
  mpWiiFile = CDVD_GetFileP(mpHandle);
  const u32 length = CDVD_Length(mpHandle);

  alignas(32) u8 header[kHeaderSize];
  u32 lead = 0;
  if (length >= kHeaderSize && ReadAt(mpWiiFile, 0, header, kHeaderSize)) lead = be_load<u32>(header + 28);
  if (lead < kHeaderSize || lead > length) {
    OSReport("VarArrayCd: %s has no readable index\n", mName);
    return;
  }
  mpIndex = static_cast<u8*>(_Mem_AllocAlign(lead, 7));
  if (!mpIndex || !ReadAt(mpWiiFile, 0, mpIndex, lead) || !(mpArray = VarArray_NewROM(mpIndex, lead, 1))) {
    OSReport("VarArrayCd: the index of %s could not be read\n", mName);
    Mem_Free(mpIndex);
    mpIndex = nullptr;
    return;
  }
  mPosition = (u32)((mpArray->data - mpIndex) / 16);
  mState = 5;
}

VarArrayCd::~VarArrayCd() {
  if (mpArray)
    VarArray_Delete(mpArray);  // frees the index
  else
    Mem_Free(mpIndex);
  CDVD_Close(mpHandle);
}

int VarArrayCd::Update() { return 1; }

int VarArrayCd::Find(unsigned crc, unsigned* position, unsigned* size) {
  *size = 0;
  if (mState != 5) return 0;
  u32 bytes = 0;
  u8* record = static_cast<u8*>(VarArray_Find(mpArray, crc, &bytes));
  if (!record) return 0;
  *position = mFileNumber << 28 | (u32)((record - mpIndex) / 16);
  *size = (bytes + 127) & ~127u;
  return 1;
}

void VarArrayCd::Call(VarArrayCallFn fn, void* user) {
  if (mpArray) VarArray_Call(mpArray, fn, user);
}
