/*
 * Looks up the heard message in one list and sends the entries at the same positions of a second
 * list. Message does the matching and holds the nesting guard, DispatchMessage picks one entry and
 * routes it, and two small helpers reach the children and the named objects. The lists stay in the
 * parameter block as addresses that are resolved at each use. The relay keeps no state beyond that
 * block; the nesting depth is shared with the other relays.
 */
#include "components/gameplay/messager2component.h"

#include "core/bigendian.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

ComponentStructDescEntry aMessager2ComponentStructDesc[Messager2Component::kNumParams] = {
    {Messager2Component::kKeyStartMsgs, kParamList, Messager2Component::kAtStartMsgs, 0, nullptr, 4},
    {Messager2Component::kKeySendMsgs, kParamList, Messager2Component::kAtSendMsgs, 0, nullptr, 4},
    {Messager2Component::kKeyForward, kParamInt, Messager2Component::kAtForward, 0, nullptr, 0},
    {Messager2Component::kKeySendChild, kParamInt, Messager2Component::kAtSendChild, 0, nullptr, 0},
    {Messager2Component::kKeySendParent, kParamInt, Messager2Component::kAtSendParent, 0, nullptr, 0},
    {Messager2Component::kKeyObjList, kParamList, Messager2Component::kAtObjList, 0, nullptr, 4},
};

Messager2ComponentFactory gMessager2CompFact(aMessager2ComponentStructDesc);

}  // namespace

Messager2Component::Messager2Component(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void Messager2Component::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMessager2ComponentStructDesc);
}

void Messager2Component::Init() { Component_CheckSends(this, "Messager2Component", mParams); }

int Messager2Component::SendChild() const { return (int)be_load<u32>(mParams + kAtSendChild); }
int Messager2Component::SendParent() const { return (int)be_load<u32>(mParams + kAtSendParent); }

ComponentContainer* Messager2Component::GetMyTopLevelParent() { return Relay_TopLevel(mpContainer); }

// Does not test sendchild itself but hands it on as the recursion argument; both callers check it
// first.
void Messager2Component::DispatchMessageToChildren(int msg) {
  if (mpContainer) mpContainer->SendMsgToChildren(msg, SendChild());
}

void Messager2Component::DispatchMessageToListeners(int msg) {
  Relay_SendToNamed(be_load<u32>(mParams + kAtObjList), msg, SendChild());
}

void Messager2Component::DispatchMessage(int index, ComponentContainer* target) {
  int n;
  const ComponentListHeader* sends = Component_List(be_load<u32>(mParams + kAtSendMsgs), &n);
  // The index comes from startmessages, which may be the longer list. With 3 starts and 2 sends, a
  // match at position 2 returns here, so not even the named objects hear anything.
  if (index < 0 || index >= n) return;
  const int msg = (int)(u32)sends->Items()[index];
  if (SendParent()) {
    // A null target skips this send only; the named objects below still get the message.
    if (target) target->SendMsg(msg, SendChild());
  } else if (SendChild()) {
    DispatchMessageToChildren(msg);
  }
  DispatchMessageToListeners(msg);
}

void Messager2Component::DispatchAllMessages(ComponentContainer* target) {
  int n;
  Component_List(be_load<u32>(mParams + kAtSendMsgs), &n);
  for (int i = 0; i < n; ++i) DispatchMessage(i, target);
}

void Messager2Component::Message(int msg) {
  if (!mpContainer) return;
  int n;
  const ComponentListHeader* starts = Component_List(be_load<u32>(mParams + kAtStartMsgs), &n);
  const int forward = be_load<u32>(mParams + kAtForward) != 0;
  bool listed = false;
  // This first pass only decides whether the relay acts, so that a message it neither lists nor
  // forwards takes no nesting level.
  for (int i = 0; i < n && !listed; ++i) listed = (u32)starts->Items()[i] == (u32)msg;
  if (!listed && !forward) return;
  RelayNesting nesting(mpContainer, msg);
  if (!nesting.Allowed()) return;
  // Does not stop at the first match: with starts 5, 9, 5 and sends 1, 2, 3, hearing 5 sends 1 and
  // then 3.
  for (int i = 0; i < n; ++i)
    if ((u32)starts->Items()[i] == (u32)msg) DispatchMessage(i, SendParent() ? GetMyTopLevelParent() : nullptr);
  if (!forward) return;
  // The ancestor is not null here, because the container was checked on entry.
  if (SendParent()) GetMyTopLevelParent()->SendMsg(msg, SendChild());
  if (SendChild()) DispatchMessageToChildren(msg);
  DispatchMessageToListeners(msg);
}
