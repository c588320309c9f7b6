// The HUD mini-map, an overlay element singleton (so far what the overlay's life needs of
// it: it is made with the overlay and survives the removal of elements; the list of map
// markers it keeps, ordered by their drawing order; and the placement scripts give it).
#pragma once
#include "core/qornmath.h"
#include "ui/overlayelement.h"

class MapComponent;

class MinimapElement : public OverlayElement {
 public:
  static constexpr int kMaxMapComponents = 64;
  static MinimapElement* mpMinimapElement;

  // A marker joins the list after those of lower or equal drawing order (refused with a
  // console line when the list is full); nothing without a mini-map.
  static void AddMapComponent(MapComponent* c);
  static void RemoveMapComponent(MapComponent* c);

  // Makes the singleton when there is none.
  static void Create();
  // Deletes the singleton and clears the pointer.
  static void Destroy();
  static void DestroyNomvexClass();

  // Places and configures the map: x, y, the sizes a and b and the border are screen
  // fractions, c and d the map scales. x = 640 x, y = 480 y, width = 480 a, height = 640 b
  // (effects told after each), the layer through SetLayer (0..5 only), map x scale 480 c,
  // map z scale 640 d, border 640 border, rotation 0, and the three textures.
  void SetMinimap(int frameTexture, float x, float y, float a, float b, float border, int layer, float c, float d,
                  int player1Icon, int player2Icon);

  // The view (rotation of the camera, position of the focus) and the players' matrices
  // (count of them, 1 or 2; second may be null) that the map draws from.
  void SetMtx(const Mtx_t* view, int count, const Mtx_t* first, const Mtx_t* second);

  VM::VMObject* GetNomvexClass() override;
  void RenderElement() override;
  // The mini-map's update does not run the effects.
  void Update(Input* input, float dt, int menuActive) override;

  f32 mMapXScale = 0.0f;
  f32 mMapZScale = 0.0f;
  f32 mBorder = 0.0f;
  f32 mRotation = 0.0f;
  u32 maPlayerIcon[2] = {};
  u32 mFrameTexture = 0;
  MapComponent* maMapComponents[kMaxMapComponents] = {};
  int mnMapComponents = 0;
  Mtx_t mViewMtx = {};
  Mtx_t maPlayerMtx[2] = {};
  int mnPlayerMtx = 0;
};
