// Traffic lights: the lane lists, the "aistoplight" reader on the test disc's lights (the state
// limit, lower-cased texts, the compiled form), the manager's cycle with its carried-over time,
// keys shared or unknown, and the component that hands a state's messages to its children.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/aistoplight.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

using namespace containertest;

std::string DiscText() {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/stoplights.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const AiStopLightDesc* Light(const char* name) {
  return static_cast<const AiStopLightDesc*>(DescMgr::FindName(name, (int)kAiStopLightDescType));
}

// The descriptor registry with the test disc's lights.
class StopLightTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    AiDesc_Register();
    const std::string text = DiscText();
    ASSERT_FALSE(text.empty()) << "the test disc's stoplights.ddf is missing";
    DescMgr::AddXML(text.data(), (int)text.size(), 1);
  }
  void TearDown() override {
    AiStopLightMgr::Destroy();
    DescMgr::Destroy();
  }
  ConsoleCapture mConsole;
};

TEST(IntersectionLane, NamesGiveTheirBitsAndAnythingElseBit25) {
  const struct {
    const char* list;
    u32 mask;
  } kCases[] = {
      {"11|23 35", 1u << 0 | 1u << 7 | 1u << 14},
      {"55", 1u << 24},
      {"66", 1u << 25},
      {"1", 1u << 25},
      {"111", 1u << 25},
      {"12 | |21  ", 1u << 1 | 1u << 5},  // empty pieces are passed over
      {"", 0},
      {"44|66", 1u << 18 | 1u << 25},
  };
  for (const auto& c : kCases) EXPECT_EQ(IntersectionLane_Add(c.list), c.mask) << c.list;
  EXPECT_EQ(IntersectionLane_Add(nullptr), 0u);
}

TEST_F(StopLightTest, TheDiscsLightsAreReadWithAtMost32StatesAndCompileToTheSameBytes) {
  const AiStopLightDesc* main = Light("corner_main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->key, Str_Crc32("crossing"));  // lower-cased
  ASSERT_EQ(main->numStates, 2u);
  EXPECT_EQ(main->states[0].duration, 10.0f);
  EXPECT_EQ(main->states[0].openLanes, 1u << 0 | 1u << 7 | 1u << 14);
  EXPECT_EQ(main->states[0].messages[0], Str_Crc32("lamp_red_on"));
  EXPECT_EQ(main->states[0].messages[1], Str_Crc32("lamp_green_off"));
  EXPECT_EQ(main->states[0].messages[2], 0u);
  EXPECT_EQ(main->states[1].duration, 3.0f);
  EXPECT_EQ(main->states[1].openLanes, 1u << 24);
  EXPECT_EQ(main->states[1].messages[24], Str_Crc32("lamp_tick"));
  EXPECT_EQ(main->states[2].duration, 0.0f);  // the unused states are clear

  const AiStopLightDesc* dark = Light("dark_light");
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->numStates, 0u);

  // 33 rows: 32 kept, one line.
  const AiStopLightDesc* crowded = Light("crowded_light");
  ASSERT_NE(crowded, nullptr);
  EXPECT_EQ(crowded->numStates, 32u);
  EXPECT_EQ(crowded->states[31].duration, 32.0f);
  EXPECT_EQ(mConsole.Count("crowded_light: more than 32 states"), 1) << mConsole.Text();

  // Compiled and loaded back, the records are the same bytes.
  const std::vector<std::vector<u8>> before = descfuzz::Take();
  std::vector<u8> file;
  ASSERT_EQ(DdfWriter_Write(file, -1), 4);
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  AiDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  EXPECT_EQ(descfuzz::Take(), before);
}

