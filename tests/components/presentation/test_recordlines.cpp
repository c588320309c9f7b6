// Values of the level's objects (their archetypes' records and their level instances) that
// would change what a session shows without a word: a relay's or a use's message nothing
// hears (its archetype's or its level record's) or a relay naming no object, a note nothing
// hears or one at the very end of its animation, the water's drop interval of 0, a rail camera
// that never follows, a rail-camera zone naming no camera, a level record giving a parameter
// twice, an object whose archetype is in no file. Each gets one line naming the object, its
// level and its archetype's file and line, and the value's defined result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animatorcomponent.h"
#include "components/gameplay/railcamzonecomponent.h"
#include "components/presentation/railcameracomponent.h"
#include "components/presentation/watercomponent.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentsends.h"
#include "objects/namecensus.h"
#include "platform/os/reportfile.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/romtext.h"
#include "tools/vapstext.h"

namespace {

using namespace containertest;
using romtext::Rom;
using romtext::Track;

// Archetypes, one a line. Each row's objects carry names of their own (a number after the
// name): the census of names takes in every archetype loaded, so no row's records may answer
// another's.
std::string Archetype(const char* name, const char* type, const std::string& params) {
  return std::string("<archetype name=\"") + name + "\"><component name=\"" +
         (std::string(type) == "railcamzone" ? "railcam"
          : std::string(type) == "messager"  ? "relay"
                                             : type) +
         "\" type=\"" + type + "\">" + params + "</component></archetype>\n";
}
std::string Crc(const char* key, const char* value) {
  return std::string("<crc32 name=\"") + key + "\" value=\"" + value + "\"/>";
}
std::string Float(const char* key, const char* value) {
  return std::string("<float name=\"") + key + "\" value=\"" + value + "\"/>";
}
// A map table's relay: on its use it sends its message to the objects listed.
std::string Table(const char* name, const char* sends, const char* lists) {
  return Archetype(name, "messager",
                   Crc("startmessage", "use") + Crc("sendmessage", sends) +
                       (*lists ? std::string("<list name=\"objlist\"><item value=\"") + lists + "\"/></list>" : ""));
}
std::string Animator(const char* name, const char* plays) {
  return Archetype(
      name, "animator",
      Crc("startmessage", "open_lid") + "<bool name=\"0xA050A7DC\" value=\"true\"/>" + Float("0x6F949845", plays));
}
std::string Pool(const char* name, const char* interval) {
  return Archetype(name, "water",
                   Float("0x214C5EE1", "2") + Float("0xCF423FCD", "2") + Float("0x17B8B568", "0.5") +
                       Float("0x700F6884", "1") + Float("0x440E3A6A", "0.98") + Float("0x56CB94AF", interval) +
                       Float("0x99B49ABC", "0.02"));
}
std::string Zone(const char* name, bool on, const char* camera) {
  return Archetype(name, "railcamzone",
                   std::string("<bool name=\"isactive\" value=\"") + (on ? "true" : "false") + "\"/>" +
                       (*camera ? Crc("0x5E237E06", camera) : ""));
}
// A map table's use: its reach, its interact mode and the message its use sends.
std::string User(const char* name, const char* sends) {
  return std::string("<archetype name=\"") + name + "\"><component name=\"trigger\" type=\"trigger\"/>" +
         "<component name=\"interact\" type=\"interact\">" + Crc("interactmode", "normal") +
         Crc("activatemessage", sends) + "</component></archetype>\n";
}
const std::string kArchetypes =
    "<archetypes>\n" + Table("table1", "lamp1_on", "lamp1") +
    Archetype("lamp1", "light", Crc("startmessage", "lamp1_on")) + Table("table2", "lamp2_on", "lamp2") +
    Archetype("lamp2", "light", Crc("startmessage", "lamp2_onn")) + Table("table3", "lamp3_on", "lmp3") +
    Archetype("lamp3", "light", Crc("startmessage", "lamp3_on")) + Table("table4", "heard_by_script", "") +
    Animator("lid", "1") + Animator("spinner", "0") + Pool("pool0", "0") + Pool("pool1", "1000000") +
    Archetype("rail9600", "railcamera", Float("0x5C6BB259", "9600")) +
    Archetype("rail0", "railcamera", Float("0x5C6BB259", "0")) +
    Archetype("railback", "railcamera", Float("0x5C6BB259", "-9600")) + Zone("zonerail", true, "rail9600") +
    Zone("zonescript", true, "cam_by_script") + Zone("zonenone", true, "") + Zone("zonemisspelt", true, "rial9600") +
    Zone("zoneoff", false, "rial9600") + User("user1", "table_usd") + User("user2", "heard_by_script") +
    "</archetypes>\n";

// Where the archetype stands, as the lines name it.
std::string Written(const char* archetype) {
  const size_t at = kArchetypes.find(std::string("<archetype name=\"") + archetype + "\"");
  const long line = std::count(kArchetypes.begin(), kArchetypes.begin() + (long)at, '\n') + 1;
  return std::string("archetype '") + archetype + "' (data/objects/records.at line " + std::to_string(line) + ")";
}

constexpr const char* kLevel = "data/levels/records/records";

// A note at the time (ticks) sending the message.
vaps::TrackKey Note(float ticks, const char* message) {
  return {ticks, {0, 0, 0, 0, 0, 0, 0, (double)CrcLower(message)}};
}
// The level's property records of one component: its name and type, then its parameters'
// keys and words.
std::string Records(const char* component, const char* type, const std::vector<std::pair<u32, u32>>& params) {
  std::string t = "entry 14\n" + romtext::Record(CrcLower(component), 0, {CrcLower(type)}, params.empty());
  for (size_t i = 0; i < params.size(); ++i)
    t += romtext::Record(params[i].first, 2, {params[i].second}, i + 1 == params.size());
  return t + "end\n";
}

std::string Hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// A turn of the lid: upright to a quarter turn about x in a second.
std::string Turn() { return Track(kRomEntryTrack1, kKeyLinQ, {{0, {0, 0, 0, 1}}, {4800, {0.7071, 0, 0, 0.7071}}}); }

class RecordLines : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    {
      ReportFileScope file("data/objects/records.at");
      ArchetypeMgr::ParseFile(kArchetypes.c_str(), (int)kArchetypes.size());
    }
    // The mission's script names what it hears and the cameras it knows.
    const std::string script =
        "function hears(self, msg) if msg == 'heard_by_script' or msg == 'opened' then x = 1 end end "
        "function cameras(zone) if zone == 'cam_by_script' then x = 2 end end "
        "function holds(self, msg) if \"tested_text\" ~= msg then y = 'held_by_script' end end";
    ASSERT_EQ(DScriptMgr::LoadScript(script.data(), (int)script.size(), "data/scripts/mission.ds"), 1);
    for (const char* n : {"relay",     "animator",  "water",  "rail",   "railcam",  "lamp2_on", "lmp3",
                          "unheard",   "rial9600",  "table2", "table3", "lid_b",    "lid_d",    "pool_b",
                          "rail_b",    "rail_c",    "zone_c", "zone_d", "railback", "interact", "activatemessage",
                          "table_usd", "use_missp", "user_a", "user_c", "user_e",   "chest_a",  "user_f",
                          "user_h",    "maptable_read", "held_by_script"})
      Corvanth::ReverseCrc32Mgr::Instance()->Add(n);
  }
};

