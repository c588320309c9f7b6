#include "ui/testoverlay.h"

#include <chrono>
#include <thread>

#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "platform/os/os.h"
#include "render/testview.h"
#include "resources/db_fix.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "ui/overlay.h"

const char kTestOverlayScript[] = "data/scripts/frontend.ds";
const char kTestOverlayHUDFunc[] = "frontend_hud";

namespace {

constexpr int kGroup = 1;  // the test view's files
constexpr const char* kDescriptors = "data/scripts/universe.ddf";
constexpr const char* kStrings = "data/scripts/wiistrus.txt";

Overlay* sOverlay = nullptr;  // the overlay the pass made
bool sStarted = false;        // the pass has made it (it may have been destroyed since)
int sFrames = 0;

bool ScriptIn() {
  if (!VM::IsCreated()) return false;
  const VM::VarType* f = VM::GetVar(Str_Crc32(kTestOverlayHUDFunc));
  return f && f->type == VM::TYPE_FUNCTION;
}

// Makes the overlay as the game flow does when its world managers are up, and has the
// script build the HUD.
void StartOverlay() {
  sStarted = true;
  sFrames = 0;
  if (Overlay::mpOverlay) {
    OSReport("TestOverlay: an overlay exists already; the test view leaves it alone\n");
    return;
  }
  Overlay::Create();
  sOverlay = Overlay::mpOverlay;
  if (!sOverlay) {
    OSReport("TestOverlay: no memory for the overlay\n");
    return;
  }
  sOverlay->mWorldActive = 1;
  DScriptMgr::Call(Str_Crc32(kTestOverlayHUDFunc), 0, -1);
}

void Pass(f32 dt, void*) {
  if (!sStarted) {
    // The script's texts come from the string table: nothing starts before every queued
    // file (the table among them) is in.
    if (!ScriptIn() || DB_Pending()) return;
    StartOverlay();
  }
  if (!sOverlay || Overlay::mpOverlay != sOverlay) {
    sOverlay = nullptr;
    return;
  }
  if (++sFrames == kTestOverlayMenuFrame) Overlay::StartMainMenu();
  Overlay::Update(Sys_Input1, Sys_Input2, dt);
  Overlay::Render();
}

}  // namespace

bool TestOverlay_Start() {
  TestOverlay_Stop();
  sStarted = false;
  sFrames = 0;
  if (TestView_AddPass(Pass, nullptr)) return true;
  OSReport("TestOverlay_Start: the test view has no room for the overlay's pass\n");
  return false;
}

int TestOverlay_Frames() { return sFrames; }

Overlay* TestOverlay_Overlay() { return sOverlay && Overlay::mpOverlay == sOverlay ? sOverlay : nullptr; }

void TestOverlay_Stop() {
  if (TestOverlay_Overlay()) Overlay::Destroy();
  sOverlay = nullptr;
}

bool TestOverlay_Boot() {
  if (!DB_pDB || !DescMgr::mpMgr) return false;
  if (!DScriptMgr::IsCreated()) DScriptMgr::Create();
  DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
  EffectDesc_Register();
  OverlayDesc_Register();
  DB_RegisterLanguageFile(TEXT_LANGUAGE_ENGLISH, kStrings);
  DB_SetLanguage(TEXT_LANGUAGE_ENGLISH);
  DB_QFile(kGroup, kDescriptors, nullptr, nullptr);
  if (!ScriptIn()) DB_QFile(kGroup, kTestOverlayScript, nullptr, nullptr);
  if (!TestOverlay_Start()) return false;
  // The files come in over frames while the reader thread works.
  for (int i = 0; i < 5000 && (DB_Pending() || !ScriptIn()); ++i) {
    JobLib_ExecuteUpdateJobs(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (DB_Pending() == 0 && ScriptIn()) return true;
  OSReport("TestOverlay_Boot: %s did not load\n", kTestOverlayScript);
  return false;
}
