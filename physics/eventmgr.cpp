#include "physics/eventmgr.h"

#include <new>

EventMgr* EventMgr::mpMgr = nullptr;

void EventMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) EventMgr;
}

void EventMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}
