/*
 * Turns a command line into a HostSettings, judges the paths in it and picks the number of drawing
 * threads; the usage text is kept here too. HostSettings_Parse reads the arguments once, tests
 * their combinations afterwards and does not touch the file system. HostSettings_CheckPaths takes
 * the parsed settings and looks at what their paths lead to. Both report a failure by returning
 * false with a sentence in error, and leave the printing to the caller. No state is kept between
 * calls.
 */
#include "platform/host/hostsettings.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sc/sc.h"

// One string made of adjacent literals. The ranges it quotes are enforced in HostSettings_Parse
// and HostSettings_Language, and the default thread count comes from HostSettings_RasterThreads,
// so a change there has to be made here as well.
const char* const kHostUsage =
    "usage: zendrabo [options]\n"
    "  --disc DIR         the game disc (a folder)\n"
    "  --flash DIR        the console's flash memory (a folder)\n"
    "  --language L       console language: en, de, fr, es, it, nl, ja (or the code 0-6)\n"
    "  --headless         no window\n"
    "  --frames N         run N frames, then power off\n"
    "  --fps R            fixed frame rate: every frame is 1/R seconds long (headless: 60 unless\n"
    "                     given)\n"
    "  --screenshot FILE  write the last frame as a PNG: of --frames, of a headless replay, or\n"
    "                     of a run that ends first (the game ended, the window closed)\n"
    "  --record FILE      record the controller input\n"
    "  --replay FILE      replay recorded controller input (headless, without --frames: the run\n"
    "                     ends with the recording). A replay that parts from its recording (the\n"
    "                     game does otherwise than it did, as after a change of the disc) says\n"
    "                     so, ends there (headless: the run ends) and the program's status is 3;\n"
    "                     a recording made on another disc is not replayed (status 1)\n"
    "  --replay-goes-on   a replay that parts from its recording goes on with the recorded input\n"
    "                     (the status is still 3)\n"
    "  --seed N           seed the game's random numbers with N (0-4294967295), not the clock\n"
    "                     (a replay or demo: not the seed it was recorded with)\n"
    "  --root NAME        start the root of that name, not the game: the character viewer\n"
    "                     (\"Character Unittest\") or, for development, \"Test grid walk\" or\n"
    "                     \"Test view\"\n"
    "  --chooser          for development: a chooser of the roots (\"Game Unittest\", the game,\n"
    "                     and \"Character Unittest\"; UP and DOWN pick, A starts) in place of the\n"
    "                     game (or after --root's), and again whenever a root ends. Without it\n"
    "                     the program powers off (status 0) when the game ends, as the pause\n"
    "                     menu's Quit game has it\n"
    "  --demo [NAME]      play a demo session (NAME, by default \"demo\") at 60 frames a second\n"
    "                     (\"mission\" was made at --fps 20), over a flash of its own that holds\n"
    "                     the save files of an earlier boot, so no storage question is asked\n"
    "                     (--flash: an empty folder; by default demo-flash beside the program,\n"
    "                     emptied first); then the player plays. The sessions:\n"
    "                       demo       the test mission from power-on, won on the goal pad\n"
    "                       failure    the test mission lost: the damage zone, the pits, game over\n"
    "                       mission    into the test mission: a run, a jump and the lever\n"
    "                       title      power-on left alone: the warning pages, the notice, the\n"
    "                                  logo movie, the title world (made on a first boot, where\n"
    "                                  its A presses answer the storage question)\n"
    "                       discout    power-on with the disc out: the disc message, then the title\n"
    "                       home       the HOME-button menu while the mission loads and in play\n"
    "                       show       the options, music, voices with subtitles, a save, Continue\n"
    "                       guestbook  the credits, then the notice board, its keyboard and gate\n"
    "                       course     every move of the hero over the course east of the start\n"
    "                       fight      the guards' yard, the stationary gun, the east end's foes\n"
    "                       effects    the effects walk: the rail camera, a cut-scene, the rain\n"
    "                       streets    the town on foot: its crowd, traffic and crossroads\n"
    "                       town       the taxi driven through the town, then the rail airplane\n"
    "                       ledge      the ledge run, the second mission, on spline paths\n"
    "                       byway      the byway's zones and mirror, and its wary pedestrian\n"
    "                       worlds     the map table and its world map, the tank, Abandon\n"
    "                                  mission and Quit game, which ends the run\n"
    "                       practice   the practice ground: sentry, spikes, sparring partner, gong\n"
    "                       checkpoint a game saved at the lever, continued from the title, a\n"
    "                                  stand by the stream\n"
    "                       townedge   the taxi driven east to the level's edge, where it stops\n"
    "  --raster-threads N threads drawing the pictures, 1 to 8 (default: one per core beyond the\n"
    "                     first, at most 4)\n";

