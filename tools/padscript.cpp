#include "tools/padscript.h"

#include <cmath>
#include <sstream>

#include "platform/os/os.h"
#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"

namespace {

// Matches the whole name in capitals; on false *bit keeps its old value. The caller relies on the
// false to find where the button list ends.
bool Button(const std::string& name, u32* bit) {
  static const struct {
    const char* name;
    u32 bit;
  } kButtons[] = {{"A", KPAD_BUTTON_A},       {"B", KPAD_BUTTON_B},         {"1", KPAD_BUTTON_1},
                  {"2", KPAD_BUTTON_2},       {"PLUS", KPAD_BUTTON_PLUS},   {"MINUS", KPAD_BUTTON_MINUS},
                  {"HOME", KPAD_BUTTON_HOME}, {"UP", KPAD_BUTTON_UP},       {"DOWN", KPAD_BUTTON_DOWN},
                  {"LEFT", KPAD_BUTTON_LEFT}, {"RIGHT", KPAD_BUTTON_RIGHT}, {"C", KPAD_BUTTON_C},
                  {"Z", KPAD_BUTTON_Z}};
  for (const auto& b : kButtons)
    if (name == b.name) {
      *bit = b.bit;
      return true;
    }
  return false;
}

// "flick up", "dodge -x", "jolt remote" ... from words i and i + 1.
bool Gesture(const std::vector<std::string>& w, PadGesture* out) {
  // Only words 0 and 1 are compared, so the time clause of a gesture starts at word 2.
  static const struct {
    const char* verb;
    const char* how;
    PadGesture gesture;
  } kGestures[] = {{"flick", "up", kPadFlickUp},          {"flick", "-x", kPadFlickNegativeX},
                   {"flick", "+x", kPadFlickPositiveX},   {"dodge", "+x", kPadDodgePositiveX},
                   {"dodge", "-x", kPadDodgeNegativeX},   {"jolt", "remote", kPadJoltRemote},
                   {"jolt", "nunchuk", kPadJoltNunchuk}};
  for (const auto& g : kGestures)
    if (w.size() > 1 && w[0] == g.verb && w[1] == g.how) {
      *out = g.gesture;
      return true;
    }
  return false;
}

// Takes a word only when strtof uses all of it: "3.5s" fails on the rest. The empty test is needed
// because an empty word also leaves *end at the terminator. isfinite turns away "inf", "nan" and
// values too large for a float.
bool Number(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "at T" or "from T0 to T1" starting at word i, the end of the statement.
bool When(const std::vector<std::string>& w, size_t i, PadScriptSpan* s) {
  // The comma expression stores -1 in `to`, the mark of a single-frame statement. A from-to span
  // can't be mistaken for one, as its end must be above a start of at least 0. *s may be partly
  // written on false.
  if (w.size() == i + 2 && w[i] == "at") return Number(w[i + 1], &s->from) && s->from >= 0.0f && (s->to = -1.0f, true);
  return w.size() == i + 4 && w[i] == "from" && w[i + 2] == "to" && Number(w[i + 1], &s->from) &&
         Number(w[i + 3], &s->to) && s->from >= 0.0f && s->to > s->from;
}

bool Active(const PadScriptSpan& s, int frame, float fps) {
  const float t = (float)frame / fps;
  if (s.to < 0.0f) return frame == (int)std::lround(s.from * fps);
  return t >= s.from && t < s.to;
}

}  // namespace

bool PadScript_Parse(const std::string& text, PadScript* out, std::string* error) {
  *out = PadScript();
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  int fpsLine = 0;
  std::string fpsText = "60";
  // Holds `line` by reference, so the message names whatever line it has at the time of the call;
  // the length checks after the loop set it back for that reason.
  const auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so the numbers match the text.
    ++line;
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    PadScriptSpan s;
    if (w[0] == "seed") {
      char* end = nullptr;
      const unsigned long long v = w.size() == 2 ? std::strtoull(w[1].c_str(), &end, 10) : 0;
      // The word count comes first because `end` is still null when there is no number to parse.
      // The minus sign is refused by hand since strtoull accepts it and wraps the value round.
      if (w.size() != 2 || w[1].empty() || w[1][0] == '-' || *end || v > 0xFFFFFFFFull)
        return fail("seed <0 to 4294967295>");
      out->seed = (u32)v;
      continue;
    }
    if (w[0] == "deadzone") {
      float v;
      if (w.size() != 2 || !Number(w[1], &v) || v < 0.0f || v > 1.0f) return fail("deadzone <0 to 1>");
      out->deadZone = v;
      continue;
    }
    if (w[0] == "fps" || w[0] == "length") {
      float v;
      if (w.size() != 2 || !Number(w[1], &v) || v <= 0.0f || (w[0] == "fps" && v > 1000.0f))
        return fail(w[0] + " <positive number>");
      // Given twice, one of the two would be dropped without a word.
      int& given = w[0] == "fps" ? fpsLine : out->lengthLine;
      if (given) return fail(w[0] + " given twice (first on line " + std::to_string(given) + ")");
      // Lines count from 1, so 0 means not given yet.
      given = line;
      (w[0] == "fps" ? out->fps : out->length) = v;
      (w[0] == "fps" ? fpsText : out->lengthText) = w[1];
      continue;
    }
    if (w[0] == "press" || w[0] == "hold") {
      size_t i = 1;
      // Stops at the first word that is no button, which must open the time clause: in "hold A B
      // from 3 to 3.5", i ends at 3.
      for (u32 bit; i < w.size() && Button(w[i], &bit); ++i) s.buttons |= bit;
      if (i == 1) return fail("no button after \"" + w[0] + "\"");
      // w[i] exists here, as When has already succeeded. The comparison ties press to "at" and
      // hold to "from".
      if (!When(w, i, &s) || (w[0] == "press") != (w[i] == "at"))
        return fail(w[0] == "press" ? "press <buttons> at <time>" : "hold <buttons> from <time> to <time>");
    } else if (w[0] == "stick" || w[0] == "point") {
      s.kind = w[0] == "stick" ? PadScriptSpan::kStick : PadScriptSpan::kPoint;
      // When accepts both time forms; the test for a negative `to` refuses "at" here and in the
      // other statements that need a span.
      if (w.size() < 3 || !Number(w[1], &s.x) || !Number(w[2], &s.y) || std::fabs(s.x) > 1.0f ||
          std::fabs(s.y) > 1.0f || !When(w, 3, &s) || s.to < 0.0f)
        return fail(w[0] + " <x> <y> from <time> to <time>, x and y -1 to 1");
    } else if (w[0] == "nunchuk") {
      s.kind = PadScriptSpan::kNunchukOff;
      if (w.size() < 2 || w[1] != "off" || !When(w, 2, &s) || s.to < 0.0f)
        return fail("nunchuk off from <time> to <time>");
    } else if (w[0] == "flick" || w[0] == "dodge" || w[0] == "jolt") {
      s.kind = PadScriptSpan::kGesture;
      // The reverse of the span statements: a motion starts in one frame, so only "at", which
      // leaves `to` negative, passes.
      if (!Gesture(w, &s.gesture) || !When(w, 2, &s) || s.to >= 0.0f)
        return fail("flick up|-x|+x, dodge +x|-x or jolt remote|nunchuk, then at <time>");
    } else if (w[0] == "tilt") {
      s.kind = PadScriptSpan::kTilt;
      if (w.size() < 2 || !Number(w[1], &s.x) || std::fabs(s.x) > 1.5708f || !When(w, 2, &s) || s.to < 0.0f)
        return fail("tilt <radians, -pi/2 to pi/2> from <time> to <time>");
    } else if (w[0] == "extension") {
      s.kind = PadScriptSpan::kUnsupported;
      if (w.size() < 2 || w[1] != "unsupported" || !When(w, 2, &s) || s.to < 0.0f)
        return fail("extension unsupported from <time> to <time>");
    } else if (w[0] == "second") {
      s.kind = PadScriptSpan::kSecondRemote;
      if (w.size() < 2 || w[1] != "remote" || !When(w, 2, &s) || s.to < 0.0f)
        return fail("second remote from <time> to <time>");
    } else if (w[0] == "disc") {
      // Any word but "slow" gives kDiscOut for the moment; the next test refuses all but "out" and
      // "slow".
      s.kind = w.size() > 1 && w[1] == "slow" ? PadScriptSpan::kDiscSlow : PadScriptSpan::kDiscOut;
      if (w.size() < 2 || (w[1] != "out" && w[1] != "slow") || !When(w, 2, &s) || s.to < 0.0f)
        return fail("disc out|slow from <time> to <time>");
    } else if (w[0] == "unplug") {
      s.kind = PadScriptSpan::kUnplugged;
      if (!When(w, 1, &s) || s.to < 0.0f) return fail("unplug from <time> to <time>");
    } else {
      return fail("unknown statement \"" + w[0] + "\"");
    }
    // Script order is kept, and it decides which of two overlapping stick, tilt or point spans
    // wins.
    out->spans.push_back(s);
  }
  if (out->length <= 0.0f) return fail("no \"length\"");
  // The values named as they were written: a number printed back rounds.
  line = out->lengthLine;
  if (out->length > (float)kPadSessionMaxSeconds)
    return fail("length " + out->lengthText + " is more than the " + std::to_string(kPadSessionMaxSeconds) +
                " seconds (an hour) a session lasts");
  if (int frames; !PadScript_Frames(*out, &frames))
    return fail("length " + out->lengthText + " at " + fpsText + " frames a second is more than the " +
                std::to_string(kPadSessionMaxFrames) + " frames a session holds");
  return true;
}

