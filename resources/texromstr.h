// Stream entries of level textures (stream type 3). A texture is known to GL under
// its name CRC exactly while its entry is ready and not suspended (nor flushed by a
// memory lock).
#pragma once
#include "resources/streamdataentry.h"

struct TexRom;

class TexRomStr : public StreamDataEntry {
 public:
  // The shared entry of the texture, or null when the record is found nowhere. A
  // texture of a data set is ready at once (the data set registered it with GL).
  static TexRomStr* Create(unsigned crc, int cityData, unsigned priority);
  ~TexRomStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;
  void OnFlushData() override;

  ::TexRom* TexRom() const { return static_cast<::TexRom*>(mpData); }

 private:
  TexRomStr(unsigned crc, int cityData, unsigned priority);
  bool mUploaded = false;  // known to GL under mCrc through this entry
};
