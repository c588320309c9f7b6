// Stream entries of skeletal animations (stream type 7). The record is a SkelAnim
// whose track references are byte offsets from the record's start (-1: none); the
// entry turns them into addresses once the record has arrived and then runs its
// resolve callbacks, on which the skeletal-animation cache waits.
#pragma once
#include "core/types.h"
#include "resources/streamdataentry.h"

struct SkelAnim;

class SkelAnimStr : public StreamDataEntry {
 public:
  // The shared entry of the animation: a registered one with one more reference (or
  // resumed), else a new one whose read starts; null when the record is found nowhere.
  static SkelAnimStr* Create(unsigned crc, int cityData, unsigned priority);

  // Checks the record, then points its tracks into it; a record whose references
  // leave it is refused with a console line and never resolves.
  void Resolve(int reloaded) override;

  // The record once the entry is ready, else null.
  ::SkelAnim* SkelAnim() const;

 private:
  SkelAnimStr(unsigned crc, int cityData, unsigned priority);
};
