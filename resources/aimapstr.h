// Stream entries of AI map blocks (stream type 5). The entry never resolves here:
// the AI map cells relocate a block themselves once it has arrived and then mark it
// resolved.
#pragma once
#include "resources/streamdataentry.h"

class AiMapStr : public StreamDataEntry {
 public:
  // The registered entry with one more reference, else a new one (low priority). A
  // record found nowhere gives an entry with the missing flag, unregistered, which
  // its caller drops with Delete(0).
  static AiMapStr* Create(unsigned crc, int cityData);

  // Read back after a memory lock: the block is loaded again, to be resolved anew.
  void Resolve(int reloaded) override;
  // The memory is about to be taken: the block is neither loaded nor resolved until it
  // has been read back.
  void OnFlushData() override;

  // Set by the AI map cells when the block failed its checks and resolved as empty.
  u8 mEmpty = 0;

 protected:
  // Registered with the stream manager, which reads the record (a test may hand the AI
  // map cells an entry of its own making).
  AiMapStr(unsigned crc, int cityData);
};
