// The streamed-texture element of the overlay: a picture streamed in for it. It requests
// its texture (the element's name) from the stream manager when it is made, updates (so its
// effects start) and draws only once the texture is resident, cannot die while it is still
// loading, and gives the texture back when it is deleted, telling the overlay. A texture that
// no stream file holds gets a console line; the element then waits for nothing and draws
// nothing.
//
// Main thread only; the stream manager's threads load the textures, only their ready state
// is read here.
#pragma once
#include "ui/overlayelement.h"

class TexRomStr;

class TextureStrElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0x6B1C338B;
  typedef void (*UnloadCallback)(OverlayElement* element);

  TextureStrElement(const Corvanth::Crc32* texture, float x, float y, float height, float width, int layer,
                    UnloadCallback unloadCallback);
  // Gives both textures back, then calls the unload callback with the element.
  ~TextureStrElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // Nothing while not ready; in mode 5 the grid is the unmoved rectangle.
  void RenderElement() override;
  // The base update, only once the element is ready.
  void Update(Input* input, float dt, int menuActive) override;
  // The base answer, and the textures have arrived.
  int IsReadyToDie() override;

  // The texture is resident and, in modes 4 and 5, so is the second one.
  int IsReady();
  // Nothing more is awaited: each texture it shows is resident or held by no stream file
  // (the element then draws nothing).
  int IsSettled();

  // ---- Script methods ----
  static void DSetTextureMode(int nargs, int result);

  UnloadCallback mpUnloadCB;
  TexRomStr* mpTexStream;     // null when the texture is on no stream file
  TexRomStr* mpSecondStream;  // requested by "settexturemode" with a second texture
  u32 mSecondTexture;
  s32 mTextureMode;
};
