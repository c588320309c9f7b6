// Placeholder of the game root job: until the game's own root job takes over, the job runs the
// renderer's test view every frame.
#include "core/gameroot.h"

#include "render/testview.h"

namespace {
bool sStarted = false;
}  // namespace

void Game_New(Job* job, void*) {
  if (!sStarted) {
    sStarted = true;
    TestView_Start();
  }
  TestView_Frame(job->frameTime);
}
