/*
 * Checks how the vehicle descriptor types are registered, read from text, compiled, loaded back
 * and linked to one another. For each test the fixture creates the descriptor heap, registers the
 * types and reads the test disc's vehicle script, in that order. The tests then look records up by
 * name and type and compare single fields or whole byte images. Two tests also write the records
 * to a compiled file, destroy the manager and load the file into a fresh one, so any pointer found
 * before that point is dead afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "platform/os/reportfile.h"
#include "player/vehicledesc.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

// Reads the whole file in binary, so the text keeps its exact bytes and length. A file that can't
// be opened gives an empty string rather than an error, which is why the caller tests for empty.
std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Has to run after each DescMgr::Create and before any record is read. The four calls cover six
// types: the two damage types are also found afterwards, though they have no call of their own
// here.
void RegisterAll() {
  CarDesc_Register();
  CarSimDesc_Register();
  AirplaneDesc_Register();
  AirplaneSimDesc_Register();
}

// The cast is unchecked, so T has to match the type id passed beside it. Asking for u8 gives the
// raw bytes of a record instead. The result is null when no record of that type has the name, and
// it does not outlive DescMgr::Destroy.
template <typename T>
T* Find(const char* name, u32 type) {
  return static_cast<T*>(DescMgr::FindName(name, (int)type));
}

// The script gives angles in degrees while the records hold radians: 60 * kDeg is about 1.0472.
constexpr float kDeg = 3.14159265f / 180.0f;

class VehicleDescs : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    RegisterAll();
    const std::string text = DiscFile("/data/scripts/vehicles.ddf");
    // A fatal failure in SetUp makes gtest skip the test body, so a missing disc file is reported
    // once here and not as a run of failed lookups.
    ASSERT_FALSE(text.empty()) << "the test disc's vehicles.ddf is missing";
    DescMgr::AddXML(text.data(), (int)text.size(), 3);
  }
  void TearDown() override { DescMgr::Destroy(); }
  // As a member it is built before SetUp runs, so a test can also ask about lines printed while
  // the disc's script was being read.
  ConsoleCapture mConsole;
};

TEST_F(VehicleDescs, TypesRecordsAndDefaults) {
  // The sizes are exact byte counts, so adding, removing or resizing a field has to be matched
  // here. Only the car and the airplane have a fix-up, as they are the two records that link to a
  // damage record.
  const struct {
    const char* name;
    u32 type;
    int entries;
    u32 size;
    bool fixup;
  } kTypes[] = {
      {"car", kCarDescType, kCarDescEntries, 492, true},
      {"cardamage", kCarDamageDescType, kVehicleDamageDescEntries, 1400, false},
      {"airplane", kAirplaneDescType, kAirplaneDescEntries, 388, true},
      {"airplanedamage", kAirplaneDamageDescType, kVehicleDamageDescEntries, 112, false},
      {"carsim", kCarSimDescType, kCarSimDescEntries, 760, false},
      {"airplanesim", kAirplaneSimDescType, kAirplaneSimDescEntries, 788, false},
  };
  for (const auto& t : kTypes) {
    const DescMgr::DescType* d = DescMgr::GetType((int)t.type);
    ASSERT_NE(d, nullptr) << t.name;
    // A type's id is the checksum of its name, so renaming a type changes its id too.
    EXPECT_EQ(d->id, (int)CrcExact(t.name)) << t.name;
    EXPECT_EQ(d->entryCount, t.entries) << t.name;
    EXPECT_EQ(d->size, t.size) << t.name;
    EXPECT_EQ(d->fixup != nullptr, t.fixup) << t.name;
  }
  // Ties index 17 to its name, since the checks below address pieces by number.
  EXPECT_EQ(kCarPieceNames[17], std::string("hood"));

  // Every default of the plain car.
  const CarDesc* plain = Find<CarDesc>("plaincar", kCarDescType);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ((u32)plain->visual, 0u);
  EXPECT_EQ((s32)plain->fourdoor, 1);
  EXPECT_EQ((s32)plain->lights, 1);
  EXPECT_EQ((s32)plain->taxisign, 0);
  EXPECT_EQ((f32)plain->camera.lookat.y, 1.5f);
  EXPECT_EQ((f32)plain->camera.maxfovspeed, 200.0f);
  EXPECT_EQ((f32)plain->frontwheels.radius, 0.5f);
  EXPECT_EQ((f32)plain->frontwheels.zoffset, 1.0f);
  EXPECT_EQ((f32)plain->rearwheels.zoffset, -1.0f);
  EXPECT_EQ((u32)plain->frontwheels.mesh[0], 0u);
  // 45 degrees in radians.
  EXPECT_FLOAT_EQ((f32)plain->door.maxangle, 0.785398f);
  EXPECT_EQ((f32)plain->shadow.wheel, 0.7f);
  for (int i = 0; i < kCarPieces; ++i) EXPECT_EQ((s32)plain->pieceExist[i], 1) << i;
  EXPECT_EQ((f32)plain->healthGibhealth, 0.5f);
  EXPECT_EQ((f32)plain->explode.push, 10.0f);
  EXPECT_EQ((f32)plain->groundHalo.hlightLength, 4.5f);
  // The count is 0, yet the first colour slot still holds its default of 255: defaults fill list
  // entries beyond the count too.
  EXPECT_EQ((s32)plain->color.count, 0);
  EXPECT_EQ((f32)plain->color.rgb[0].x, 255.0f);
  EXPECT_EQ((u32)plain->sound.surfacearchetype, 0xE352E8D5u);

  // What the taxi sets.
  const CarDesc* taxi = Find<CarDesc>("taxi", kCarDescType);
  ASSERT_NE(taxi, nullptr);
  // Names of visuals, meshes and effects are kept as CrcLower checksums, not as text.
  EXPECT_EQ((u32)taxi->visual, CrcLower("taxi_visual"));
  EXPECT_EQ((s32)taxi->taxisign, 1);
  EXPECT_EQ((f32)taxi->camera.lookat.z, -1.0f);
  EXPECT_EQ((u32)taxi->frontwheels.mesh[0], CrcLower("taxi_wheel"));
  EXPECT_EQ((u32)taxi->frontwheels.mesh[3], CrcLower("taxi_wheel_lod3"));
  EXPECT_EQ((s32)taxi->frontwheels.steering, 1);
  EXPECT_FLOAT_EQ((f32)taxi->door.maxangle, 60.0f * kDeg);
  EXPECT_EQ((s32)taxi->pieceExist[17], 0);  // "hood"
  EXPECT_EQ((s32)taxi->pieceExist[24], 1);
  EXPECT_EQ((u32)taxi->healthFireparticles, CrcLower("fx_carfire"));
  EXPECT_EQ((s32)taxi->color.count, 2);
  EXPECT_EQ((f32)taxi->color.rgb[0].y, 200.0f);
  EXPECT_EQ((f32)taxi->color.rgb[1].x, 40.0f);

  // Damage pieces by name; "parent" names a piece of the list.
  const CarDamageDesc* dmg = Find<CarDamageDesc>("taxidamage", kCarDamageDescType);
  ASSERT_NE(dmg, nullptr);
  const VehicleDamagePieceDesc& hood = dmg->piece[17];
  EXPECT_EQ((f32)hood.minvel, 2.0f);
  EXPECT_NEAR((f32)hood.angle, 0.0f, 1e-6f);
  // The parent name is stored as an index into the same piece list, with -1 for no parent.
  EXPECT_EQ((s32)hood.parent, 1);  // "bumper_f"
  EXPECT_EQ((s32)hood.detachable, 0);
  EXPECT_EQ((s32)dmg->piece[13].hinged, 0);  // "door_lf"
  EXPECT_EQ((f32)dmg->piece[13].upaxis.y, 1.0f);
  EXPECT_EQ((f32)dmg->piece[0].maxvel, 30.0f);
  EXPECT_FLOAT_EQ((f32)dmg->piece[0].angle, -1.0f);
  EXPECT_EQ((s32)dmg->piece[0].parent, -1);
  EXPECT_EQ((f32)dmg->piece[0].direction.x, 1.0f);

  // An airplane's pieces have no names: "piece" changes nothing, in either record.
  const AirplaneDesc* plane = Find<AirplaneDesc>("biplane", kAirplaneDescType);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ((s32)plane->pieceExist[0], 1);
  EXPECT_EQ((s32)plane->pieceExist[1], 1);
  EXPECT_EQ((s32)plane->fourdoor, 0);
  EXPECT_EQ((u32)plane->psys.fire, CrcLower("fx_planefire"));  // "fireparticles" fills "fire"
  EXPECT_EQ((f32)plane->healthGibhealth, 1.0f);
  EXPECT_EQ((f32)plane->healthBurntime, 5.0f);
  const AirplaneDamageDesc* pdmg = Find<AirplaneDamageDesc>("biplanedamage", kAirplaneDamageDescType);
  ASSERT_NE(pdmg, nullptr);
  EXPECT_EQ((f32)pdmg->piece[0].minvel, 1.0f);

  // Curves fill in order; angles in radians; the drive by name.
  const CarSimDesc* sim = Find<CarSimDesc>("taxisim", kCarSimDescType);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ((f32)sim->mass, 1200.0f);
  // The count follows the number of curve elements read, and a curve with no elements keeps a
  // count of 0.
  EXPECT_EQ((s32)sim->numSpeedcurve, 2);
  EXPECT_FLOAT_EQ((f32)sim->speedcurve[0].steer, 35.0f * kDeg);
  EXPECT_EQ((f32)sim->speedcurve[1].speed, 30.0f);
  EXPECT_EQ((s32)sim->numSlipcurve, 1);
  EXPECT_EQ((s32)sim->numHandbrakecurve, 0);
  EXPECT_EQ((s32)sim->drive, 1);
  EXPECT_EQ((f32)sim->frontsuspension.decompressdamping, 8.5f);
  EXPECT_EQ((f32)sim->frictionRoll, 0.002f);
  const AirplaneSimDesc* psim = Find<AirplaneSimDesc>("biplanesim", kAirplaneSimDescType);
  ASSERT_NE(psim, nullptr);
  // The airplane's simulation record embeds a whole car simulation record, so mass and drive are
  // reached through it.
  EXPECT_EQ((s32)psim->car.drive, 2);
  EXPECT_EQ((f32)psim->car.mass, 600.0f);
  EXPECT_EQ((s32)psim->onrail, 1);
  EXPECT_EQ((f32)psim->maxairspeed, 60.0f);
  EXPECT_EQ((f32)psim->airturnspeed, 100.0f);
}

TEST_F(VehicleDescs, DamageFixUpIsRepeatableAndNullWhenMissing) {
  // The second pass runs Fixup over records that are already linked; it has to give the same
  // pointers again.
  for (int run = 0; run < 2; ++run) {
    DescMgr::Fixup();
    const CarDesc* plain = Find<CarDesc>("plaincar", kCarDescType);
    const CarDesc* taxi = Find<CarDesc>("taxi", kCarDescType);
    const AirplaneDesc* plane = Find<AirplaneDesc>("biplane", kAirplaneDescType);
    ASSERT_TRUE(plain && taxi && plane);
    // The plain car ends with a null damage link, so users of the link have to allow for null.
    EXPECT_EQ(plain->damage.get(), nullptr) << run;
    EXPECT_EQ(taxi->damage.get(), Find<CarDamageDesc>("taxidamage", kCarDamageDescType)) << run;
    EXPECT_EQ(plane->damage.get(), Find<AirplaneDamageDesc>("biplanedamage", kAirplaneDamageDescType)) << run;
  }
  // A damage name no record has.
  const char* text = "<descriptors><car name=\"lost\"><desc damage=\"nowhere\"/></car></descriptors>";
  // This record arrives after the earlier fix-ups, so Fixup has to run once more before its link
  // is looked at.
  DescMgr::AddXML(text, (int)std::strlen(text), 4);
  DescMgr::Fixup();
  EXPECT_EQ(Find<CarDesc>("lost", kCarDescType)->damage.get(), nullptr);
}

TEST_F(VehicleDescs, TextCompiledAndLoadedRecordsAreByteIdentical) {
  const struct {
    const char* name;
    u32 type;
    u32 size;
  } kRecords[] = {
      {"taxi", kCarDescType, 492},         {"plaincar", kCarDescType, 492},
      {"towncar", kCarDescType, 492},
      {"taxidamage", kCarDamageDescType, 1400}, {"taxisim", kCarSimDescType, 760},
      {"biplane", kAirplaneDescType, 388}, {"biplanedamage", kAirplaneDamageDescType, 112},
      {"biplanesim", kAirplaneSimDescType, 788},
  };
  // Copies, not pointers, because the originals go away with DescMgr::Destroy below. They are
  // taken before any Fixup, as are the loaded bytes they are compared with, so resolved damage
  // links play no part in the comparison.
  std::vector<std::vector<u8>> text;
  for (const auto& r : kRecords) {
    const u8* p = Find<u8>(r.name, r.type);
    ASSERT_NE(p, nullptr) << r.name;
    text.emplace_back(p, p + r.size);
  }
  std::vector<u8> file;
  // Eight matches the rows of kRecords, so a vehicle added to the disc's script changes this
  // number and needs a row above.
  ASSERT_EQ(DdfWriter_Write(file, -1), 8);
  // Starting from an empty manager proves that the records found below came from the compiled file
  // and not from the text.
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  RegisterAll();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  for (size_t i = 0; i < std::size(kRecords); ++i) {
    const u8* p = Find<u8>(kRecords[i].name, kRecords[i].type);
    ASSERT_NE(p, nullptr) << kRecords[i].name;
    // Compares every byte of the record, so padding and unused list entries have to match as well
    // as the named fields.
    EXPECT_EQ(std::vector<u8>(p, p + kRecords[i].size), text[i]) << kRecords[i].name;
  }
  // The loaded taxi still finds its damage by name.
  DescMgr::Fixup();
  EXPECT_EQ(Find<CarDesc>("taxi", kCarDescType)->damage.get(), Find<CarDamageDesc>("taxidamage", kCarDamageDescType));
}

// Numbers that break a vehicle (a wheel radius that is not one, a simulation whose every
// number is 1e30) are taken into their ranges as the records are read, text or compiled, with
// one line naming the file and the record; the test disc's own records are in range.
TEST_F(VehicleDescs, NumbersOutOfRangeAreTakenIntoRangeWithALineNamingTheRecord) {
  // A baseline for the disc's own records, which SetUp has already read by now.
  EXPECT_EQ(mConsole.Count("out of range"), 0) << mConsole.Text();
  const char* text = R"(<descriptors>
<car name="badwheel"><frontwheels radius="nan" xoffset="1e30"/><rearwheels zoffset="-inf"/><door maxangle="1e30"/>
  <color rgb="300 -5 nan"/></car>
<carsim name="wildsim"><body mass="1e30" masscenter="1e30 nan -1e30"/>
  <speedcurve speed="1e30" accel="1e30" steer="1e30"/><speedcurve speed="-1e30" accel="-1e30" steer="-1e30"/>
  <frontsuspension spring="1e30"/><friction air="1e30"/><settings steerspeed="1e30"/></carsim>
<airplanesim name="wildplane"><body mass="nan"/><settings maxairspeed="1e30" airturnspeed="-1e30"/></airplanesim>
<airplane name="wildplane2"><frontwheels radius="1e30" yoffset="nan"/></airplane>
</descriptors>)";
  {
    // AddXML receives only text and no path; this scope supplies the file name that the console
    // lines are expected to carry.
    ReportFileScope file("data/scripts/vehicles.ddf");
    DescMgr::AddXML(text, (int)std::strlen(text), 5);
  }
  // One line per record, not per number: 'badwheel' alone has seven bad values and still counts
  // once.
  for (const char* record : {"car 'badwheel'", "carsim 'wildsim'", "airplanesim 'wildplane'", "airplane 'wildplane2'"})
    EXPECT_EQ(mConsole.Count(std::string("DescMgr: data/scripts/vehicles.ddf: ") + record), 1) << mConsole.Text();
  const CarDesc* car = Find<CarDesc>("badwheel", kCarDescType);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ((float)car->frontwheels.radius, 0.5f);  // not a number: the default
  EXPECT_EQ((float)car->frontwheels.xoffset, 100.0f);
  // An infinity is treated like any number that is too large and goes to the nearer limit; only
  // "nan" falls back to the default.
  EXPECT_EQ((float)car->rearwheels.zoffset, -100.0f);
  EXPECT_NEAR((float)car->door.maxangle, 180.0f * kDeg, 1e-5f);
  EXPECT_EQ((float)car->color.rgb[0].x, 255.0f);
  EXPECT_EQ((float)car->color.rgb[0].y, 0.0f);
  // The three channels show the three cases: 300 is cut to 255, -5 is raised to 0, and "nan" takes
  // the default of 255.
  EXPECT_EQ((float)car->color.rgb[0].z, 255.0f);
  const CarSimDesc* sim = Find<CarSimDesc>("wildsim", kCarSimDescType);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ((float)sim->mass, 1e6f);
  EXPECT_EQ((float)sim->masscenter.x, 100.0f);
  EXPECT_EQ((float)sim->masscenter.y, 0.0f);
  EXPECT_EQ((float)sim->masscenter.z, -100.0f);
  ASSERT_EQ((s32)sim->numSpeedcurve, 2);
  // The two curve points push the same fields past both ends. Speed runs from 0 to 100,
  // acceleration from -100 to 100, and steering from -80 to 80 degrees, about 1.3963 radians.
  EXPECT_EQ((float)sim->speedcurve[0].speed, 100.0f);
  EXPECT_EQ((float)sim->speedcurve[0].accel, 100.0f);
  EXPECT_NEAR((float)sim->speedcurve[0].steer, 80.0f * kDeg, 1e-5f);
  EXPECT_EQ((float)sim->speedcurve[1].speed, 0.0f);
  EXPECT_EQ((float)sim->speedcurve[1].accel, -100.0f);
  EXPECT_NEAR((float)sim->speedcurve[1].steer, -80.0f * kDeg, 1e-5f);
  EXPECT_EQ((float)sim->frontsuspension.spring, 1e6f);
  EXPECT_EQ((float)sim->frictionAir, 100.0f);
  EXPECT_EQ((float)sim->steerspeed, 100.0f);
  const AirplaneSimDesc* plane = Find<AirplaneSimDesc>("wildplane", kAirplaneSimDescType);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ((float)plane->car.mass, 1000.0f);
  EXPECT_EQ((float)plane->maxairspeed, 1000.0f);
  EXPECT_EQ((float)plane->airturnspeed, 0.0f);
  const AirplaneDesc* plane2 = Find<AirplaneDesc>("wildplane2", kAirplaneDescType);
  ASSERT_NE(plane2, nullptr);
  EXPECT_EQ((float)plane2->frontwheels.radius, 10.0f);
  EXPECT_EQ((float)plane2->frontwheels.yoffset, 0.0f);

  // A compiled file holding the same kind of numbers, and a list count past its capacity.
  CarSimDesc* taxisim = Find<CarSimDesc>("taxisim", kCarSimDescType);
  ASSERT_NE(taxisim, nullptr);
  // Writing into the live record skips the range check made while reading text, so the bad values
  // reach the compiled file and LoadFile has to catch them.
  taxisim->mass = std::nanf("");
  taxisim->speedcurve[1].accel = 1e30f;
  taxisim->numSpeedcurve = 999;
  std::vector<u8> file;
  ASSERT_GT(DdfWriter_Write(file, -1), 0);
  // Leaves taxisim dangling; it is looked up again after the load before it is used.
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  RegisterAll();
  // Drops the lines printed for the text records above, so the counts below cover the load alone.
  mConsole.Clear();
  {
    ReportFileScope scope("data/scripts/vehicles.ddf");
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  }
  EXPECT_EQ(mConsole.Count("DescMgr: data/scripts/vehicles.ddf: carsim 'taxisim'"), 1) << mConsole.Text();
  taxisim = Find<CarSimDesc>("taxisim", kCarSimDescType);
  ASSERT_NE(taxisim, nullptr);
  EXPECT_EQ((float)taxisim->mass, 1000.0f);
  // The count is cut to the list's capacity, not restored to the 2 it had before: 999 would index
  // past the array.
  EXPECT_EQ((s32)taxisim->numSpeedcurve, kVehicleSimMaxCurve);
  EXPECT_EQ((float)taxisim->speedcurve[1].accel, 100.0f);
  EXPECT_EQ((float)taxisim->speedcurve[0].accel, 8.0f);  // sound values stay
  // The closing quote keeps 'taxisim' from matching, so this shows that a record already in range
  // prints no line.
  EXPECT_EQ(mConsole.Count("'taxi'"), 0);
}

}  // namespace
