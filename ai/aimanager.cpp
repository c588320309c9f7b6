/*
 * Brings the AI's managers, pools and script functions up and down together and passes the frame
 * calls on to them. The spAiManager pointer is the switch: Create sets it, Destroy clears it, and
 * the calls between do nothing while it is null.
 */
#include "ai/aimanager.h"

#include <new>

#include "ai/actionbase.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aiscriptactions.h"
#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "ai/aiworlddb.h"
#include "ai/aiworlddbscript.h"
#include "platform/os/os.h"

AiManager* AiManager::spAiManager = nullptr;

AiManager* AiManager::Create() {
  if (spAiManager) return spAiManager;
  // A failed allocation gives null instead of throwing, and the level then goes on without AI.
  spAiManager = new (std::nothrow) AiManager;
  if (!spAiManager) {
    OSReport("AiManager::Create - no room for the AI manager, the level runs without AI\n");
    return nullptr;
  }
  AiSpatialMgr::Create();
  AiPopulousMgr::Create();
  AiVoManager::Create();
  AiWorldDb::MemPoolCreate();
  AiScriptActions::SetupScriptFunctions();
  AiWorldDbScript::SetupScriptFunctions();
  AiWorldDbEntryScript::SetupScriptFunctions();
  ActionMemPool::Initialize();
  return spAiManager;
}

void AiManager::Destroy() {
  if (!spAiManager) return;
  AiVoManager::Destroy();
  AiPopulousMgr::Destroy();
  AiSpatialMgr::Destroy();
  ActionMemPool::Destroy();
  AiWorldDb::MemPoolDestroy();
  AiNpc::DestroyNomvexClass();
  delete spAiManager;
  spAiManager = nullptr;
}

// Unlike Destroy, this leaves the manager and its pools standing, so updates can continue without
// another Create.
void AiManager::Flush() {
  if (!spAiManager) return;
  AiSpatialMgr::Flush();
  AiVoManager::Flush();
}

void AiManager::Update(float dt) {
  if (!spAiManager) return;
  AiSpatialMgr::Update(dt);
  AiVoManager::Update(dt);
  AiPopulousMgr::Update(dt);
}

void AiManager::Render() {
  if (spAiManager) AiSpatialMgr::Render();
}

void AiDbgVisual_Register() {}
