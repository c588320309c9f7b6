/*
 * Runs the container tests' fixture and records what containers do to their components as text
 * lines in one shared log. The probe's methods and two script functions append lines such as
 * "thing.A.msg ..." or "thing.update" to the log, then run a hook if a test has set one. SetUp
 * brings up the script, archetype, factory and container managers in that order and only then
 * parses the archetypes, because their components are of the probe type registered just before.
 * The log, the name map and the hooks are function statics that outlive a test, so SetUp clears
 * the log and hooks. TearDown takes the managers down in reverse order.
 */
#include "tests/objects/containertestutil.h"

#include "core/qornheap.h"
#include "script/dscriptmgr.h"

namespace containertest {

namespace {

// Ties parameter names to byte offsets in the probe's block. The component reads the fields back
// by the same constants through Word(), so a new field needs an entry here, a constant and a
// larger kProbeBlock.
ComponentStructDescEntry gProbeTable[] = {
    {CrcLower("value"), kParamInt, kProbeValue, 0, nullptr, 0},
    {CrcLower("render"), kParamInt, kProbeRender, 0, nullptr, 0},
    {CrcLower("dead"), kParamInt, kProbeDead, 0, nullptr, 0},
    {CrcLower("statebytes"), kParamInt, kProbeStateBytes, 0, nullptr, 0},
    {CrcLower("nochildren"), kParamInt, kProbeNoChildren, 0, nullptr, 0},
};

// Archetypes: "thing" and "plain" run scripts; "saved" and "global" keep state.
const char* kArchetypes = R"(<archetypes>
  <archetype name="thing" updatescript="thingupdate" eventscript="thingevent" persistent="false">
    <component name="A" type="probe"><int name="value" value="1"/></component>
    <component name="B" type="probe"><int name="value" value="2"/></component>
  </archetype>
  <archetype name="plain" eventscript="thingevent" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="quiet" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="saved">
    <component name="A" type="probe"><int name="statebytes" value="4"/></component>
  </archetype>
  <archetype name="global" globalsave="true">
    <component name="A" type="probe"><int name="statebytes" value="4"/></component>
  </archetype>
</archetypes>)";

// The object whose script runs is passed in slot 0 of the VM stack. Callers check the argument
// count first, because with no arguments the slot may hold something older.
ComponentContainer* ContainerOfArg0() {
  return static_cast<ComponentContainer*>(NomvexObject::GetThis(&VM::mpStack[0], ComponentContainer::kTypeCrc));
}

}  // namespace

std::string Probe::Who() const { return Text(mpContainer ? mpContainer->GetName() : 0) + "." + Text(mName); }

// Logs the names of the records received before applying them, so a test can check which overrides
// reached the component. The parameters themselves go through the same table that the archetype
// manager was given.
void Probe::LoadParams(const ComponentHeader* first, int reused) {
  std::string line = Who() + ".load reused=" + std::to_string(reused);
  // A kind-0 record begins the next component, so it ends this one's parameters just as a null
  // pointer does. Names that were never passed to Name() show as "?".
  for (const ComponentHeader* h = first; h && h->kind != 0; h = ComponentHeader_Next(h)) line += " " + Text(h->name);
  Log().push_back(line);
  Component_InitStruct(mParams, first, sizeof gProbeTable / sizeof gProbeTable[0], gProbeTable);
}

// The log line comes before the hook, so lines caused by the hook follow the message that set it
// off.
void Probe::Message(int msg) {
  Log().push_back(Who() + ".msg " + Text((u32)msg));
  if (OnMessage()) OnMessage()(this, msg);
}

// Registers the type twice: with the factory manager, which makes the instances, and with the
// archetype manager, which needs the block size and field table to parse probe rows. Both managers
// must exist by now.
void ProbeFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register((int)Probe::Type(), this);
  ArchetypeMgr::RegisterComponent((int)Probe::Type(), kProbeBlock, gProbeTable,
                                  sizeof gProbeTable / sizeof gProbeTable[0]);
}