bool PadScript_Frames(const PadScript& script, int* frames) {
  // (Compared before the conversion: a count past any int has no conversion.)
  if (!(script.length <= (float)kPadSessionMaxSeconds)) return false;
  // A part frame counts as a whole one: 0.51 seconds at 10 fps is 5.1, so 6 frames. The negated
  // comparisons also turn away a NaN, and *frames is set only on success.
  const float count = std::ceil(script.length * script.fps);
  if (!(count >= 0.0f && count <= (float)kPadSessionMaxFrames)) return false;
  *frames = (int)count;
  return true;
}

// Buttons of overlapping spans add up, while stick, tilt and pointer values are replaced by the
// later span. The state is filled in even when the result is false.
bool PadScript_StateAt(const PadScript& script, int frame, PadHostState* state) {
  *state = PadHostState();
  bool plugged = true;
  for (const PadScriptSpan& s : script.spans) {
    if (!Active(s, frame, script.fps)) continue;
    switch (s.kind) {
      case PadScriptSpan::kButtons:
        state->buttons |= s.buttons;
        break;
      case PadScriptSpan::kStick:
        state->stickX = s.x;
        state->stickY = s.y;
        break;
      case PadScriptSpan::kNunchukOff:
        state->nunchuk = false;
        break;
      case PadScriptSpan::kUnplugged:
        plugged = false;
        break;
      case PadScriptSpan::kGesture:
        PadHost_Gesture(0, s.gesture);
        break;
      case PadScriptSpan::kTilt:
        state->tilt = s.x;
        break;
      case PadScriptSpan::kPoint:
        state->pointerValid = true;
        state->pointerX = s.x;
        state->pointerY = s.y;
        break;
      case PadScriptSpan::kUnsupported:
        state->unsupported = true;
        break;
      // These don't belong to player 1's state; PadScript_SecondRemoteAt and PadScript_DiscFaultAt
      // look for them.
      case PadScriptSpan::kSecondRemote:
      case PadScriptSpan::kDiscOut:
      case PadScriptSpan::kDiscSlow:
        break;
    }
  }
  return plugged;
}