TEST_F(StopLightTest, LightsCycleWithTheOvershootCarriedAndTheFirstLightAnswersForItsKey) {
  AiStopLightMgr::Create();
  AiStopLightMgr* m = AiStopLightMgr::spAiStopLightMgr;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mNumLights, 4);
  AiStopLightMgr::Create();  // once only
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr, m);

  // The first light with the key "crossing" answers for it; unknown keys get nothing.
  int first = -1;
  for (int i = 0; i < m->mNumLights && first < 0; ++i)
    if (m->mpSlots[i].key == Str_Crc32("crossing")) first = i;
  ASSERT_GE(first, 0);
  be_ptr<AiStopLightState>* slot = AiStopLightMgr::GetCurrentState(Str_Crc32("crossing"));
  EXPECT_EQ(slot, &m->mpSlots[first].state);
  EXPECT_EQ(AiStopLightMgr::GetCurrentState(Str_Crc32("nowhere")), nullptr);

  // Drive corner_main alone: 10 s then 3 s, frames of 0.5 s.
  int index = -1;
  for (int i = 0; i < m->mNumLights; ++i)
    if (m->mppDescs[i] == Light("corner_main")) index = i;
  ASSERT_GE(index, 0);
  const AiStopLightDesc* main = m->mppDescs[index];
  AiStopLightMgr::Slot& s = m->mpSlots[index];
  EXPECT_EQ(s.state.get(), &main->states[0]);
  EXPECT_EQ(m->mpTimeLeft[index], 10.0f);
  std::string states;
  for (int frame = 0; frame < 30; ++frame) {
    AiStopLightMgr::Update(0.5f);
    states += s.state.get() == &main->states[0] ? "0" : "1";
    // The 3 s state starts with the overshoot of 0.5 taken off.
    if (frame == 20) {
      EXPECT_EQ(m->mpTimeLeft[index], 2.5f);
    }
  }
  // Time left 0 after the 20th frame is not below 0: the change comes on the 21st.
  EXPECT_EQ(states, "000000000000000000001111110000");
  // Back in the 10 s state since the 27th frame (0.5 s over again), three frames ago.
  EXPECT_EQ(m->mpTimeLeft[index], 10.0f - 0.5f - 0.5f * 3);

  // One change a frame, however long the frame; the address follows the state.
  be_ptr<AiStopLightState>* held = &s.state;
  const AiStopLightState* before = held->get();
  AiStopLightMgr::Update(25.0f);
  EXPECT_NE(held->get(), before);
  EXPECT_EQ(m->mpStateIndex[index], 1u);

  // The light without states stays in state 0 for any frame.
  const u32 dark = Str_Crc32("dark");
  be_ptr<AiStopLightState>* darkSlot = AiStopLightMgr::GetCurrentState(dark);
  ASSERT_NE(darkSlot, nullptr);
  const AiStopLightState* still = darkSlot->get();
  for (float dt : {0.5f, 100.0f, 1e9f}) AiStopLightMgr::Update(dt);
  EXPECT_EQ(darkSlot->get(), still);

  AiStopLightMgr::Destroy();
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr, nullptr);
  AiStopLightMgr::Update(1.0f);  // nothing without a manager
  EXPECT_EQ(AiStopLightMgr::GetCurrentState(dark), nullptr);
}

TEST_F(StopLightTest, ARecordClaimingMoreThan32StatesCyclesThroughItsFirst32) {
  // A compiled file is not checked by the reader: a corrupt count must not take the cycle
  // past the record's end.
  auto* crowded = const_cast<AiStopLightDesc*>(Light("crowded_light"));
  ASSERT_NE(crowded, nullptr);
  crowded->numStates = 0xFFFFFFF0u;
  AiStopLightMgr::Create();
  AiStopLightMgr* m = AiStopLightMgr::spAiStopLightMgr;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(crowded->numStates, 32u);
  EXPECT_EQ(mConsole.Count("claims 4294967280 states, 32 are used"), 1) << mConsole.Text();
  be_ptr<AiStopLightState>* slot = AiStopLightMgr::GetCurrentState(Str_Crc32("crowded"));
  ASSERT_NE(slot, nullptr);
  // 33 long frames, one change each: round the 32 states and on to state 1.
  for (int i = 0; i < 33; ++i) {
    AiStopLightMgr::Update(40.0f);
    EXPECT_GE(slot->get(), &crowded->states[0]);
    EXPECT_LT(slot->get(), &crowded->states[AiStopLightDesc::kMaxStates]);
  }
  EXPECT_EQ(slot->get(), &crowded->states[1]);
}

TEST_F(StopLightTest, WithoutLightsTheManagerHasNone) {
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  AiDesc_Register();
  AiStopLightMgr::Create();
  ASSERT_NE(AiStopLightMgr::spAiStopLightMgr, nullptr);
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr->mNumLights, 0);
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr->mpSlots, nullptr);
  AiStopLightMgr::Update(1.0f);
  EXPECT_EQ(AiStopLightMgr::GetCurrentState(Str_Crc32("crossing")), nullptr);
}

