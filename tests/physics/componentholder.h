// A container holding the components a test gives it (and a log of its messages), owned by a body through its physical
// component (HavokPhysics::SetObjectComponent(body, &holder.physical)); it stands at the
// given place and is known to no container manager.
#pragma once
#include <algorithm>
#include <vector>

#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "core/qornheap.h"
#include "core/qornmath.h"
#include "core/guest.h"
#include "objects/componentcontainer.h"

namespace physicstest {

// Keeps the messages its container delivers.
class MessageLog : public Component {
 public:
  void Message(int msg) override { msgs.push_back(msg); }
  int Count(int msg) const { return (int)std::count(msgs.begin(), msgs.end(), msg); }
  std::vector<int> msgs;
};

// The message the listeners below send when hit.
constexpr int kHitMsg = 0x4817;

// An active attack listener of the mask, sending kHitMsg.
inline void Listen(AttackListenerComponent& l, int mask) {
  be_store<u32>(l.mParams + AttackListenerComponent::kAtMask, (u32)mask);
  be_store<u32>(l.mParams + AttackListenerComponent::kAtHitMsg, (u32)kHitMsg);
  l.mActive = 1;
}

// A collision listener of these names (object or layer name keys) from minSpeed on, sending
// kHitMsg; the list lives in console memory as long as the listener.
struct CollisionListen {
  CollisionListen(CollisionListenerComponent& l, std::vector<u32> names, float minSpeed, int once = 0) {
    list = static_cast<u8*>(_Mem_Alloc(4 + 4 * (u32)names.size()));
    be_store<u32>(list, (u32)names.size());
    for (size_t i = 0; i < names.size(); ++i) be_store<u32>(list + 4 + 4 * i, names[i]);
    be_store<u32>(l.mParams + CollisionListenerComponent::kAtObjectList, toGuest(list));
    be_store<f32>(l.mParams + CollisionListenerComponent::kAtMinSpeed, minSpeed);
    be_store<u32>(l.mParams + CollisionListenerComponent::kAtMessage, (u32)kHitMsg);
    be_store<u32>(l.mParams + CollisionListenerComponent::kAtOnce, (u32)once);
  }
  ~CollisionListen() { Mem_Free(list); }
  CollisionListen(const CollisionListen&) = delete;
  CollisionListen& operator=(const CollisionListen&) = delete;
  u8* list;
};

class Holder : public ComponentContainer {
 public:
  explicit Holder(V_t at = {0, 0, 0})
      : ComponentContainer(&Place(at), nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {
    physical.mpContainer = this;
    log.mpContainer = this;
    list.push_back(&physical);
    list.push_back(&log);
  }
  void Add(Component* c) {
    c->mpContainer = this;
    list.push_back(c);
  }
  int GetNumComponents() override { return (int)list.size(); }
  Component* GetComponent(unsigned int i) override { return list[i]; }

  PhysicalBaseComponent physical;
  MessageLog log;  // what the container was told
  std::vector<Component*> list;

 private:
  static const Mtx_t& Place(V_t at) {
    static Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    return m;
  }
};

}  // namespace physicstest