TEST_F(RecordLines, LevelValuesThatChangePlayUnsaidAreNamedOnceWithTheirObjectAndFile) {
  // The rail's path, for the rail cameras.
  const std::string path = Track(kRomEntryPath, kKeySplV, romtext::Straight({{0, 0, 0}, {0, 0, 5}}));
  struct Row {
    const char* what;
    std::vector<std::string> objects;  // rom instance records: name, archetype, entries
    std::string line;                  // "": none
    std::function<void(const std::vector<ComponentContainer*>&)> check;
    bool made = true;  // its objects are made
  };
  constexpr u32 kActivate = 0x253B536C, kStart = 0x8541406C, kText = 0x9226145B;
  auto rom = [](const char* name, const char* archetype, const std::string& entries = "") {
    return Rom(name, archetype, {0, 0, 0}, entries);
  };
  auto rate = [](f32 want) {
    return [want](const std::vector<ComponentContainer*>& made) {
      auto* rail = static_cast<RailCameraComponent*>(made[0]->GetComponentByType(RailCameraComponent::kType));
      ASSERT_NE(rail, nullptr);
      EXPECT_EQ(be_load<f32>(rail->mParams + RailCameraComponent::kRate), want);
    };
  };
  auto interval = [](f32 want) {
    return [want](const std::vector<ComponentContainer*>& made) {
      auto* water = static_cast<WaterComponent*>(made[0]->GetComponentByType(WaterComponent::kType));
      ASSERT_NE(water, nullptr);
      EXPECT_EQ(water->Float(WaterComponent::kDropInterval), want);
    };
  };
  const f32 inf = INFINITY;
  // "<who> - object 'o' in level ... of archetype 'a' (file line n): "
  auto who = [](const char* component, const char* object, const char* archetype) {
    return std::string(component) + " - object '" + object + "' in level " + kLevel + " of " + Written(archetype) +
           ": ";
  };
  const Row rows[] = {
      {"a relay a lamp hears", {rom("table1", "table1"), rom("lamp1", "lamp1")}, "", nullptr},
      {"a relay whose lamp listens for another message",
       {rom("table2", "table2"), rom("lamp2", "lamp2")},
       who("MessagerComponent", "table2", "table2") +
           "component 'relay': sendmessage 'lamp2_on' is heard by nothing: no component listens for it and no "
           "loaded script tests for it\n",
       nullptr},
      {"a relay naming no object",
       {rom("table3", "table3"), rom("lamp3", "lamp3")},
       who("MessagerComponent", "table3", "table3") +
           "component 'relay': its list names object 'lmp3', which neither the level nor a script holds: its "
           "messages go nowhere\n",
       nullptr},
      {"a relay a script hears", {rom("table4", "table4")}, "", nullptr},
      {"a note a script hears",
       {rom("lid_a", "lid", Turn() + Track(kRomEntryData, kKeyNote, {Note(2880, "opened")}))},
       "",
       nullptr},
      {"a note nothing hears",
       {rom("lid_b", "lid", Turn() + Track(kRomEntryData, kKeyNote, {Note(2880, "unheard")}))},
       who("AnimatorComponent", "lid_b", "lid") + "component 'animator': note message 'unheard' is heard by nothing",
       nullptr},
      {"a note after the lid's turn",
       {rom("lid_d", "lid", Turn() + Track(kRomEntryData, kKeyNote, {Note(5280, "opened")}))},
       who("AnimatorComponent", "lid_d", "lid") +
           "its note at 1.1 s lies at the end of its animation (0 s to 1.1 s): a play ends before the note sounds, "
           "which it does only where the animation loops\n",
       nullptr},
      {"a note at the end of an endless play",
       {rom("spin_a", "spinner", Turn() + Track(kRomEntryData, kKeyNote, {Note(4800, "opened")}))},
       "",
       nullptr},
      {"water whose drops come a second apart", {rom("pool_a", "pool1")}, "", interval(1000000.0f)},
      {"water with a drop interval of 0",
       {rom("pool_b", "pool0")},
       "WaterComponent::Init - object 'pool_b' in level " + std::string(kLevel) + " of " + Written("pool0") +
           ": drop interval 0 s is shorter than a step of the water (0.02 s) or no number: no drops fall\n",
       interval(inf)},
      {"a rail camera following", {rom("rail9600", "rail9600", path)}, "", rate(9600.0f)},
      {"a rail camera of rate 0",
       {rom("rail_b", "rail0", path)},
       who("RailCameraComponent::Init", "rail_b", "rail0") +
           "follow rate 0: the camera point stays where it first lands on the rail\n",
       rate(0.0f)},
      {"a rail camera running back",
       {rom("rail_c", "railback", path)},
       who("RailCameraComponent::Init", "rail_c", "railback") +
           "follow rate -9600 (rail ticks a second) is below 0 or no number: 0 taken",
       rate(0.0f)},
      {"a zone naming a rail of the level",
       {rom("zone_a", "zonerail"), rom("rail9600", "rail9600", path)},
       "",
       nullptr},
      {"a zone naming a camera the script knows", {rom("zone_b", "zonescript")}, "", nullptr},
      {"a zone naming no camera",
       {rom("zone_c", "zonenone")},
       who("RailCamZoneComponent::Init", "zone_c", "zonenone") +
           "it names no camera: while the hero is in it, the mission's camera function is given none\n",
       nullptr},
      {"a zone naming a camera nothing has",
       {rom("zone_d", "zonemisspelt")},
       who("RailCamZoneComponent::Init", "zone_d", "zonemisspelt") +
           "its camera 'rial9600' is named by no object of the level and no script",
       nullptr},
      {"a zone that is off", {rom("zone_e", "zoneoff")}, "", nullptr},
      {"a use whose message nothing hears",
       {rom("user_a", "user1")},
       who("InteractComponent", "user_a", "user1") +
           "component 'interact': activatemessage 'table_usd' is heard by nothing: no component listens for it and no "
           "loaded script tests for it\n",
       nullptr},
      {"a use whose message a script hears", {rom("user_b", "user2")}, "", nullptr},
      {"a use whose level record sends a message nothing hears",
       {rom("user_c", "user2", Records("interact", "interact", {{kActivate, CrcLower("use_missp")}}))},
       who("InteractComponent", "user_c", "user2") + "component 'interact': activatemessage 'use_missp' is heard by "
                                                     "nothing",
       nullptr},
      {"a use whose level record sends what a lamp's level record hears",
       {rom("lamp_d", "lamp1", Records("light", "light", {{kStart, CrcLower("lamp_d_on")}})),
        rom("user_d", "user2", Records("interact", "interact", {{kActivate, CrcLower("lamp_d_on")}}))},
       "",
       nullptr},
      {"a use whose level record sends a text a script tests its message against",
       {rom("user_g", "user2", Records("interact", "interact", {{kActivate, CrcLower("tested_text")}}))},
       "",
       nullptr},
      // A script's constant that it does not test the message against hears nothing.
      {"a use whose level record sends what a script holds without testing for it",
       {rom("user_h", "user2", Records("interact", "interact", {{kActivate, CrcLower("held_by_script")}}))},
       who("InteractComponent", "user_h", "user2") + "component 'interact': activatemessage 'held_by_script' is "
                                                     "heard by nothing",
       nullptr},
      // Only a parameter that listens hears: a prompt's text of the same name does not.
      {"a use whose level record sends its own prompt's text",
       {rom("user_f", "user2",
            Records("interact", "interact", {{kActivate, CrcLower("maptable_read")}, {kText, CrcLower("maptable_read")}}))},
       who("InteractComponent", "user_f", "user2") + "component 'interact': activatemessage 'maptable_read' is heard by "
                                                     "nothing",
       nullptr},
      {"a level record that gives a parameter twice",
       {rom("user_e", "user2",
            Records("interact", "interact",
                    {{kActivate, CrcLower("use_missp")}, {kActivate, CrcLower("heard_by_script")}}))},
       "ComponentContainerGeneral: object 'user_e' in level " + std::string(kLevel) + " of " + Written("user2") +
           ": its level's records give component 'interact' parameter 'activatemessage' twice: the last one is "
           "taken\n",
       nullptr},
      {"an object whose archetype is in no file",
       {rom("chest_a", "chest")},
       "ComponentContainerMgr::CreateContainer - object 'chest_a' in level " + std::string(kLevel) +
           ": its archetype '0x" + Hex(CrcLower("chest")) +
           "(reverse lookup n/a)' is in no archetype file read: no object is made\n",
       nullptr,
       false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string records;
    for (const std::string& o : r.objects) records += o;
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
    ComponentContainer_SetLevel(kLevel);
    mConsole->Clear();
    std::vector<ComponentContainer*> made;
    // Each object twice over: a cell that streams in again says nothing more.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& o : r.objects) {
        const std::string name = o.substr(7, o.find('\n') - 7);
        ComponentContainer* c = Place(name.c_str());
        ASSERT_EQ(c != nullptr, r.made);
        if (c) made.push_back(c);
      }
      if (pass == 0 && r.check) r.check(made);
    }
    EXPECT_EQ(mConsole->Count("\n"), r.line.empty() ? 0 : 1) << mConsole->Text();
    if (!r.line.empty()) EXPECT_EQ(mConsole->Count(r.line), 1) << mConsole->Text();
    for (ComponentContainer* c : made) Destroy(c);
    ComponentContainer_SetLevel(nullptr);
    ++n;
  }
  EXPECT_EQ(n, (int)(sizeof rows / sizeof rows[0]));
}

}  // namespace

