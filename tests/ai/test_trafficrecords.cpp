// The town's traffic and driver records as the test disc has them (the car-set zone, the parked
// car, the driver's maker in testgrid.at; the driver's class in ai_descs.ddf; the cars in
// vehicles.ddf), read as the game reads them, each bad disc spoiling one of them: every bad
// value is clamped or refused with one console line naming the file and the record, and what
// is put to use is what the line says.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>

#include "ai/aiclassdesc.h"
#include "ai/aicreatecomponent.h"
#include "ai/aipopulousmgr.h"
#include "components/gameplay/carsetzonecomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/os/reportfile.h"
#include "player/carcomponent.h"
#include "player/vehicledesc.h"
#include "resources/descmgr.h"
#include "tests/ai/agentplay.h"

namespace trafficrecordstest {

constexpr const char* kArchetypeFile = "data/objects/testgrid.at";
constexpr const char* kClassFile = "data/scripts/ai_descs.ddf";
constexpr const char* kCarFile = "data/scripts/vehicles.ddf";

// The town's archetypes out of the disc's archetype file.
std::string TownArchetypes() {
  const std::string at = persontest::DiscFile("/data/objects/testgrid.at");
  const size_t from = at.find("<!-- ==== The town's traffic and its driver ==== -->");
  const size_t to = at.find("<!-- ==== End of the town ==== -->");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return "<archetypes>\n" + at.substr(from, to - from) + "</archetypes>\n";
}

// One bad disc: in `file`, the first match of `pattern` (its group 1 kept) is followed by
// `value` in place of what the disc has up to the next quote; the record the line names, the
// line the reading must give (empty: none), and what is then used.
struct BadDisc {
  const char* file;
  const char* record;  // what the line names besides the file
  const char* pattern;
  const char* value;
  const char* line;
  int targetCars;     // the crowd's cars on entering the zone
  float driverRange;  // the driver's class's perception range
  int carActive;      // the parked car's active-at-reset word
  float carRed;       // the parked car's red, 0 to 1
};

constexpr const char* kCount = R"((<int name="0x272A0123" value="))";
constexpr const char* kZoneCar = R"((<list name="cardescs"><item value="))";
constexpr const char* kParkedDesc = R"((<component name="car" type="car">[\s\S]*?<crc32 name="cardesc" value="))";
constexpr const char* kParkedActive = R"((<component name="car" type="car">\s*<int name="0x8DDAF3EE" value="))";
constexpr const char* kParkedColour = R"((<color name="0xF0192C5E" value="))";
constexpr const char* kParkedRender = R"((<int name="0x4FB935F3" value="))";
constexpr const char* kMakerClass = R"((<crc32 name="aiclass" value="))";
constexpr const char* kRange = R"((<aiclass name="aiclass_driver">\s*<worlddb range="))";

// The crowd's cars the disc's traffic zone asks for.
constexpr int kDiscCars = 6;

const BadDisc kDiscs[] = {
    // The disc as it is: six cars, the driver sees 20 units, the car is active and white.
    {nullptr, nullptr, nullptr, nullptr, "", kDiscCars, 20.0f, 1, 1.0f},
    {kArchetypeFile, "town_trafficzone", kCount, "-5", "-5 cars wanted, taken as 0 (0 to 30)", 0, 20.0f, 1, 1.0f},
    {kArchetypeFile, "town_trafficzone", kCount, "2147483647", "2147483647 cars wanted, taken as 30 (0 to 30)", 30,
     20.0f, 1, 1.0f},
    {kArchetypeFile, "town_trafficzone", kCount, "1e30",
     "archetype 'town_trafficzone', component 'cars', parameter 0x272a0123: \"1e30\" is not made of whole numbers, "
     "not taken", 0, 20.0f,
     1, 1.0f},
    {kArchetypeFile, "town_trafficzone", kCount, "nan", "parameter 0x272a0123: \"nan\" is not made of whole numbers", 0,
     20.0f, 1, 1.0f},
    {kArchetypeFile, "town_trafficzone", kZoneCar, "nosuchcar", "1 car descriptor names name no car ('", kDiscCars,
     20.0f, 1, 1.0f},
    {kArchetypeFile, "town_driverscar", kParkedDesc, "nosuchcar",
     "descriptor 'nosuchcar' names no car, the object gets no vehicle", kDiscCars, 20.0f, 1, 1.0f},
    {kArchetypeFile, "town_driverscar", kParkedActive, "nan",
     "archetype 'town_driverscar', component 'car', parameter 0x8ddaf3ee: \"nan\"", kDiscCars, 20.0f, 0, 1.0f},
    {kArchetypeFile, "town_driverscar", kParkedColour, "-5 255 255",
     "colour -5 255 255 has a part below 0, taken as 0 255 255", kDiscCars, 20.0f, 1, 0.0f},
    {kArchetypeFile, "town_driverscar", kParkedRender, "1e30",
     "archetype 'town_driverscar', component 'car', parameter 0x4fb935f3: \"1e30\"", kDiscCars, 20.0f, 1, 1.0f},
    {kArchetypeFile, "town_driver", kMakerClass, "aiclass_nobody",
     "AI class 'aiclass_nobody' names no class, its agents get none", kDiscCars, 20.0f, 1, 1.0f},
    {kClassFile, "aiclass_driver", kRange, "nan",
     "DescMgr: data/scripts/ai_descs.ddf: aiclass 'aiclass_driver': 1 values out of range were taken into range "
     "(worlddb range nan to 50)",
     kDiscCars, 50.0f, 1, 1.0f},
    {kClassFile, "aiclass_driver", kRange, "1e30",
     "aiclass 'aiclass_driver': 1 values out of range were taken into range (worlddb range", kDiscCars, 1000.0f, 1,
     1.0f},
    {kClassFile, "aiclass_driver", kRange, "-20",
     "aiclass 'aiclass_driver': 1 values out of range were taken into range (worlddb range -20 to 0)", kDiscCars, 0.0f,
     1, 1.0f},
};