Component* ProbeFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  Probe* p = new Probe;
  if (!p) return nullptr;
  p->mName = (u32)name;
  p->mpContainer = container;
  // The probe gets its own copy of the block, so LoadParams changes this instance and not the
  // block passed in.
  CopyParams(p->mParams, params, kProbeBlock);
  return p;
}

std::function<void(ComponentContainer*)>& OnUpdate() {
  static std::function<void(ComponentContainer*)> fn;
  return fn;
}
std::function<void(ComponentContainer*, int)>& OnEvent() {
  static std::function<void(ComponentContainer*, int)> fn;
  return fn;
}

void ContainerTest::SetUp() {
  // Captures the console before any manager is created, so lines printed during set-up are
  // captured as well.
  mConsole = std::make_unique<ConsoleCapture>();
  mStream = std::make_unique<StreamRecords>();
  Log().clear();
  Probe::OnMessage() = nullptr;
  Probe::OnReset() = nullptr;
  OnUpdate() = nullptr;
  OnEvent() = nullptr;
  DScriptMgr::Create();
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  ComponentContainerMgr::Create();
  TheProbeFactory().Create();
  // Enters these words in the name map so that the log prints them as text. Container names are
  // added by Make.
  for (const char* n : {"A", "B", "C", "D", "probe", "value", "render", "statebytes", "nochildren"}) Name(n);
  ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
  DScriptMgr::AddFunction(
      "thingupdate", -1,
      [](int nargs, int result) {
        ComponentContainer* c = nargs >= 1 ? ContainerOfArg0() : nullptr;
        Log().push_back(Text(c ? c->GetName() : 0) + ".update");
        if (c && OnUpdate()) OnUpdate()(c);
        VM::ReturnNil(result);
      },
      nullptr);
  DScriptMgr::AddFunction(
      "thingevent", -1,
      [](int nargs, int result) {
        ComponentContainer* c = nargs >= 2 ? ContainerOfArg0() : nullptr;
        // The message is taken only from a userdata value in slot 1. Anything else is logged as
        // message 0.
        const int msg = nargs >= 2 && VM::mpStack[1].type == VM::TYPE_USERDATA ? (int)VM::mpStack[1].payload : 0;
        Log().push_back(Text(c ? c->GetName() : 0) + ".event " + Text((u32)msg));
        if (c && OnEvent()) OnEvent()(c, msg);
        VM::ReturnNil(result);
      },
      nullptr);
}

void ContainerTest::TearDown() {
  // Hooks often capture locals of the test body, which is over by now, so they are cleared before
  // the managers go and can still cause calls.
  Probe::OnMessage() = nullptr;
  Probe::OnReset() = nullptr;
  OnUpdate() = nullptr;
  OnEvent() = nullptr;
  ComponentContainerMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  DScriptMgr::Destroy();
  mStream.reset();
  mConsole.reset();
}

ComponentContainer* ContainerTest::Make(const char* archetype, const char* name, int deleteWhenUnlocked, Mtx_t m,
                                        CityGridInstance* city) {
  Archetype* a = ArchetypeMgr::Find((int)CrcLower(archetype));
  EXPECT_NE(a, nullptr) << archetype;
  ComponentContainer* c =
      new ComponentContainerGeneral(&m, a, nullptr, city, (int)Name(name), nullptr, deleteWhenUnlocked, 0, 0, 0);
  c->Lock();
  return c;
}

VM::VarType ContainerTest::Call(const char* global, std::vector<VM::VarType> args) {
  // The result slot lies clear of the arguments, which fill slots 0 and up. A call with more than
  // 40 arguments would run into it.
  constexpr int kResult = 40;
  for (size_t i = 0; i < args.size(); ++i) VM::mpStack[i] = args[i];
  // Fills the result slot with a recognisable value, so a function that writes no result can be
  // told from one that returns nil.
  VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
  DScriptMgr::Call(Str_Crc32(global), (int)args.size(), kResult);
  return VM::mpStack[kResult];
}

}  // namespace containertest
