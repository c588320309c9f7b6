// Fixture of the container tests: a script manager, the archetype and component-factory
// managers with a "probe" component type that logs what its container does to it, the
// archetypes below and helpers that build containers, rom instances and property records.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/persistencemgr.h"
#include "resources/citygrid.h"
#include "resources/rominstancestr.h"
#include "save/gamestate.h"
#include "tests/resources/streamrecords.h"
#include "tests/support/consolecapture.h"

namespace containertest {

// A game state with its mission and game stores on the given heap, handed to the object
// model for as long as it lives.
struct GameStores {
  explicit GameStores(Heap* heap, u32 globalSaveId = 0) : mission(heap), game(heap) {
    state.mpMissionPersistence = &mission;
    state.mpGamePersistence = &game;
    state.mGlobalSaveID = globalSaveId;
    GameState::pGS = &state;
    GameState::InstallPersistenceCalls();
  }
  ~GameStores() {
    GameState::pGS = nullptr;
    Persistence_SetStoreCalls(nullptr);
  }
  GameStores(const GameStores&) = delete;
  GameStores& operator=(const GameStores&) = delete;

  PersistenceMgr mission, game;
  GameState state;
};

// Names by CRC, so the log reads as text.
inline std::map<u32, std::string>& Names() {
  static std::map<u32, std::string> names;
  return names;
}
inline u32 Name(const char* text) {
  const u32 crc = CrcLower(text);
  Names()[crc] = text;
  return crc;
}
inline std::string Text(u32 crc) {
  auto it = Names().find(crc);
  return it != Names().end() ? it->second : "?";
}

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// The messages the object's event script ("thingevent") logged since the log was last
// cleared, in order, space-separated; the log is cleared unless keep is set.
inline std::string Heard(ComponentContainer* c, bool keep = false) {
  const std::string prefix = Text(c->GetName()) + ".event ";
  std::string out;
  for (const std::string& line : Log())
    if (line.compare(0, prefix.size(), prefix) == 0) out += (out.empty() ? "" : " ") + line.substr(prefix.size());
  if (!keep) Log().clear();
  return out;
}

// The probe's parameter block: big-endian words.
constexpr u32 kProbeValue = 0, kProbeRender = 4, kProbeDead = 8, kProbeStateBytes = 12, kProbeNoChildren = 16;
constexpr u32 kProbeBlock = 20;

class Probe : public Component {
 public:
  static u32 Type() { return CrcLower("probe"); }
  ~Probe() override { Log().push_back(Who() + ".gone"); }
  int GetType() override { return (int)Type(); }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override { Log().push_back(Who() + ".init"); }
  void Message(int msg) override;
  int Render(int) override { return (int)Word(kProbeRender); }
  int IsDead() override { return (int)Word(kProbeDead); }
  int IsChildrenCreatedAtStartup() override { return Word(kProbeNoChildren) ? 0 : 1; }
  void Beam(const Mtx_t*) override { Log().push_back(Who() + ".beam"); }
  int PersistenceSize() override { return (int)Word(kProbeStateBytes); }
  void* PersistenceLoad(void* p) override {
    mState = be_load<u32>(p);
    return static_cast<u8*>(p) + 4;
  }
  void* PersistenceSave(void* p) override {
    be_store<u32>(p, mState);
    return static_cast<u8*>(p) + 4;
  }
  void PersistenceReset() override {
    mState = 0xEEEE;
    if (OnReset()) OnReset()(this);
  }

  u32 Word(u32 at) const { return be_load<u32>(mParams + at); }
  // "container.component" of the log.
  std::string Who() const;

