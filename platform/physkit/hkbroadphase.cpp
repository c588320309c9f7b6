#include "platform/physkit/hkbroadphase.h"

#include "platform/physkit/hkbullet.h"

using namespace hkbt;

struct hkBroadPhase::Impl {
  // The sweep's pair changes go to the arrays of the call that is running.
  struct Pairs : btOverlappingPairCallback {
    hkArray<hkBroadPhaseHandlePair>* added = nullptr;
    hkArray<hkBroadPhaseHandlePair>* removed = nullptr;
    static hkBroadPhaseHandlePair Pair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) {
      return hkBroadPhaseHandlePair{static_cast<hkBroadPhaseHandle*>(p0->m_clientObject),
                                    static_cast<hkBroadPhaseHandle*>(p1->m_clientObject)};
    }
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override {
      if (added) added->pushBack(Pair(p0, p1));
      return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1, btDispatcher*) override {
      if (removed) removed->pushBack(Pair(p0, p1));
      return nullptr;
    }
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
  };

  Impl(f32 worldSize, int maxObjects) {
    const btScalar h = worldSize * 0.5f;
    cache = new btHashedOverlappingPairCache();
    sweep = new bt32BitAxisSweep3(btVector3(-h, -h, -h), btVector3(h, h, h), (unsigned)maxObjects + 1, cache, true);
    sweep->setOverlappingPairUserCallback(&pairs);
  }
  ~Impl() {
    delete sweep;
    delete cache;
  }

  // Appends every pair of the store that holds p.
  void pairsOf(const btBroadphaseProxy* p, hkArray<hkBroadPhaseHandlePair>& out) const {
    const btBroadphasePairArray& all = cache->getOverlappingPairArray();
    for (int i = 0; i < all.size(); ++i) {
      const btBroadphasePair& pair = all[i];
      if (pair.m_pProxy0 == p || pair.m_pProxy1 == p) out.pushBack(Pairs::Pair(pair.m_pProxy0, pair.m_pProxy1));
    }
  }

  btBroadphaseProxy* proxy(const hkBroadPhaseHandle* h) const {
    return h->m_id ? sweep->getHandle((unsigned)h->m_id) : nullptr;
  }

  btHashedOverlappingPairCache* cache;
  bt32BitAxisSweep3* sweep;
  Pairs pairs;
};

hkBroadPhase::hkBroadPhase(f32 worldSize, int maxObjects) : m_maxObjects(maxObjects > 0 ? maxObjects : 1) {
  HostScope host;
  m_impl = new (hkHostAlloc(sizeof(Impl))) Impl(worldSize, m_maxObjects);
}

hkBroadPhase::~hkBroadPhase() {
  HostScope host;
  m_impl->~Impl();
  hkHostFree(m_impl);
}

bool hkBroadPhase::addObject(hkBroadPhaseHandle* handle, const hkAabb& aabb,
                             hkArray<hkBroadPhaseHandlePair>& newPairs) {
  if (!handle || handle->m_id != 0) return false;
  if (m_numObjects >= m_maxObjects) {
    hkBaseSystem::report("hkBroadPhase::addObject - full (%d objects)", m_maxObjects);
    return false;
  }
  HostScope host;
  // While it sorts the new edges in, the sweep reports pairs with boxes that overlap it on
  // two axes only and takes them back at once: the new pairs are read from the pair store
  // afterwards instead, where only the true overlaps stay.
  btBroadphaseProxy* p =
      m_impl->sweep->createProxy(V(aabb.m_min), V(aabb.m_max), BOX_SHAPE_PROXYTYPE, handle, -1, -1, nullptr);
  handle->m_id = (u32)p->getUid();
  ++m_numObjects;
  m_impl->pairsOf(p, newPairs);
  return true;
}

void hkBroadPhase::removeObject(hkBroadPhaseHandle* handle, hkArray<hkBroadPhaseHandlePair>& delPairs) {
  btBroadphaseProxy* p = handle ? m_impl->proxy(handle) : nullptr;
  if (!p) return;
  HostScope host;
  // The sweep drops a leaving handle's pairs without a word: they are taken from the pair
  // store first.
  m_impl->pairsOf(p, delPairs);
  m_impl->sweep->destroyProxy(p, nullptr);
  handle->m_id = 0;
  --m_numObjects;
}

void hkBroadPhase::updateAabbs(hkBroadPhaseHandle* const* handles, const hkAabb* aabbs, int numHandles,
                               hkArray<hkBroadPhaseHandlePair>& newPairs, hkArray<hkBroadPhaseHandlePair>& delPairs) {
  HostScope host;
  const int addedFrom = newPairs.getSize(), removedFrom = delPairs.getSize();
  m_impl->pairs.added = &newPairs;
  m_impl->pairs.removed = &delPairs;
  for (int i = 0; i < numHandles; ++i) {
    btBroadphaseProxy* p = handles[i] ? m_impl->proxy(handles[i]) : nullptr;
    if (p) m_impl->sweep->setAabb(p, V(aabbs[i].m_min), V(aabbs[i].m_max), nullptr);
  }
  m_impl->pairs.added = nullptr;
  m_impl->pairs.removed = nullptr;
  // The sweep moves a box one axis after the other and judges each edge it passes by the
  // other two axes as they stand then: a box moved into line with another on one axis and
  // out of it on another begins a pair and ends it again; and of two boxes moved in one call,
  // the second may undo what the first began or ended. A pair both begun and ended by this
  // call is no change.
  for (int i = newPairs.getSize() - 1; i >= addedFrom; --i) {
    for (int j = delPairs.getSize() - 1; j >= removedFrom; --j) {
      const hkBroadPhaseHandlePair& a = newPairs[i];
      const hkBroadPhaseHandlePair& d = delPairs[j];
      if ((a.m_a == d.m_a && a.m_b == d.m_b) || (a.m_a == d.m_b && a.m_b == d.m_a)) {
        newPairs.removeAtAndCopy(i);
        delPairs.removeAtAndCopy(j);
        break;
      }
    }
  }
}