bool PadScript_SecondRemoteAt(const PadScript& script, int frame) {
  for (const PadScriptSpan& s : script.spans)
    if (s.kind == PadScriptSpan::kSecondRemote && Active(s, frame, script.fps)) return true;
  return false;
}

PadDiscFault PadScript_DiscFaultAt(const PadScript& script, int frame) {
  PadDiscFault fault = kPadDiscWell;
  for (const PadScriptSpan& s : script.spans) {
    if (!Active(s, frame, script.fps)) continue;
    if (s.kind == PadScriptSpan::kDiscOut) fault = kPadDiscOut;
    // Slow only replaces a well drive, so out wins over slow in whichever order the spans stand.
    if (s.kind == PadScriptSpan::kDiscSlow && fault == kPadDiscWell) fault = kPadDiscSlow;
  }
  return fault;
}

bool PadScript_Write(const PadScript& script, const char* path, std::string* error) {
  int frames = 0;
  // Checked again because a PadScript need not come from PadScript_Parse.
  if (!PadScript_Frames(script, &frames)) {
    *error = "the session lasts more than the " + std::to_string(kPadSessionMaxSeconds) + " seconds or the " +
             std::to_string(kPadSessionMaxFrames) + " frames a session holds";
    return false;
  }
  PadHost_Reset();
  KPADInit();
  // The length of a frame in OS timer ticks, rounded to a whole tick.
  PadHost_SetFixedFrameTime((OSTime)std::llround(OS_TIMER_CLOCK / script.fps));
  if (!PadHost_StartRecording(path)) {
    *error = std::string("cannot write ") + path;
    return false;
  }
  PadHost_SetSessionSettings({script.seed, script.deadZone});
  // Both start as disconnected, so frame 0 connects the first remote unless it is unplugged there.
  // After that PadHost_Connect is called only on a change.
  bool connected = false, second = false;
  for (int f = 0; f < frames; ++f) {
    PadHostState state;
    const bool plugged = PadScript_StateAt(script, f, &state);
    if (plugged != connected) {
      PadHost_Connect(0, plugged);
      connected = plugged;
    }
    if (PadScript_SecondRemoteAt(script, f) != second) {
      second = !second;
      PadHost_Connect(1, second);
    }
    PadHost_SetState(0, state);
    PadHost_SetDiscFault(PadScript_DiscFaultAt(script, f));
    // The game reads every channel once a frame.
    KPADStatus samples[KPAD_MAX_SAMPLES];
    // The samples are thrown away; the reads are made for the recording. They come after the
    // frame's state is set and before PadHost_Frame ends the frame.
    for (s32 ch = 0; ch < 4; ++ch) KPADRead(ch, samples, KPAD_MAX_SAMPLES);
    PadHost_Frame();
  }
  PadHost_StopSession();
  PadHost_Reset();
  return true;
}
