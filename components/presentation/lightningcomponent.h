// Electric arcs ("lightning"): a set of bolts that the component fires one after another
// at a rate, each in a random or fixed orientation around its container.
//
// A bolt (Lightning) is one ribbon without branches: a chain of points along its local z
// axis, pushed sideways by a sum of three sines and a random walk when it is fired. It
// grows point by point (its first and newest points stay transparent, so the ribbon fades
// out at both tips), flickers by jittering its points, and after a delay fades out point
// pair by point pair. It is drawn additively as one textured triangle strip.
//
// The component starts and stops on its messages, sends its strike message once a bolt has
// grown all its points, and keeps its on state in the saved game. A component whose
// segment count lies outside 1 to 254, or that asks for more than 127 bolts, is refused at
// Init with a console line and has no bolts.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

// The parameter block (stored, big-endian).
struct LightningComponentParams {
  be_u32 onAtReset;    // 0
  be_u32 startMsg;     // 4
  be_u32 stopMsg;      // 8
  be_u32 strikeMsg;    // 12: sent once when a bolt has grown all its points
  be_u32 texture;      // 16: name CRC
  be_f32 maxWidth;     // 20: largest point half-width
  be_f32 minWidth;     // 24: smallest point half-width
  be_f32 growthRate;   // 28: points a second
  be_f32 fadeRate;     // 32: fade ticks a second
  be_f32 jitterX;      // 36: jitter speeds
  be_f32 jitterY;      // 40
  be_f32 jitterWidth;  // 44
  be_f32 freq[3];      // 48: sine frequencies
  be_f32 phase[3];     // 60: sine phases
  be_f32 amplitude;    // 72
  be_f32 unused76;
  be_f32 unused80;
  be_f32 followX;  // 84: share of the previous point's offset carried on
  be_f32 followY;  // 88
  be_f32 unused92;
  be_f32 unused96;
  be_f32 limitX;      // 100: largest change from one point to the next
  be_f32 limitY;      // 104
  be_f32 fadeDelay;   // 108: seconds; 0 or less: the bolts never fade
  be_f32 fadeTime;    // 112: seconds for a channel from 255 to 0 in gradual fading
  be_f32 length;      // 116: bolt length, also the cull radius
  be_s32 segments;    // 120: points = segments + 1
  u8 colour[4];       // 124: red, green, blue, alpha in memory order
  be_s32 numBolts;    // 128
  be_f32 fireRate;    // 132: bolts a second
  be_f32 startOffset; // 136: from the container's origin
  be_u32 orientation; // 140: bits 1 and 2 the orientation mode; bit 4 not read
  be_u32 frame;       // 144: bit 2 mirrors the frame of mode 2; bit 1 not read
  be_u32 flags;       // 148: kLightning* bits
};
static_assert(sizeof(LightningComponentParams) == 152);
static_assert(offsetof(LightningComponentParams, freq) == 48 && offsetof(LightningComponentParams, amplitude) == 72);
static_assert(offsetof(LightningComponentParams, followX) == 84 && offsetof(LightningComponentParams, limitX) == 100);
static_assert(offsetof(LightningComponentParams, segments) == 120 && offsetof(LightningComponentParams, colour) == 124);
static_assert(offsetof(LightningComponentParams, orientation) == 140 && offsetof(LightningComponentParams, flags) == 148);

// Bits of the flag word (offset 148).
constexpr u32 kLightningJitter = 1, kLightningJitterEnd = 2, kLightningGradualFade = 8, kLightningWorldSpace = 16,
              kLightningRandomOffset = 32, kLightningCycle = 64;
// Bit of the frame word (offset 144).
constexpr u32 kLightningMirror = 2;

// One point of a bolt in its own frame.
struct LightningPoint {
  f32 halfWidth, x, y, z;
};

class Lightning {
 public:
  // Allocates and clears the arrays (16-byte aligned); the int is not used.
  Lightning(const LightningComponentParams* params, int);
  ~Lightning();
  Lightning(const Lightning&) = delete;
  Lightning& operator=(const Lightning&) = delete;

  // Whether the arrays could be made (a bolt without them is never fired).
  bool IsUsable() const { return mpVertices && mpTexCoords && mpColours && mpPoints; }
  // Shapes the bolt anew at the placement and makes it visible, with no points yet.
  void Fire(const Mtx_t* m);
  // Growth, fading and jitter (only while visible).
  void Update(float dt);
  // Draws the ribbon through the GL layer (only while visible).
  void Render();
  void Jitter(float dt);
  // Writes the vertex pair of point i and gives it the next texture coordinates.
  void CreateSegment(unsigned int point);
  static void AttachLightning(Lightning*, unsigned char) {}

  // The vertex pair of point i (entries 2(i + 1) and 2(i + 1) + 1).
  V_t* Pair(int i) { return mpVertices + 2 * (i + 1); }
  u8* PairColours(int i) { return mpColours + 8 * (i + 1); }
  f32* PairTexCoords(int i) { return mpTexCoords + 4 * (i + 1); }
  int Segments() const;

  const LightningComponentParams* mpParams;
  u16 mFadeStep;  // colour units a second
  u8 mPointCount = 0;
  u8 mTexCounter = 0;
  u8 mFadeIndex = 0;
  u8 mVisible = 0;
  u8 mFading = 0;
  u32 mEntries = 0;              // entries of each per-vertex array
  V_t* mpVertices = nullptr;     // mEntries positions
  f32* mpTexCoords = nullptr;    // mEntries (u, v)
  u8* mpColours = nullptr;       // mEntries (red, green, blue, alpha)
  f32 mFadeDelay = 0.0f;         // seconds left before fading starts
  f32 mGrowthAcc = 0.0f;         // points owed
  f32 mFadeAcc = 0.0f;           // fade ticks owed
  LightningPoint* mpPoints = nullptr;  // segments + 1
  Mtx_t mMtx;

 private:
  void WritePair(int i);
  void SetPairColour(int i, const u8* rgba);
};

class LightningComponent : public Component {
 public:
  static constexpr int kType = (int)0x8149A690;  // "lightning"
  static constexpr u32 kParamBytes = 152;
  static constexpr int kNumParams = 46;
  static constexpr u32 kBin = 11;
  // State bits.
  static constexpr u8 kStateLive = 1, kStateSeriesDone = 2, kStateStruck = 4;
  static constexpr int kMaxBolts = 127, kMaxSegments = 254;

  // params: a block of kParamBytes to copy, or null for zeros.
  LightningComponent(int name, ComponentContainer* container, const void* params);
  // Deletes every bolt and the bolt array.
  ~LightningComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  int Render(int mode) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  static void RenderCallBack(LightningComponent* c);
  // Switching on and off; each does nothing when already in that state.
  void SwitchOn();
  void SwitchOff();
  // Every visible bolt, under the container's matrix when the bolts live in its frame.
  void RenderBolts();
  // The placement of the next bolt by the orientation mode (before the container's matrix).
  void Placement(Mtx_t* m);

  const LightningComponentParams& P() const { return *reinterpret_cast<const LightningComponentParams*>(mParams); }

  u8 mParams[kParamBytes];
  u8 mState = 0;
  s8 mNextBolt = 0;
  s8 mOn = 0;
  f32 mFireAcc = 0.0f;
  Lightning** mpBolts = nullptr;
  int mNumBolts = 0;  // bolts made at Init
};

class LightningComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  LightningComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern LightningComponentFactory gLightningComponentFactory;
extern ComponentStructDescEntry aLightningComponentStructDesc[LightningComponent::kNumParams];