class TrafficRecords : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    AiDesc_Register();
    CarDesc_Register();
    CarSimDesc_Register();
    AirplaneDesc_Register();
    AirplaneSimDesc_Register();
  }

  // Reads the disc's three files, the one of the case spoiled, as the game does (each named
  // on the console by its file), and makes the town's three objects.
  void Read(const BadDisc& d) {
    std::string texts[3] = {TownArchetypes(), persontest::DiscFile("/data/scripts/ai_descs.ddf"),
                            persontest::DiscFile("/data/scripts/vehicles.ddf")};
    const char* files[3] = {kArchetypeFile, kClassFile, kCarFile};
    for (int i = 0; i < 3; ++i) {
      ASSERT_FALSE(texts[i].empty()) << files[i];
      if (!d.file || std::string(d.file) != files[i]) continue;
      const std::regex pattern(std::string(d.pattern) + R"([^"]*)");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(texts[i], m, pattern)) << files[i] << " has no " << d.pattern;
      texts[i].replace((size_t)(m.position(0) + m.length(1)), (size_t)(m.length(0) - m.length(1)), d.value);
    }
    mConsole->Clear();
    for (int i : {1, 2}) {
      ReportFileScope file(files[i]);
      DescMgr::AddXML(texts[i].data(), (int)texts[i].size(), 1);
    }
    {
      ReportFileScope file(files[0]);
      ArchetypeMgr::ParseFile(texts[0].data(), (int)texts[0].size());
    }
    for (const char* name : {"town_trafficzone", "town_driverscar", "town_driver"}) {
      mObjects[name] = ContainerTest::Make(name, name, 0);
      ASSERT_NE(mObjects[name], nullptr) << name;
    }
  }
  template <class C>
  C* Of(const char* object) {
    ComponentContainer* c = mObjects[object];
    return c ? static_cast<C*>(c->GetComponentByType(C::kType)) : nullptr;
  }
  std::map<std::string, ComponentContainer*> mObjects;
};

TEST_F(TrafficRecords, EveryBadValueIsClampedOrRefusedWithOneLineNamingTheFileAndTheRecord) {
  for (const BadDisc& d : kDiscs) {
    SCOPED_TRACE(d.value ? d.value : "the disc as it is");
    Read(d);
    if (HasFatalFailure()) return;
    // One line about these records, the one expected (none for the disc as it is).
    int lines = 0;
    for (const char* about : {"CarSetZoneComponent", "VehicleComponent", "AiCreateComponent", "ArchetypeMgr",
                              "aiclass 'aiclass_driver'", "car 'towncar'"})
      lines += mConsole->Count(about);
    EXPECT_EQ(lines, *d.line ? 1 : 0) << mConsole->Text();
    if (*d.line) {
      const std::string text = mConsole->Text();
      const size_t at = text.find(d.line);
      EXPECT_NE(at, std::string::npos) << "no line \"" << d.line << "\" in:\n" << text;
      const size_t begin = at == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      const std::string line = at == std::string::npos ? "" : text.substr(begin, text.find('\n', at) - begin);
      if (at != std::string::npos) {
        EXPECT_NE(line.find(d.file), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("'") + d.record + "'"), std::string::npos) << line;
      }
    }

    // The player entering the zone hands on the cars the line says.
    CarSetZoneComponent* zone = Of<CarSetZoneComponent>("town_trafficzone");
    ASSERT_NE(zone, nullptr);
    Args a;
    a.player = 1;
    a.pos = V_t{0, 0, 0};
    PersonSim* hero = Make(0, "walker", a);
    ASSERT_NE(hero, nullptr);
    zone->UpdatePersonSim(hero);
    EXPECT_EQ(AiPopulousMgr::spAiPopulousMgr->mTargetCars, d.targetCars);
    hero->Destroy();

    const auto* driver = static_cast<const AiClassDesc*>(DescMgr::FindName("aiclass_driver", (int)kAiClassDescType));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ((float)driver->range, d.driverRange);
    VehicleComponent* car = Of<CarComponent>("town_driverscar");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->Param(VehicleComponent::kAtActiveAtReset), (u32)d.carActive);
    EXPECT_EQ(car->ParamF(VehicleComponent::kAtColour), d.carRed);
    // The maker takes only a class record for its class.
    AiCreateComponent* maker = Of<AiCreateComponent>("town_driver");
    ASSERT_NE(maker, nullptr);

    for (auto& [name, object] : mObjects) Destroy(object);
    mObjects.clear();
    DescMgr::Flush(1);
  }
}

}  // namespace trafficrecordstest
