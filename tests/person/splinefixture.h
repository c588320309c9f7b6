// Fixture of the spline-held person tests: the person fixture with a floor whose top is
// at y = 0, spline paths placed as objects of rom instances built by the data-set
// builder (a spline track and the path's property records), a spline-held descriptor
// and an animation table that has the ledge and push-box moves.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/gameplay/splinepathcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"
#include "resources/rominstancestr.h"
#include "resources/rominstance.h"
#include "tests/objects/romtext.h"
#include "tests/person/personfixture.h"
#include "tools/vapstext.h"

namespace persontest {

// body_hit and body_walk last 0.5 s, body_idle and body_run 1 s.
constexpr const char* kLedgeMoves = R"(<descriptors>
  <animtable name="animtable_ledge">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="ledge_in" anim="body_hit"/>
    <set move="ledge_idle" anim="body_idle"/>
    <set move="ledge_pullup" anim="body_run"/>
    <set move="ledge_downgrab" anim="body_hit"/>
    <set move="pushbox_in" anim="body_hit"/>
    <set move="pushbox_forward" anim="body_run"/>
    <set move="pushbox_right" anim="body_aim"/>
    <set move="pushbox_backward" anim="body_alert"/>
    <set move="pushbox_left" anim="body_walk"/>
    <set move="pushbox_idle" anim="body_idle"/>
    <set move="pushbox_out" anim="body_hit"/>
  </animtable>
</descriptors>)";

constexpr const char* kSplineArchetypes = R"(<archetypes>
  <archetype name="splinepath" persistent="false">
    <component name="path" type="splinepath"/>
  </archetype>
</archetypes>)";

class SplineFixture : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kLedgeMoves, (int)std::strlen(kLedgeMoves), 5);
    DescMgr::Fixup();
    ArchetypeMgr::ParseFile(kSplineArchetypes, (int)std::strlen(kSplineArchetypes));
    // Every default, held to splines, in a capsule 1 m long of radius 0.4.
    mRailed = *Desc("zoned");
    mRailed.movementmodeMode = PersonSim::kModeSplineProxy;
    mRailed.objectProxylength = 1.0f;
    mFloor = AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }

  struct Path {
    const char* name;
    V_t at;                  // the object's place
    std::vector<V_t> points;  // in the object's frame
    bool startLedge = false, endLedge = false;
    std::vector<const char*> startLinks = {}, endLinks = {};
    bool on = true;
  };
  // The rom instance of a path: its position track (a key a second) and its records.
  static std::string PathText(const Path& p) {
    // Spline keys whose control points lie a third of the way to the neighbours: the
    // curve runs straight from key to key at an even pace.
    std::vector<vaps::TrackKey> keys;
    const size_t count = p.points.size();
    for (size_t i = 0; i < count; ++i) {
      const V_t& v = p.points[i];
      const V_t& prev = p.points[i ? i - 1 : i];
      const V_t& next = p.points[i + 1 < count ? i + 1 : i];
      const V_t in = Corvanth::Math::Add(v, Corvanth::Math::Scale(Corvanth::Math::Sub(prev, v), 1.0f / 3));
      const V_t out = Corvanth::Math::Add(v, Corvanth::Math::Scale(Corvanth::Math::Sub(next, v), 1.0f / 3));
      keys.push_back({4800.0f * (float)i, {v.x, v.y, v.z, in.x, in.y, in.z, out.x, out.y, out.z}});
    }
    auto list = [](const std::vector<const char*>& names) {
      std::vector<u32> w = {(u32)names.size()};
      for (const char* n : names) w.push_back(CrcLower(n));
      return w;
    };
    using S = SplinePathComponent;
    std::string records = "entry 14\n" + romtext::Record(CrcLower("path"), 0, {(u32)S::kType}, false);
    records += romtext::Record(S::kKeyOnAtReset, 2, {p.on ? 1u : 0u}, false);
    records += romtext::Record(S::kKeyStartLinks, 6, list(p.startLinks), false);
    records += romtext::Record(S::kKeyEndLinks, 6, list(p.endLinks), false);
    records += romtext::Record(S::kKeyStartLedge, 2, {p.startLedge ? 1u : 0u}, false);
    records += romtext::Record(S::kKeyEndLedge, 2, {p.endLedge ? 1u : 0u}, true);
    records += "end\n";
    return romtext::Rom(p.name, "splinepath", p.at, romtext::Track(kRomEntryPath, kKeySplV, keys) + records);
  }
  // Loads the records as a data set; they stay for the test.
  void Load(const std::string& records) {
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
  }
  // Loads and places the paths; their components in order.
  std::vector<SplinePathComponent*> Paths(const std::vector<Path>& paths) {
    std::string text;
    for (const Path& p : paths) text += PathText(p);
    Load(text);
    std::vector<SplinePathComponent*> out;
    for (const Path& p : paths) {
      ComponentContainer* c = Place(p.name);
      if (c) c->UpdateCompMtx();
      out.push_back(PathOf(c));
    }
    return out;
  }
  static SplinePathComponent* PathOf(ComponentContainer* c) {
    auto* s = c ? static_cast<SplinePathComponent*>(c->GetComponentByType(SplinePathComponent::kType)) : nullptr;
    EXPECT_NE(s, nullptr);
    return s;
  }
  // Moves a path's object.
  static void MoveTo(SplinePathComponent* s, V_t at) {
    const Mtx_t m = At(at.x, at.y, at.z);
    s->mpContainer->SetLocalMtx(&m);
    s->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
    s->mpContainer->UpdateCompMtx();
  }

  // A person of the descriptor at the place and facing, bound to the spline of that
  // object name (none: 0), with the test body playing the ledge table when asked.
  PersonSim* Railed(const PersonSimDesc* desc, V_t at, float angle = 0.0f, const char* spline = nullptr,
                    bool body = false, int player = 0) {
    PersonSim* p = &mPersons[mNext++];
    p->Create(&at, angle, desc, body ? Body() : nullptr, (int)Str_Crc32("animtable_ledge"), 0, 0, nullptr, -1, 1, 0,
              player, nullptr, nullptr, spline ? (int)CrcLower(spline) : 0);
    if (body) p->Loaded();
    return p;
  }
  static HavokSplineLocoMotion* Loco(PersonSim* p) { return static_cast<HavokSplineLocoMotion*>(p->mpLocoMotion); }

  static void ExpectNear(const V_t& a, const V_t& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
  }

  PersonSimDesc mRailed;
  hkRigidBody* mFloor = nullptr;
  int mNext = 0;
};

}  // namespace persontest
