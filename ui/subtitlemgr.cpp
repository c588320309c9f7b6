#include "ui/subtitlemgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/crc32.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "script/dscriptmgr.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"

SubtitleMgr* SubtitleMgr::mpMgr = nullptr;

namespace {

constexpr u32 kSubtitleBin = 15;
constexpr f32 kLineStep = 19.2f;
constexpr int kRevealLines = 2;  // lines a page of the revealed text holds
constexpr f32 kShadowOffset = 2.0f;  // the letters' shadow, right and down, in screen units

NomvexClassTable gSubtitleClass;

void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(table, "start", "subtitlemgr_start", 2, &SubtitleMgr::DStart, nullptr);
}

// The number at p (as "%f" reads it, 0 when there is none), from a copy that ends at the
// closing character or the end of the text; p moves past the closing character.
f32 ScanMarker(const char*& p, const char* end, char close) {
  const char* stop = p;
  while (stop < end && *stop != close) ++stop;
  char number[64];
  const size_t n = (size_t)(stop - p) < sizeof number - 1 ? (size_t)(stop - p) : sizeof number - 1;
  std::memcpy(number, p, n);
  number[n] = 0;
  f32 value = 0.0f;
  if (std::sscanf(number, "%f", &value) != 1) value = 0.0f;
  p = stop < end ? stop + 1 : end;
  return value;
}

// The y of the subtitle line's bottom as a fraction of the screen height.
f32 SubtitleY() {
  const OverlayDesc* d = Overlay::mpOverlay ? Overlay::mpOverlay->mpDesc : nullptr;
  if (!d) d = static_cast<const OverlayDesc*>(DescMgr::FindID(kOverlayDescType, (int)kOverlayDescType));
  return d ? (f32)d->subtitleY : 0.24f;
}

}  // namespace

void SubtitleMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) SubtitleMgr;
  if (!mpMgr) {
    OSReport("SubtitleMgr - Error, no memory for the subtitle manager\n");
    return;
  }
  mpMgr->mpFont = DB_GetFont("font_ingame");
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = gSubtitleClass.Get(FillClass);
  VM::VMObject* obj = cls ? VM::NewTable(cls) : nullptr;
  if (!obj) return;
  VM::VarType value;
  VM::SetObject(&value, obj);
  VM::SetVar(Str_Crc32("subtitlemgr"), &value);
}

void SubtitleMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void SubtitleMgr::DestroyNomvexClass() { gSubtitleClass.Destroy(); }

void SubtitleMgr::Start(int textId) {
  SubtitleMgr* m = mpMgr;
  if (!m) return;
  const char* text = DB_GetString((unsigned)textId);
  if (!text) text = "";
  const char* p = text;
  const char* end = text + ucChar_Length(text);
  int count = 0;
  int at = 0;  // write position in the current line
  bool longLine = false;
  m->maLines[0].time = kDefaultTime;
  while (p < end && count < kMaxLines) {
    const char c = *p++;
    Line& line = m->maLines[count];
    if (c == '{') {
      line.time = ScanMarker(p, end, '}');
      line.text[at] = 0;
      if (++count < kMaxLines) m->maLines[count].time = kDefaultTime;
      at = 0;
    } else if (c == '[') {
      // An absolute end: the line ends that long after the first line began.
      f32 time = ScanMarker(p, end, ']');
      for (int i = 0; i < count; ++i) time -= m->maLines[i].time;
      line.time = time;
    } else if (at < kLineChars - 1) {
      line.text[at++] = c;
    } else {
      longLine = true;
    }
  }
  if (at > 0 && count < kMaxLines) m->maLines[count++].text[at] = 0;
  if (longLine)
    OSReport("SubtitleMgr - text 0x%08X has a line longer than %d characters: the rest of the line is dropped\n",
             (u32)textId, kLineChars - 1);
  if (p < end)
    OSReport("SubtitleMgr - text 0x%08X has more than %d lines: the rest is dropped\n", (u32)textId, kMaxLines);
  m->mnLines = count;
  if (count == 0) return;
  m->mCurrentLine = 0;
  m->mLineTimer = 0.0f;
}

void SubtitleMgr::Stop() {
  if (mpMgr) mpMgr->mCurrentLine = -1;
}

void SubtitleMgr::Update(float dt) {
  SubtitleMgr* m = mpMgr;
  if (!m || m->mCurrentLine < 0) return;
  if (m->mCurrentLine >= m->mnLines) {
    m->mCurrentLine = -1;
    return;
  }
  const Line& line = m->maLines[m->mCurrentLine];
  if (line.time <= 0.0f) return;
  m->mLineTimer += dt;
  if (m->mLineTimer <= line.time) return;
  if (m->mCurrentLine + 1 >= m->mnLines) {
    m->mCurrentLine = -1;
    return;
  }
  ++m->mCurrentLine;
  m->mLineTimer = 0.0f;
}

void SubtitleMgr::Render(int enabled) {
  if (mpMgr && enabled && mpMgr->mCurrentLine >= 0) RenderObj_AddCB(kSubtitleBin, 0, &RenderCB, nullptr, nullptr);
}

void SubtitleMgr::RenderCB(void*) {
  SubtitleMgr* m = mpMgr;
  if (!m || m->mCurrentLine < 0 || m->mCurrentLine >= m->mnLines) return;
  const Line& line = m->maLines[m->mCurrentLine];
  GL_PushOrtho();
  glTextMgr::SetFont(m->mpFont);
  const f32 width = m->mWideLayout ? 512.0f : 416.0f;
  const f32 x = (640.0f - width) / 2.0f, y = 480.0f * SubtitleY();
  // A black shadow a little below and to the right of the white letters keeps the line
  // legible over a bright sky or a white wall.
  glTextMgr::printWrapNowWithTime(x + kShadowOffset, y - kShadowOffset, kLineStep, width, 0, 0, 0, 1, 0, kRevealLines,
                                  line.time, m->mLineTimer, "%s", line.text);
  glTextMgr::printWrapNowWithTime(x, y, kLineStep, width, 1, 1, 1, 1, 0, kRevealLines, line.time, m->mLineTimer, "%s",
                                  line.text);
  GL_PopOrtho();
}

void SubtitleMgr::DStart(int nargs, int result) {
  VM::ReturnNil(result);
  const VM::VarType* id = OverlayElement::ScriptArg(nargs, 1);
  if (id->type != VM::TYPE_USERDATA) {
    VM::Error("Error: Syntax is subtitlemgr:start('text_id')");
    return;
  }
  if (!mpMgr) {
    VM::Error("Error, subtitlemgr doesn't exist");
    return;
  }
  Start((int)id->payload);
}
