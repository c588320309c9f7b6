/*
 * Passes a message on from one object to others, and holds the helpers that relays share. Message
 * matches the start message, enters a RelayNesting guard, then sends to the top-level ancestor or
 * the children and last to the named objects. The guard's depth and cut flag are static, so relays
 * nested in one another's sends count together, whichever object they belong to.
 */
#include "components/gameplay/messagercomponent.h"

#include "core/bigendian.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"

int RelayNesting::sDepth = 0;
bool RelayNesting::sCut = false;

namespace {

ComponentStructDescEntry aMessagerComponentStructDesc[MessagerComponent::kNumParams] = {
    {MessagerComponent::kKeyStartMsg, kParamInt, MessagerComponent::kAtStartMsg, 0, nullptr, 0},
    {MessagerComponent::kKeySendMsg, kParamInt, MessagerComponent::kAtSendMsg, 0, nullptr, 0},
    {MessagerComponent::kKeySendChild, kParamInt, MessagerComponent::kAtSendChild, 0, nullptr, 0},
    {MessagerComponent::kKeySendParent, kParamInt, MessagerComponent::kAtSendParent, 0, nullptr, 0},
    {MessagerComponent::kKeyObjList, kParamList, MessagerComponent::kAtObjList, 0, nullptr, 4},
};

MessagerComponentFactory gMessagerCompFact(aMessagerComponentStructDesc);

}  // namespace

RelayNesting::RelayNesting(const ComponentContainer* container, int msg) {
  if (sDepth == 0) sCut = false;
  ++sDepth;
  // The 17th nested guard raises sDepth to 17, above the limit of 16, and sets the flag. Guards
  // entered later are refused too, even at depth 3 once the stack has partly unwound, and testing
  // sCut here keeps the report to one line.
  if (sDepth > kMaxNesting && !sCut) {
    OSReport("Messager - Error, message %08x of %s comes back to relays more than %d deep, dropped\n", (u32)msg,
             ComponentContainer_Where(container), kMaxNesting);
    sCut = true;
  }
  mAllowed = !sCut;
}

// Runs for refused guards as well: the constructor raises sDepth before it decides, so the count
// stays balanced.
RelayNesting::~RelayNesting() {
  if (--sDepth == 0) sCut = false;
}

void Relay_SendToNamed(u32 list, int msg, int recurse) {
  int n;
  const ComponentListHeader* names = Component_List(list, &n);
  for (int i = 0; i < n; ++i)
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)(u32)names->Items()[i]))
      c->SendMsg(msg, recurse);
}

void Relay_CheckNamed(const Component* relay, const char* who, u32 list, u32 key) {
  int n;
  const ComponentListHeader* names = Component_List(list, &n);
  for (int i = 0; i < n; ++i) {
    const u32 name = names->Items()[i];
    // A zero name is an empty entry and is passed over. Otherwise one hit in these lookups is
    // enough to keep quiet; only a name that fails them all goes on to the report.
    if (!name || StreamMgr::Holds(name, kStreamRomInstance) || ComponentContainerMgr::FindContainer((int)name) ||
        NameCensus::NamedElsewhere(name, key))
      continue;
    if (!NameCensus::FirstReport(relay, key, name)) continue;
    auto text = [](u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); };
    OSReport(
        "%s - %s: component '%s': its list names object '%s', which neither the level nor a script holds: "
        "its messages go nowhere\n",
        who, relay->Where(), text(relay->mName), text(name));
  }
}

ComponentContainer* Relay_TopLevel(ComponentContainer* c) {
  while (c && c->GetParent()) c = c->GetParent();
  return c;
}

MessagerComponent::MessagerComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MessagerComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMessagerComponentStructDesc);
}

void MessagerComponent::Init() {
  Component_CheckSends(this, "MessagerComponent", mParams);
  Relay_CheckNamed(this, "MessagerComponent", be_load<u32>(mParams + kAtObjList), kKeyObjList);
}

void MessagerComponent::Message(int msg) {
  // Checked before the guard is built, so that messages the relay ignores do not count as nesting.
  if ((u32)msg != be_load<u32>(mParams + kAtStartMsg) || !mpContainer) return;
  RelayNesting nesting(mpContainer, msg);
  if (!nesting.Allowed()) return;
  // The message and the flag are read once, before the first send, so that each send below uses
  // the same values even though a send can run other components' code.
  const int send = (int)be_load<u32>(mParams + kAtSendMsg);
  const int child = (int)be_load<u32>(mParams + kAtSendChild);
  // sendparent decides the route before sendchild does. With both set, child only makes the
  // ancestor's send recurse; with neither set, only the named objects hear the message.
  if (be_load<u32>(mParams + kAtSendParent))
    Relay_TopLevel(mpContainer)->SendMsg(send, child);
  else if (child)
    mpContainer->SendMsgToChildren(send, child);
  Relay_SendToNamed(be_load<u32>(mParams + kAtObjList), send, child);
}
