#include "script/dscriptmgr.h"

#include "platform/os/os.h"

int DScriptMgr::LoadScript(const char*, int size, const char* name) {
  OSReport("DScriptMgr::LoadScript: %s, %d bytes (no script manager yet)\n", name ? name : "", size);
  return 0;
}
