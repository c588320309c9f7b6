#include "physics/pathmgr.h"

#include <new>

PathMgr* PathMgr::mpMgr = nullptr;

void PathMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PathMgr;
}

void PathMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void PathMgr::Update(float) {}

void PathMgr::Render() {}
