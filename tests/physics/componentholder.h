// A container holding the components a test gives it, owned by a body through its physical
// component (HavokPhysics::SetObjectComponent(body, &holder.physical)); it stands at the
// given place and is known to no container manager.
#pragma once
#include <vector>

#include "components/gameplay/physicalcomponents.h"
#include "core/qornmath.h"
#include "objects/componentcontainer.h"

namespace physicstest {

class Holder : public ComponentContainer {
 public:
  explicit Holder(V_t at = {0, 0, 0})
      : ComponentContainer(&Place(at), nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {
    physical.mpContainer = this;
    list.push_back(&physical);
  }
  void Add(Component* c) {
    c->mpContainer = this;
    list.push_back(c);
  }
  int GetNumComponents() override { return (int)list.size(); }
  Component* GetComponent(unsigned int i) override { return list[i]; }

  PhysicalBaseComponent physical;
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
