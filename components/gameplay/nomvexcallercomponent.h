// Script calls ("nomvexcaller"): the message the object hears (or a fresh start, with
// isactive) calls a script function, with the object's script table as its one argument
// when passobject is set. With a true or a false message the call is made at once and its
// answer (nil and false are false, anything else true) sends the matching message to the
// object. Without them the answer is not looked at, and a call with the table is made at
// the script manager's next pass of delayed calls unless nodelay is set. A function key of
// 0 calls nothing.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "objects/component.h"

class NomvexCallerComponent : public Component {
 public:
  static constexpr int kType = (int)0x2538C88F;
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;
  static constexpr u32 kKeyMsg = 0xB6BD307F, kAtMsg = 4;
  static constexpr u32 kKeyFunction = 0xCAAE163D, kAtFunction = 8;
  static constexpr u32 kKeyTrueMsg = 0xDE2E027C, kAtTrueMsg = 12;
  static constexpr u32 kKeyFalseMsg = 0x9CCF1C4F, kAtFalseMsg = 16;
  static constexpr u32 kKeyPassObject = 0xB2B98F0B, kAtPassObject = 20;
  static constexpr u32 kKeyNoDelay = 0xCBFF22CF, kAtNoDelay = 24;

  // params: a block of kParamBytes to copy, or null for zeros.
  NomvexCallerComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  // A fresh start: the call, when isactive is set.
  void PersistenceReset() override;

  // Makes the call and reports its answer.
  void Trigger();

  u8 mParams[kParamBytes];
};

using NomvexCallerComponentFactory = ParamComponentFactory<NomvexCallerComponent>;
