// A named root for the game job's tests that counts what the job does to it.
#pragma once
#include "game/unittestmgr.h"

class ProbeRoot : public UnittestRoot {
 public:
  explicit ProbeRoot(const char* name) : UnittestRoot(name) {}
  UnittestRoot* Create() override {
    ++creates;
    return giveNothing ? nullptr : this;
  }
  void Destroy() override { ++destroys; }
  void Update(float) override { ++updates; }
  void Render() override { ++renders; }
  Cam* GetCamera() override { return nullptr; }
  int IsDone() override { return done; }

  int creates = 0, destroys = 0, updates = 0, renders = 0, done = 0;
  bool giveNothing = false;  // Create gives null
};
