// Stream entries of rom instances (stream type 0). A resolved instance requests its
// child instances, holding one reference on each (none when a child holds it already:
// a loop); it counts as ready once it and all its descendants are resolved. Rom instance
// entries never run callbacks.
#pragma once
#include "core/types.h"
#include "resources/rominstance.h"
#include "resources/streamdataentry.h"

class RomInstanceStr : public StreamDataEntry {
 public:
  // The shared entry of the instance, or null when the record is found nowhere. An
  // instance of a data set resolves at once.
  static RomInstanceStr* Create(unsigned crc, int cityData, unsigned priority);
  ~RomInstanceStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;

  // The record, or null while the entry is not ready.
  ::RomInstance* RomInstance() const { return Is(kReady) ? static_cast<::RomInstance*>(mpData) : nullptr; }
  // The instance and all its descendants are resolved. A child found nowhere, or one
  // that leads back to an ancestor, keeps its ancestors from ever being ready.
  int isReady() const;

 private:
  RomInstanceStr(unsigned crc, int cityData, unsigned priority);
  void TakeChildren();
  void ReleaseChildren();
  bool mChildrenTaken = false;  // holds one reference on each child
};

// 1 for a null or unresolved entry, else the sum over its children.
int RomInstanceStr_CountPending(const RomInstanceStr* e);
