#include "person/personsimmgr.h"

#include <new>

PersonSimMgr* PersonSimMgr::mpMgr = nullptr;

void PersonSimMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PersonSimMgr;
}

void PersonSimMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void PersonSimMgr::Update(float) {}

void PersonSimMgr::Render() {}

void PersonSimMgr::Restart() {}
