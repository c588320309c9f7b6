// Fixture of the tests of persons on character proxies: the engine's physics world, the
// person descriptors of the test (XML text), and persons with only a locomotion (no body,
// no manager), stepped at 60 Hz the way the person update drives them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/qornrand.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"
#include "resources/descmgr.h"

namespace proxyworld {

constexpr float kStep = 1.0f / 60.0f;

class ProxyWorldTest : public testing::Test {
 protected:
  ProxyWorldTest(u32 seed, const char* descriptors) : mSeed(seed), mpDescriptors(descriptors) {}
  void SetUp() override {
    QornRand_Seed(mSeed);
    HavokPhysics::Create();
    DescMgr::Create(kDescMgrHeapSize);
    PersonSimDesc_Register();
    DescMgr::AddXML(mpDescriptors, (int)std::strlen(mpDescriptors), 1);
  }
  void TearDown() override {
    for (auto& p : mPersons) delete p->mpLocoMotion;
    mPersons.clear();
    HavokPhysics::Destroy();
    DescMgr::Destroy();
  }

  struct Made {
    PersonSim* person;
    HavokLocoMotion* loco;
  };
  // A person of the descriptor standing at feet (the player's, named "player", or another).
  Made Make(const char* desc, bool player, V_t feet, bool physical = true) {
    auto p = std::make_unique<PersonSim>();
    p->mpDesc = static_cast<const PersonSimDesc*>(DescMgr::FindName(desc, (int)kPersonSimDescType));
    EXPECT_NE(p->mpDesc, nullptr) << desc;
    p->mFlags =
        PSF_GROUNDPROBE | PSF_FORCERAYCAST | PSF_FOLLOWGROUND | PSF_WANTPHYSICAL | (player ? (u64)PSF_PLAYER : 0ull);
    p->mName = player ? PersonSim::kPlayerName : 0x1234;
    p->mPos = feet;
    p->mDt = kStep;
    auto* loco = static_cast<HavokLocoMotion*>(CreateHavokLocoMotion(p.get()));
    p->mpLocoMotion = loco;
    loco->InitPhysical(physical ? 1 : 0);
    mPersons.push_back(std::move(p));
    return {mPersons.back().get(), loco};
  }
  // A box of those half extents in the world (mass 1 when it moves); the world holds it.
  static hkRigidBody* AddBox(V_t at, V_t half, hkMotion::MotionType motion = hkMotion::MOTION_FIXED) {
    hkBoxShape* shape = new hkBoxShape(hkVector4{half.x, half.y, half.z, 0}, 0.0f);
    const float mass = motion == hkMotion::MOTION_FIXED ? 0.0f : 1.0f;
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      motion, mass, 0.5f, 0, 0, 0, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  // One frame as the person drives it: the step, then the new velocity handed on.
  static void Frame(Made m, const V_t& v) {
    m.loco->SetVelocity(const_cast<V_t*>(&v));
    m.loco->CalcNewPosition(kStep);
    HavokPhysics::Update(kStep);
    m.loco->UpdateMotion(kStep);
  }

  u32 mSeed;
  const char* mpDescriptors;
  std::vector<std::unique_ptr<PersonSim>> mPersons;
};

}  // namespace proxyworld
