// The per-object debug menu's interface: the game flow creates, feeds and draws it; it does
// nothing.
#pragma once

class DebugObjMenu {
 public:
  typedef void (*Callback)(void* userdata);
  static void Create();
  static void Destroy();
  static void Register(Callback open, Callback update, const char** entries, Callback select, void* userdata);
  static void RegisterDefaultMenu(const char** entries, Callback select);
  static void Update(float dt);
  static void Render();
};
