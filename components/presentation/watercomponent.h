// A rectangle of water in its container's horizontal plane: a grid of heights following the
// two-dimensional wave equation at 50 steps a second, stirred by random drops, drawn in a
// flat translucent colour pass (bin 11) and a reflection pass (bin 12) that maps an
// environment texture by each vertex's reflected view direction, more opaque at grazing
// angles. Edges without their flag have a ghost line beyond them, simulated but not drawn,
// so the drawn border moves with the waves; a flagged edge is drawn and stays flat.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class TexRomStr;

class WaterComponent : public Component {
 public:
  static constexpr int kType = (int)0xFB3314DA;
  static constexpr u32 kParamBytes = 84;
  static constexpr u32 kColourBin = 11, kReflectionBin = 12;
  static constexpr f32 kStep = 0.02f;  // seconds a simulation step
  static constexpr u32 kMaxVertices = 65536;  // 16-bit indices
  // Parameter block offsets.
  enum : u32 {
    kOnAtReset = 0,
    kWidth = 12,
    kDepth = 16,
    kCellSize = 20,
    kSpeed = 24,
    kDamping = 28,
    kPinMinX = 32,
    kPinMaxX = 36,
    kPinMaxZ = 40,
    kPinMinZ = 44,
    kDropInterval = 48,
    kDropStrength = 52,
    kUnusedRate = 56,
    kTexture = 60,
    kColour = 68,  // four floats
  };

  WaterComponent(int name, ComponentContainer* container, const void* params);
  ~WaterComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Builds the grid; a cell size not above 0, fewer than two drawn lines either way or
  // more than 65,536 vertices get a console line and nothing is built (or drawn).
  void Init() override;
  // Runs the fixed steps due, then the normals and (with a texture) the reflection map.
  void Update(float dt) override;
  // Mode 0 draws both passes at once (1); else queues them when the water is in view,
  // returning the view test.
  int Render(int mode) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // One simulation step (drops included); false when the speed is past the stability limit
  // for the cell size and the time is dropped.
  bool Step();
  void CalcSurfaceNormals();
  // eye: in the container's space.
  void CalcReflectionMap(const V_t* eye);
  void RenderColor();
  void RenderReflection();
  static void RenderColorCB(void* water);
  static void RenderReflectionCB(void* water);

  bool Built() const { return mpIndices != nullptr; }
  u32 Vertex(u32 column, u32 row) const { return row * mColumns + column; }
  u32 Word(u32 at) const;
  f32 Float(u32 at) const;
  // The reflection texture is streamed in.
  bool ReflectionReady() const;

  u32 mOn = 0;
  f32 mAccumulator = 0.0f;
  f32 mRateReciprocal = 0.0f;  // kept, not read
  f32 mDropTimer = 0.0f;
  u32 mColumns = 0, mRows = 0;  // ghost lines included
  f32 mColumnStep = 0.0f, mRowStep = 0.0f;
  bool mGhost[4] = {};  // min x, max x, min z, max z
  TexRomStr* mpReflection = nullptr;
  f32* mpHeights = nullptr;      // current
  f32* mpPrevHeights = nullptr;  // previous, then the next
  V_t* mpNormals = nullptr;
  V_t* mpPositions = nullptr;
  u8 (*mpColours)[4] = nullptr;
  f32 (*mpTexCoords)[2] = nullptr;
  u32 mNumIndices = 0;
  u16* mpIndices = nullptr;
  V_t mDrawPos = {0, 0, 0};
  u8 mParams[kParamBytes];

 private:
  void Free();
};

class WaterComponentFactory : public ComponentFactory {
 public:
  WaterComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
