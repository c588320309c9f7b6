// Table relays ("messager2"): for each position of startmessages that holds the message the
// object heard (a message listed twice acts twice), the relay sends the sendmessages entry
// of that position as a relay does: to the top-level ancestor with sendparent, else to the
// children with sendchild, then to the named objects. A position that sendmessages lacks
// sends nothing. With forward, every message heard is also passed on unchanged: to the
// ancestor with sendparent, and also to the children with sendchild, then to the named
// objects. Every send recurses when sendchild is set. Nesting as for relays.
//
// Main thread only.
#pragma once
#include "components/gameplay/messagercomponent.h"

class Messager2Component : public Component {
 public:
  static constexpr int kType = (int)0x1A79BB23;
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  static constexpr u32 kKeyStartMsgs = 0x5F8FA338, kAtStartMsgs = 0;
  static constexpr u32 kKeySendMsgs = 0x79038A85, kAtSendMsgs = 4;
  static constexpr u32 kKeyForward = 0xE7912F86, kAtForward = 8;
  static constexpr u32 kKeySendChild = 0x1B519CA1, kAtSendChild = 12;
  static constexpr u32 kKeySendParent = 0xDED48995, kAtSendParent = 16;
  static constexpr u32 kKeyObjList = 0x13A005CB, kAtObjList = 20;

  // params: a block of kParamBytes to copy, or null for zeros.
  Messager2Component(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;

  ComponentContainer* GetMyTopLevelParent();
  // To each child, recursing when sendchild is set.
  void DispatchMessageToChildren(int msg);
  // To each loaded object of objlist.
  void DispatchMessageToListeners(int msg);
  // Entry index of sendmessages (nothing when there is none): to target with sendparent,
  // else to the children with sendchild; then to the named objects.
  void DispatchMessage(int index, ComponentContainer* target);
  // Every entry of sendmessages in order, as DispatchMessage.
  void DispatchAllMessages(ComponentContainer* target);

  int SendChild() const;
  int SendParent() const;

  u8 mParams[kParamBytes];
};

using Messager2ComponentFactory = ParamComponentFactory<Messager2Component>;