namespace {

// Every parameter by which a component sends a message (objects/componentsends.h) is one of
// its type's registered parameters, and its Init says when what it sends is heard by nothing:
// a component of each such type whose parameter names a message nothing hears makes the line
// naming it (a word, each item of a list, the message column of a table's rows).
TEST_F(RecordLines, EveryMessageAComponentSendsIsCheckedByItsInit) {
  std::string text = "<archetypes>\n";
  for (size_t i = 0; i < kComponentSendCount; ++i) {
    const ComponentSend& s = kComponentSends[i];
    SCOPED_TRACE(std::string(s.type) + " " + s.name);
    const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(ComponentSend_TypeKey(s));
    ASSERT_NE(t, nullptr);
    const ComponentStructDescEntry* e = Component_FindEntry(t->table, t->count, ComponentSend_NameKey(s));
    ASSERT_NE(e, nullptr);
    const std::string unheard = "unheard_" + std::to_string(i);
    std::string row;
    if (e->type == kParamInt) {
      EXPECT_LT(s.column, 0);
      row = Crc(s.name, unheard.c_str());
    } else if (e->type == kParamList) {
      EXPECT_LT(s.column, 0);
      row = std::string("<list name=\"") + s.name + "\"><item value=\"" + unheard + "\"/></list>";
    } else {
      ASSERT_EQ(e->type, (u32)kParamTable);
      ASSERT_GE(s.column, 0);
      const int columns = (int)e->size / 4;
      ASSERT_LT(s.column, columns);
      row = std::string("<multilist name=\"") + s.name + "\" numlists=\"" + std::to_string(columns) +
            "\" numitems=\"1\">";
      for (int k = 0; k < columns; ++k)
        row += k == s.column ? "<mllist type=\"crc32\"><mlitem value=\"" + unheard + "\"/></mllist>"
                             : std::string("<mllist type=\"float\"><mlitem value=\"1\"/></mllist>");
      row += "</multilist>";
    }
    text += "<archetype name=\"send" + std::to_string(i) + "\" persistent=\"false\"><component name=\"c\" type=\"" +
            s.type + "\">" + row + "</component></archetype>\n";
  }
  text += "</archetypes>\n";
  ArchetypeMgr::ParseFile(text.c_str(), (int)text.size());
  for (size_t i = 0; i < kComponentSendCount; ++i) {
    SCOPED_TRACE(std::string(kComponentSends[i].type) + " " + kComponentSends[i].name);
    mConsole->Clear();
    ComponentContainer* c = Make(("send" + std::to_string(i)).c_str(), ("sender" + std::to_string(i)).c_str());
    EXPECT_EQ(mConsole->Count("'unheard_" + std::to_string(i) + "' is heard by nothing"), 1) << mConsole->Text();
    c->Release();
  }
}

}  // namespace

