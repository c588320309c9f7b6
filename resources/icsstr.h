// Stream entries of collision shapes (stream type 6). Resolving builds the shape
// from the record through the physics layer; the entry holds one reference on it.
#pragma once
#include "resources/streamdataentry.h"

class hkShape;

class IcsStr : public StreamDataEntry {
 public:
  // The shared entry of the collision blob, or null when the record is found
  // nowhere. A blob of a data set builds its shape at once.
  static IcsStr* Create(unsigned crc, int cityData, unsigned priority);
  ~IcsStr() override;

  void Resolve(int reloaded) override;

  hkShape* GetShape() const { return mpShape; }
  const f32* GetVector() const { return mVector; }
  const f32* GetDiagonal() const { return mDiagonal; }

 private:
  IcsStr(unsigned crc, int cityData, unsigned priority);

  hkShape* mpShape;
  f32 mVector[3];
  f32 mDiagonal[3];  // m00, m11, m22 of the blob's matrix
};
