// Message relays ("messager"): when the object hears the relay's start message, the relay
// sends its message on: to the object's top-level ancestor (the whole tree when sendchild
// is set), or else, with sendchild, to each of the object's children; then to every loaded
// object named in its list (recursively when sendchild is set).
//
// A relay's send can reach a relay again (a relay in the tree it sends to, two relays that
// name each other): relays inside relays' sends nest at most kMaxNesting deep; a deeper
// one drops its message with one console line, and so does every relay until the
// outermost send is over.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "objects/component.h"

// The nesting of relays; one guard per relay that acts.
class RelayNesting {
 public:
  static constexpr int kMaxNesting = 16;
  // Enters one level; the relay of `container` relaying msg may go on when Allowed.
  RelayNesting(const ComponentContainer* container, int msg);
  ~RelayNesting();
  RelayNesting(const RelayNesting&) = delete;
  RelayNesting& operator=(const RelayNesting&) = delete;
  bool Allowed() const { return mAllowed; }

 private:
  bool mAllowed;
  static int sDepth;
  static bool sCut;  // a relay was cut off: drop until the outermost send is over
};

// The loaded objects named in a list parameter (guest address of a name list), in order:
// SendMsg(msg, recurse) to each; names that are not loaded are skipped.
void Relay_SendToNamed(u32 list, int msg, int recurse);
// The top-level ancestor of the object (the object when it has no parent; null for null).
ComponentContainer* Relay_TopLevel(ComponentContainer* c);

class MessagerComponent : public Component {
 public:
  static constexpr int kType = (int)0xAC052E00;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 0;
  static constexpr u32 kKeySendMsg = 0xD058515C, kAtSendMsg = 4;
  static constexpr u32 kKeySendChild = 0x1B519CA1, kAtSendChild = 8;
  static constexpr u32 kKeySendParent = 0xDED48995, kAtSendParent = 12;
  static constexpr u32 kKeyObjList = 0x13A005CB, kAtObjList = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  MessagerComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Says (once per archetype record) what the relay names that nothing else does: a message
  // it sends that nothing in the game hears, an object in its list that neither the level
  // nor a script holds. The relay keeps them.
  void Init() override;
  void Message(int msg) override;

  u8 mParams[kParamBytes];
};

// The objects of a relay's list (a name list parameter of key `key`) that are no object the
// level or a script has: one line each, once, naming the relay's object and component.
void Relay_CheckNamed(const Component* relay, const char* who, u32 list, u32 key);

using MessagerComponentFactory = ParamComponentFactory<MessagerComponent>;