// Takes a two-letter code, an English name (both in upper or lower case) or the number, and
// returns -1 for anything else.
s32 HostSettings_Language(const char* text) {
  // An empty text has to be caught here: strtol would read it as 0 with nothing left over, which
  // the range test below could take for a language.
  if (!text || !*text) return -1;
  static const struct {
    const char* code;
    const char* name;
    u8 lang;
  } kNames[] = {
      {"ja", "japanese", SC_LANG_JAPANESE}, {"en", "english", SC_LANG_ENGLISH}, {"de", "german", SC_LANG_GERMAN},
      {"fr", "french", SC_LANG_FRENCH},     {"es", "spanish", SC_LANG_SPANISH}, {"it", "italian", SC_LANG_ITALIAN},
      {"nl", "dutch", SC_LANG_DUTCH},
  };
  for (const auto& n : kNames)
    if (strcasecmp(text, n.code) == 0 || strcasecmp(text, n.name) == 0) return n.lang;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would spoil
  // the test below.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno == 0 && *end == '\0' && v >= SC_LANG_JAPANESE && v <= SC_LANG_DUTCH) return (s32)v;
  return -1;
}

// Starts from default settings, so nothing from an earlier call survives. On failure out holds
// what was parsed up to that point and should not be used. An option given twice keeps its last
// value. The rules about combinations wait until after the loop, because the options may come in
// any order.
bool HostSettings_Parse(int argc, const char* const* argv, HostSettings* out, std::string* error) {
  *out = HostSettings{};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken whatever it looks like: in "--disc --headless" the folder is "--headless".
    auto value = [&](const char** v) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    // Only sets a flag; parsing goes on, so a bad option after --help still fails.
    if (a == "--help" || a == "-h") {
      out->help = true;
    } else if (a == "--headless") {
      out->headless = true;
    } else if (a == "--chooser") {
      out->chooser = true;
    } else if (a == "--replay-goes-on") {
      out->replayGoesOn = true;
    } else if (a == "--demo") {
      out->demo = true;
      // An optional session name: letters, digits, '_' and '-' (it names a file).
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        // An argument starting with '-' is left for the next round as an option: "--demo fight"
        // names a session, while "--demo --headless" keeps the default one.
        const std::string name = argv[++i];
        // Refusing '/' and '.' keeps the name from leading into another folder, as "../x" would.
        // The cast matters because isalnum is undefined for negative char values.
        for (char c : name)
          if (!std::isalnum((unsigned char)c) && c != '_' && c != '-') {
            *error = "bad demo session name \"" + name + "\" (letters, digits, '_' and '-')";
            return false;
          }
        out->demoSession = name;
      }
    } else if (a == "--disc" || a == "--flash" || a == "--screenshot" || a == "--record" || a == "--replay") {
      if (!value(&v)) return false;
      // Binds to the one field the option names; --replay is what remains when the other four do
      // not match.
      std::string& s = a == "--disc"         ? out->disc
                       : a == "--flash"      ? out->flash
                       : a == "--screenshot" ? out->screenshot
                       : a == "--record"     ? out->record
                                             : out->replay;
      s = v;
    } else if (a == "--root") {
      if (!value(&v)) return false;
      if (!*v) {
        *error = "--root needs a name";
        return false;
      }
      out->root = v;
    } else if (a == "--language") {
      if (!value(&v)) return false;
      // The result is stored before it is tested, so a refused language leaves -1 in out.
      out->language = HostSettings_Language(v);
      if (out->language < 0) {
        *error = std::string("unknown language ") + v;
        return false;
      }
    } else if (a == "--frames") {
      if (!value(&v)) return false;
      char* end = nullptr;
      // Too large a number shows only in errno, as strtoll then returns the largest value with all
      // digits consumed.
      errno = 0;
      const long long n = std::strtoll(v, &end, 10);
      if (errno != 0 || *end != '\0' || n < 0) {
        *error = std::string("bad frame count ") + v;
        return false;
      }
      out->frames = n;
    } else if (a == "--fps") {
      if (!value(&v)) return false;
      char* end = nullptr;
      const double r = std::strtod(v, &end);
      // strtod also accepts "inf" and "nan", and gives infinity for something like 1e999; isfinite
      // refuses all three, so errno is not needed here.
      if (*end != '\0' || !std::isfinite(r) || r <= 0.0 || r > 10000.0) {
        *error = std::string("bad frame rate ") + v;
        return false;
      }
      out->fps = r;
    } else if (a == "--seed") {
      if (!value(&v)) return false;
      char* end = nullptr;
      errno = 0;
      // Parsed as long long so that 4294967295 fits even where long has 32 bits, and so that a
      // negative number can be seen and refused.
      const long long n = std::strtoll(v, &end, 10);
      if (errno != 0 || *end != '\0' || n < 0 || n > 0xFFFFFFFFLL) {
        *error = std::string("bad seed ") + v;
        return false;
      }
      out->seed = n;
    } else if (a == "--raster-threads") {
      if (!value(&v)) return false;
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v, &end, 10);
      // As 0 is refused, a positive rasterThreads tells HostSettings_RasterThreads that the option
      // was given.
      if (errno != 0 || *end != '\0' || n < 1 || n > 8) {
        *error = std::string("bad raster thread count ") + v + " (1 to 8)";
        return false;
      }
      out->rasterThreads = (s32)n;
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  // A headless run has no clock to keep: its frames are a sixtieth of a second each, as are
  // the demo's, which was made so.
  if ((out->headless || out->demo) && out->fps <= 0.0) out->fps = 60.0;
  // One run either writes a recording or plays one back.
  if (!out->record.empty() && !out->replay.empty()) {
    *error = "--record and --replay cannot be used together";
    return false;
  }
  // --demo counts as a replay here, since its session is recorded input too.
  if (out->replayGoesOn && out->replay.empty() && !out->demo) {
    *error = "--replay-goes-on is for a replay: --replay or --demo";
    return false;
  }
  // Options outside this list, such as --flash, --fps, --frames and --screenshot, still combine
  // with --demo.
  if (out->demo && (!out->record.empty() || !out->replay.empty() || !out->root.empty() || out->chooser)) {
    *error = "--demo plays a session of its own: not with --record, --replay, --root or --chooser";
    return false;
  }
  return true;
}

