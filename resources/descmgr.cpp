#include "resources/descmgr.h"

#include "platform/os/os.h"

void DescMgr::AddXML(const char*, int length, int group) {
  OSReport("DescMgr::AddXML: %d bytes of group %d (no descriptor registry yet)\n", length, group);
}

void DescMgr::LoadFile(const char*, int size) {
  OSReport("DescMgr::LoadFile: %d bytes (no descriptor registry yet)\n", size);
}