  u8 mParams[kProbeBlock];
  u32 mState = 0;
  // Runs after the message is logged.
  static std::function<void(Probe*, int)>& OnMessage() {
    static std::function<void(Probe*, int)> fn;
    return fn;
  }
  // Runs after a reset.
  static std::function<void(Probe*)>& OnReset() {
    static std::function<void(Probe*)> fn;
    return fn;
  }
};

class ProbeFactory : public ComponentFactory {
 public:
  // Registered by the fixture (not pre-registered, so other tests see their own set).
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

inline ProbeFactory& TheProbeFactory() {
  static ProbeFactory factory;
  return factory;
}

// A rom instance record with its entries, in console memory.
class Rom {
 public:
  Rom(const char* name, const char* archetype, V_t pos) {
    Put(Name(name));
    Put(0);
    Put(0);
    Put(0);
    Put(0);
    Put(0);
    Put(archetype ? Name(archetype) : 0);
    PutF(pos.x), PutF(pos.y), PutF(pos.z);
    PutF(0), PutF(0), PutF(0), PutF(1);
    for (int i = 0; i < 5; ++i) Put(0);
    PutF(0);
    for (int i = 0; i < 6; ++i) PutF(0);
    Put(0);  // entry words
  }
  Rom& Entry(u32 tag, const std::vector<u8>& payload) {
    Put(tag);
    Put(2 + (u32)payload.size() / 4);
    mBytes.insert(mBytes.end(), payload.begin(), payload.end());
    be_store<u32>(mBytes.data() + 104, (u32)(mBytes.size() - sizeof(RomInstance)) / 4);
    return *this;
  }
  // The instance's own box, in its frame (the zone fields).
  Rom& Box(V_t min, V_t max) {
    const f32 corners[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    for (int i = 0; i < 6; ++i) be_store<f32>(mBytes.data() + offsetof(RomInstance, boxMin) + 4 * i, corners[i]);
    return *this;
  }
  // The sort value and the local box of the record.
  Rom& Box(f32 sortValue, V_t min, V_t max) {
    be_store<f32>(mBytes.data() + offsetof(RomInstance, sortValue), sortValue);
    return Box(min, max);
  }
  Rom& Children(const std::vector<const char*>& names) {
    std::vector<u8> payload(4 + 4 * names.size());
    be_store<u32>(payload.data(), (u32)names.size());
    for (size_t i = 0; i < names.size(); ++i) be_store<u32>(payload.data() + 4 + 4 * i, Name(names[i]));
    return Entry(kRomEntryChildren, payload);
  }
  // Loads the record in a data set and takes its entry, resolved, which the city hold
  // keeps at no reference (so it can be found by name) until the Rom dies.
  RomInstanceStr* Make() {
    const u32 name = be_load<u32>(mBytes.data());
    mGroup = StreamRecords::AddDataset(kSectionInstances, name, vaps::ByteVec(mBytes.begin(), mBytes.end()));
    if (!mGroup) return nullptr;
    mEntry = RomInstanceStr::Create(name, 0, 0);
    if (!mEntry) return nullptr;
    RomInstanceStr::Create(name, 1, 0);
    mEntry->Delete(0);
    return mEntry;
  }
  ~Rom() {
    if (mEntry) mEntry->Delete(1);
    if (mGroup) DB_Flush(mGroup);
  }

 private:
  void Put(u32 v) {
    const size_t at = mBytes.size();
    mBytes.resize(at + 4);
    be_store<u32>(mBytes.data() + at, v);
  }
  void PutF(f32 v) { Put(__builtin_bit_cast(u32, v)); }
  std::vector<u8> mBytes;
  RomInstanceStr* mEntry = nullptr;
  int mGroup = 0;
};

// Property records: kind-0 records begin components, others set their parameters.
class Records {
 public:
  Records& Component(const char* name, const char* type) { return Record(Name(name), 0, Name(type)); }
  Records& Param(const char* name, u32 value) { return Record(Name(name), 1, value); }
  Records& ParamKey(u32 key, u32 value) { return Record(key, 1, value); }
  // A kind-0 record that is only its 8-byte header: no room for the type word.
  Records& Bare(const char* name) {
    mLast = mBytes.size();
    mBytes.resize(mLast + 8);
    be_store<u32>(&mBytes[mLast], Name(name));
    mBytes[mLast + 4] = 0;
    mBytes[mLast + 5] = 0;
    be_store<u16>(&mBytes[mLast + 6], 8);
    return *this;
  }
  std::vector<u8> Bytes() {
    std::vector<u8> b = mBytes;
    b[mLast + 5] = kComponentHeaderLast;
    return b;
  }

 private:
  Records& Record(u32 name, u8 kind, u32 word) {
    mLast = mBytes.size();
    mBytes.resize(mLast + 12);
    be_store<u32>(&mBytes[mLast], name);
    mBytes[mLast + 4] = kind;
    mBytes[mLast + 5] = 0;
    be_store<u16>(&mBytes[mLast + 6], 12);
    be_store<u32>(&mBytes[mLast + 8], word);
    return *this;
  }
  std::vector<u8> mBytes;
  size_t mLast = 0;
};

// What the update and event scripts ("thingupdate", "thingevent") do after logging.
std::function<void(ComponentContainer*)>& OnUpdate();
std::function<void(ComponentContainer*, int)>& OnEvent();

class ContainerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<StreamRecords> mStream;  // where rom instances come from

  static Mtx_t At(float x, float y, float z) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
  }
  // A root container of the archetype, locked once by its creator.
  ComponentContainer* Make(const char* archetype, const char* name, int deleteWhenUnlocked = 1, Mtx_t m = At(0, 0, 0),
                           CityGridInstance* city = nullptr);
  // The object of a loaded rom instance, as the world grid would make it (not deleted
  // when unlocked); null when there is no such record.
  static ComponentContainer* Place(const char* rom) {
    RomInstanceStr* e = RomInstanceStr::Create(CrcLower(rom), 0, 0);
    EXPECT_NE(e, nullptr) << rom;
    if (!e) return nullptr;
    const RomInstance* ri = e->RomInstance();
    const Mtx_t m = At(ri->pos[0], ri->pos[1], ri->pos[2]);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, e, 0, 0, nullptr);
    e->Delete(0);  // data-set records stay
    return c;
  }
  // Deletes a container the test still holds, as the manager would.
  static void Destroy(ComponentContainer* c) {
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  static Probe* ProbeOf(ComponentContainer* c, int i) { return static_cast<Probe*>(c->GetComponent(i)); }
  // Calls a script global with the arguments in slots 0 and up; returns the result.
  static VM::VarType Call(const char* global, std::vector<VM::VarType> args);
  static VM::VarType Table(NomvexObject* o) {
    VM::VarType v;
    VM::SetObject(&v, o->GetNomvexTable());
    return v;
  }

  std::unique_ptr<ConsoleCapture> mConsole;
};

}  // namespace containertest