namespace {

// Every parameter of a registered component type that the game's data names as a message
// ("...message", "...messages", "...msg") either sends it (a row of objects/componentsends.h's
// sends) or listens for it (one of its listening names): a parameter in neither is one whose
// sends nothing checks, or whose listening hears nothing, in the game and in the level writer.
TEST_F(RecordLines, EveryParameterTheDataNamesAsAMessageSendsOrListensByATableRow) {
  // The names the archetype files and the level descriptions give, by their keys.
  std::map<u32, std::string> names;
  const std::regex named("name=\"([A-Za-z0-9_]+)\"|\\b(?:set|add) \\w+ \\w+ ([a-z0-9_]+)");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Z_DISC_SOURCE)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".at" && ext != ".txt") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    for (std::sregex_iterator m(t.begin(), t.end(), named), end; m != end; ++m) {
      std::string n = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
      std::transform(n.begin(), n.end(), n.begin(), [](char c) { return (char)std::tolower((unsigned char)c); });
      names.emplace(CrcLower(n.c_str()), n);
    }
  }
  struct Seen {
    const std::map<u32, std::string>* names;
    std::vector<std::string> missing;
    int messages = 0;
  } seen{&names, {}, 0};
  ArchetypeMgr::ForEachComponentType(
      [](u32 type, const ArchetypeMgr::ComponentType* t, void* user) {
        Seen& s = *static_cast<Seen*>(user);
        static const std::regex message(".*(message|messages|msg|msgs)");
        for (int i = 0; t->table && i < t->count; ++i) {
          const ComponentStructDescEntry& e = t->table[i];
          if (e.type != kParamInt && e.type != kParamList && e.type != kParamTable) continue;
          auto name = s.names->find(e.name);
          if (name == s.names->end() || !std::regex_match(name->second, message)) continue;
          ++s.messages;
          if (!ComponentSend_Find(type, e.name) && !ComponentSend_Listens(type, e.name))
            s.missing.push_back(Hex(type) + " " + name->second);
        }
      },
      &seen);
  EXPECT_TRUE(seen.missing.empty()) << ::testing::PrintToString(seen.missing);
  // The data names the messages of many types, sent and heard.
  EXPECT_GT(seen.messages, 40);
}

}  // namespace