// The component on a group of lamps (probe containers as children).
class TrafficLightComponentTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    if (HasFatalFailure()) return;
    static const char kGroups[] = R"(<archetypes>
      <archetype name="lampgroup" persistent="false">
        <component name="G" type="trafficlightmgr"><crc32 name="type" value="crossing"/></component>
      </archetype>
      <archetype name="lostgroup" persistent="false">
        <component name="G" type="trafficlightmgr"><crc32 name="type" value="nowhere"/></component>
      </archetype>
    </archetypes>)";
    ArchetypeMgr::ParseFile(kGroups, (int)sizeof kGroups - 1);
    DescMgr::Create(kDescMgrHeapSize);
    AiDesc_Register();
    const std::string text = DiscText();
    ASSERT_FALSE(text.empty());
    DescMgr::AddXML(text.data(), (int)text.size(), 1);
    for (const char* n : {"lamp_red_on", "lamp_green_off", "lamp_red_off", "lamp_green_on", "lamp_tick"}) Name(n);
    AiStopLightMgr::Create();
  }
  void TearDown() override {
    AiStopLightMgr::Destroy();
    DescMgr::Destroy();
    ContainerTest::TearDown();
  }
};

TEST_F(TrafficLightComponentTest, TheStatesMessagesGoToEveryChildOnTheFirstUpdateAndOnEachChange) {
  ComponentContainer* group = Make("lampgroup", "group");
  ComponentContainer* lost = Make("lostgroup", "lost");
  ASSERT_NE(group, nullptr);
  ASSERT_NE(lost, nullptr);
  auto* c = static_cast<TrafficLightMgrComponent*>(group->GetComponentByType(TrafficLightMgrComponent::kType));
  auto* none = static_cast<TrafficLightMgrComponent*>(lost->GetComponentByType(TrafficLightMgrComponent::kType));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(c->Key(), Str_Crc32("crossing"));
  ComponentContainer* lamp1 = Make("thing", "lamp1");
  ComponentContainer* lamp2 = Make("thing", "lamp2");
  ComponentContainer* bulb = Make("thing", "bulb");
  ComponentContainer* other = Make("thing", "other");
  group->AddChild(lamp1, 0, 0);
  group->AddChild(lamp2, 0, 0);
  lamp2->AddChild(bulb, 0, 0);
  lost->AddChild(other, 0, 0);

  // Which light answers for "crossing" is the registry's; make its first state the 10 s one.
  be_ptr<AiStopLightState>* slot = AiStopLightMgr::GetCurrentState(Str_Crc32("crossing"));
  ASSERT_NE(slot, nullptr);
  const AiStopLightDesc* main = Light("corner_main");
  ASSERT_NE(main, nullptr);
  *slot = const_cast<AiStopLightState*>(&main->states[0]);

  Log().clear();
  c->Update(1.0f / 60.0f);
  none->Update(1.0f / 60.0f);
  // Two messages reach each lamp and, through it, its bulb; the zero ones reach nobody.
  auto Count = [](const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line;
    return n;
  };
  for (const char* who : {"lamp1", "lamp2", "bulb"}) {
    EXPECT_EQ(Count(std::string(who) + ".A.msg lamp_red_on"), 1) << who;
    EXPECT_EQ(Count(std::string(who) + ".A.msg lamp_green_off"), 1) << who;
  }
  EXPECT_EQ(Count("other.A.msg lamp_red_on"), 0);
  int messages = 0;
  for (const std::string& l : Log()) messages += l.find(".A.msg ") != std::string::npos;
  EXPECT_EQ(messages, 6);

  // The same state again: nothing; a new state: its messages, the 25th last.
  Log().clear();
  c->Update(1.0f / 60.0f);
  EXPECT_EQ(Log(), std::vector<std::string>{});
  *slot = const_cast<AiStopLightState*>(&main->states[1]);
  c->Update(1.0f / 60.0f);
  EXPECT_EQ(Count("lamp1.A.msg lamp_red_off"), 1);
  EXPECT_EQ(Count("bulb.A.msg lamp_green_on"), 1);
  std::vector<std::string> lamp1Order;
  for (const std::string& l : Log())
    if (l.rfind("lamp1.A.msg", 0) == 0) lamp1Order.push_back(l);
  EXPECT_EQ(lamp1Order, (std::vector<std::string>{"lamp1.A.msg lamp_red_off", "lamp1.A.msg lamp_green_on",
                                                  "lamp1.A.msg lamp_tick"}));
}

}  // namespace
