// The HUD's top-down map: a window in which the textured map tiles of the level, the markers
// scripts place and the players' arrow icons are drawn around the camera's position, inside a
// frame texture. There is one, made and destroyed with the overlay; the overlay's "addminimap"
// puts it into a layer and configures it. Level objects with a map component add their tiles
// and take them away again, map zones set how much of the world it shows (the view range),
// and the player manager hands it the camera and player matrices every frame.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "ui/overlayelement.h"

class MapComponent;
struct DynArray;

// A script-placed image on the mini-map, with its own script table (methods "setposition",
// "destroy", "setsize", "setblink").
class Marker : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)0x82CF20FE;

  Marker(const V_t& position, float size, u32 texture);
  ~Marker() override;
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  // ---- Script methods ----
  static void DSetPosition(int nargs, int result);
  static void DDestroy(int nargs, int result);
  static void DSetSize(int nargs, int result);
  static void DSetBlink(int nargs, int result);

  V_t mPosition;  // world position; x and z are used
  f32 mSize;      // edge length in world units
  u32 mTexture;
  s32 mAlive = 1;     // cleared by "destroy": the mini-map's next drawing is the last
  s32 mHidden = 0;    // in the off phase of its blinking
  s32 mBlinking = 0;
  f32 mOnTime = 1.0f;
  f32 mOffTime = 0.0f;
  f32 mBlinkTimer = 0.0f;
};

class MinimapElement : public OverlayElement {
 public:
  static constexpr f32 kIconSize = 6.4f;
  static constexpr int kMarkerCapacity = 32;
  // The window's drawing area in screen pixels (left and bottom may lie off the screen).
  struct Window {
    int left, bottom, width, height;
  };

  static MinimapElement* mpMinimapElement;

  // Makes the singleton when there is none.
  static void Create();
  // Deletes the singleton (its markers with it) and clears the pointer.
  static void Destroy();
  // Releases the class tables of the mini-map and of its markers.
  static void DestroyNomvexClass();

  // The tile joins the list, which is then sorted by the tiles' drawing order (lower first).
  // Nothing without a mini-map.
  static void AddMapComponent(MapComponent* c);
  // The last tile moves into the place of the one taken out, so the order holds again only
  // after the next addition. Nothing when the tile is not listed or there is no mini-map.
  static void RemoveMapComponent(MapComponent* c);
  static int MapSortCB(const void* a, const void* b);
  // The player manager's frame: the view (its translation row is the camera position the map
  // is centred on), 1 or 2 players and their matrices (position in the fourth row, forward
  // direction in the third); the second is kept only with a count of 2. Null matrices are
  // not taken; nothing without a mini-map.
  static void SetMtx(const Mtx_t* view, int count, const Mtx_t* first, const Mtx_t* second);

  ~MinimapElement() override;

  // Places and configures the map: x, y, the sizes a and b and the border are screen
  // fractions, c and d the map scales. x = 640 x, y = 480 y, width = 480 a, height = 640 b
  // (effects told after each), the layer through SetLayer (0..5 only), map x scale 480 c,
  // map z scale 640 d, border 640 border, rotation 0, and the three textures.
  void SetMinimap(int frameTexture, float x, float y, float a, float b, float border, int layer, float c, float d,
                  int player1Icon, int player2Icon);

  VM::VMObject* GetNomvexClass() override;
  // The map in its scissored window over black, the frame over it; destroyed markers are
  // deleted at the end.
  void RenderElement() override;
  // Advances the markers' blinking (frozen in menus as the element is); the effects do not
  // run on the mini-map.
  void Update(Input* input, float dt, int menuActive) override;

  // The tiles, the markers and the players' icons around (cx, cy) with the map scales.
  void RenderMap(float cx, float cy, float sx, float sz);
  // A quad axis-aligned in the world's x-z plane round (x, z) with the half-extents hx, hz,
  // its image turned by angle inside it; drawn through the map transform.
  void RenderMapTile(float x, float z, float hx, float hz, float angle, u32 texture);
  // The window of the map in screen pixels for a screen of sw x sh: cut at the right and top
  // edges only.
  Window MapWindow(float sw, float sh) const;

  int NumMapComponents() const;
  MapComponent* GetMapComponent(int i) const;
  int NumMarkers() const;
  Marker* GetMarker(int i) const;

  // ---- Script methods ----
  static void DAddMarker(int nargs, int result);
  static void DRotate(int nargs, int result);

  s32 mnPlayers = 1;
  V_t mCameraPos{0.0f, 0.0f, 0.0f};
  Mtx_t maPlayerMtx[2];
  f32 mMapXScale = 0.0f;  // pixels per world unit along x at a view range of 1
  f32 mMapZScale = 0.0f;  // the same along z
  f32 mBorder = 0.0f;     // inset of the map window inside the frame, pixels
  f32 mRotation = 0.0f;   // radians about the vertical axis
  f32 mIconSize = kIconSize;
  u32 maPlayerIcon[2] = {};
  u32 mFrameTexture = 0;
  f32 mViewRange = 1.0f;  // world units: divides the map scales; map zones set it
  DynArray* mpMapComponents = nullptr;  // MapComponent*, by ascending drawing order
  DynArray* mpMarkers = nullptr;        // Marker*

 private:
  MinimapElement();
  // The map transform of the current drawing: the screen point of world (x, z).
  struct Transform {
    f32 cx, cy;  // screen centre
    f32 kx, kz;  // pixels per world unit
    Mtx_t turn;  // the map's rotation
    V_t centre;  // world point at the screen centre
  };
  void Project(float x, float z, float* sx, float* sy) const;
  Transform mTransform{};
};
