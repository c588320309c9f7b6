// Reads any bytes as a sound archive, both ways the sound library reads one: whole from
// memory (then loaded, every sound prepared and a little mixed), and as a disc archive
// (the header, then the information block it announces). The first 32 bytes are also
// read as a stream file's header for every sound of the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/ax.h"
#include "platform/os/os.h"
#include "platform/snd/snd.h"

namespace snd = nw4r::snd;
using namespace snd_format;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSSetReportQuiet(true);
  AXInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> file(data, data + size);
  // As a disc archive: the header announces the information block read next.
  if (size >= sizeof(SndArcHeader)) {
    const SndArcHeader& h = *reinterpret_cast<const SndArcHeader*>(file.data());
    if (CheckArchiveHeader(h, (u32)size, nullptr)) {
      std::vector<u8> info(file.begin(), file.begin() + h.infoSize);
      CheckArchive(info.data(), (u32)info.size(), (u32)size, nullptr);
    }
  }
  // As a memory archive.
  snd::MemorySoundArchive archive;
  if (!archive.Setup(file.data(), (u32)file.size())) {
    if (archive.GetSoundCount() != 0) std::abort();
    return 0;
  }
  for (u32 i = 0; i < archive.GetSoundCount(); ++i) {
    const SndArcSound* s = archive.GetSound(i);
    if (size >= sizeof(SndStreamHeader))
      CheckStream(*reinterpret_cast<const SndStreamHeader*>(file.data()), *s, (u32)size, nullptr);
    if (s->flags & kSoundStreamed) std::strlen(archive.GetStreamPath(*s));
  }
  snd::SoundArchivePlayer player;
  std::vector<u8> mem(player.GetRequiredMemSize(&archive)), heapMem(1 << 16);
  std::vector<u8> strm(player.GetRequiredStrmBufferSize(&archive));
  if (!player.Setup(&archive, mem.data(), (u32)mem.size(), strm.data(), (u32)strm.size())) std::abort();
  snd::SoundHeap heap;
  heap.Create(heapMem.data(), (u32)heapMem.size());
  player.LoadGroup(0, &heap, 0);
  snd::SoundHandle handles[8];
  for (u32 i = 0; i < archive.GetSoundCount() && i < 8; ++i) {
    const SndArcSound* s = archive.GetSound(i);
    if (s->flags & kSoundStreamed) continue;  // no disc here
    player.detail_PrepareSound(&handles[i], s->number, nullptr, nullptr, nullptr);
  }
  player.Update();
  s16 out[2 * 300];
  AXMix(out, 300);
  player.Shutdown();
  heap.Destroy();
  return 0;
}
