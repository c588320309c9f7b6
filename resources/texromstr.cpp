#include "resources/texromstr.h"

#include "platform/os/os.h"
#include "resources/streamreaders.h"
#include "resources/texrom.h"

TexRomStr::TexRomStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamTexture, cityData, priority) {}

TexRomStr* TexRomStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamTexture, cityData)) return static_cast<TexRomStr*>(found);
  TexRomStr* e = static_cast<TexRomStr*>(Keep(new TexRomStr(crc, cityData, priority)));
  if (e && e->Is(kFromDataset)) e->SetFlags(kLoaded | kResolved | kReady);
  return e;
}

TexRomStr::~TexRomStr() {
  // Once only: a memory lock may have taken the texture from GL already.
  OnSuspend();
}

void TexRomStr::Resolve(int reloaded) {
  if (reloaded) {
    if (!Is(kSuspended) && Is(kReady)) OnResume();  // upload again
    return;
  }
  if (!mpData) return;
  if (const char* why = TexRom_Check(TexRom(), mSize)) {
    // Treated as missing: who waits for it stops waiting.
    OSReport("TexRomStr: texture %08x is bad (%s), not used\n", mCrc, why);
    SetFlags(kMissing);
    return;
  }
  OnResume();
  SetFlags(kResolved | kReady);
  OnObjectReadyToUse();
}

// A data set's texture stays registered for as long as the data set is loaded.
void TexRomStr::OnSuspend() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (!mUploaded) return;
  mUploaded = false;
  if (r.removeTex) r.removeTex(TexRom(), mCrc);
}

void TexRomStr::OnResume() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (Is(kFromDataset) || !r.addTexRom) return;
  r.addTexRom(TexRom(), mCrc);
  mUploaded = true;
}

void TexRomStr::OnFlushData() {
  if (!Is(kSuspended) && Is(kReady)) OnSuspend();
}
