// The test view's text.
#include "render/testtext.h"

#include "render/gltextmgr.h"
#include "render/testview.h"

namespace {

void Pass(f32, void*) { glTextMgr::print(16.0f, 464.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0x11, "Zendrabo test view"); }

}  // namespace

void TestText_Start() { TestView_AddPass(Pass, nullptr); }
