#include "game/scrollcredits.h"

#include <cstring>
#include <new>

#include "platform/os/os.h"

char* ScrollCredits::mpText = nullptr;
const char* ScrollCredits::mpRead = nullptr;
const char* ScrollCredits::mpEnd = nullptr;
ScrollCredits* ScrollCredits::mpSC = nullptr;

void ScrollCredits::Create() {
  if (!mpSC) mpSC = new ScrollCredits;
}

void ScrollCredits::Destroy() {
  Unload();
  delete mpSC;
  mpSC = nullptr;
}

void ScrollCredits::Update(Input*, float dt) {
  if (mpSC) mpSC->mTime += dt;
}

int ScrollCredits::IsDone() { return !mpSC || mpSC->mTime >= kRunTime; }

void ScrollCredits::Render() {}

void ScrollCredits::LoadCredits(const char* text, unsigned size) {
  Unload();
  mpText = new (std::nothrow) char[size + 1];
  if (!mpText) {
    OSReport("ScrollCredits::LoadCredits: no memory for %u bytes\n", size);
    return;
  }
  if (size) std::memcpy(mpText, text, size);
  mpText[size] = 0;
  mpRead = mpText;
  mpEnd = mpText + size;
}

void ScrollCredits::Unload() {
  delete[] mpText;
  mpText = nullptr;
  mpRead = nullptr;
  mpEnd = nullptr;
}

void ScrollCreditsDesc_Register() {}