// An explicit count wins over the number of cores, even if it is larger.
s32 HostSettings_RasterThreads(const HostSettings& settings, u32 cores) {
  if (settings.rasterThreads > 0) return settings.rasterThreads;
  // Leaves one core free and stops at four threads: 2 cores give 1, 4 give 3, and 5 or more give
  // 4. A count of 0 or 1 gives 1, so there is at least one thread.
  return cores > 5 ? 4 : cores > 1 ? (s32)cores - 1 : 1;
}

// Looks without creating or changing anything, and stops at the first path it refuses. The answer
// holds for the moment of the call, so opening a file later can still fail.
bool HostSettings_CheckPaths(const HostSettings& s, std::string* error) {
  namespace fs = std::filesystem;
  // Passing ec selects the overloads that return a plain answer instead of throwing. Its value is
  // not read: a folder that cannot be examined counts as not being one.
  std::error_code ec;
  // An empty disc folder is a console without a disc, which the game handles itself.
  if (!s.disc.empty() && !fs::is_directory(s.disc, ec)) {
    *error = "disc folder \"" + s.disc + "\" not found";
    return false;
  }
  // A flash folder that does not exist yet passes. Since a file is refused here, the demo's
  // is_empty test below is about a folder's entries and not about a file's size.
  if (!s.flash.empty() && fs::exists(s.flash, ec) && !fs::is_directory(s.flash, ec)) {
    *error = "flash \"" + s.flash + "\" is a file, not a folder";
    return false;
  }
  // The demo writes its own save files: a folder the player's saves may be in is not touched.
  if (s.demo && !s.flash.empty() && fs::exists(s.flash, ec) && !fs::is_empty(s.flash, ec)) {
    *error = "the demo needs an empty flash folder; \"" + s.flash + "\" holds files";
    return false;
  }
  if (!s.screenshot.empty()) {
    // A bare name such as "last.png" has an empty parent path. That means the current folder, so
    // it must skip the test, which would fail on an empty path.
    const fs::path folder = fs::path(s.screenshot).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
      *error = "no folder \"" + folder.string() + "\" for the screenshot";
      return false;
    }
    // The loop below would refuse a folder too, but with a less exact message.
    if (fs::is_directory(s.screenshot, ec)) {
      *error = "screenshot \"" + s.screenshot + "\" is a folder";
      return false;
    }
  }
  // What is written goes only over a regular file (a named pipe, a device or a socket is left
  // as it is), and a session is read only from one.
  const struct {
    // A reference to the field in s, so no path is copied; the table lives no longer than this
    // call.
    const std::string& path;
    const char* what;
  } files[] = {{s.screenshot, "screenshot"}, {s.record, "recording"}, {s.replay, "replayed session"}};
  for (const auto& f : files) {
    if (f.path.empty()) continue;
    // status follows symbolic links, so a link is judged by its target. A path that does not exist
    // passes, for the replayed session as well as for the files to be written.
    const fs::file_status st = fs::status(f.path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
      *error = std::string(f.what) + " \"" + f.path + "\" is not a regular file; it is left as it is";
      return false;
    }
  }
  return true;
}
