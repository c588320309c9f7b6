// The launcher run as a program: headless sessions recorded and replayed, and bad settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pad/padhost.h"
#include "platform/vi/vihost.h"
#include "tests/platform/padrecording.h"
#include "tests/support/tempfiles.h"

namespace {

std::string Temp(const char* name) { return TempPath(name); }
std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

// Runs the program with its output (and its error output, unless err is given) in out; a run
// given a time limit (seconds) is stopped after it.
int RunLauncher(const std::string& args, const std::string& out, const std::string& err = "", int limit = 0) {
  const std::string cmd = (limit > 0 ? "timeout " + std::to_string(limit) + " " : std::string()) + ZENDRABO_EXE + " " +
                          args + " > " + out + (err.empty() ? " 2>&1" : " 2> " + err);
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Launcher, HeadlessSessionIsRecordedAndReplayed) {
  const std::string rec = Temp("launcher_rec"), out = Temp("launcher_out");
  ASSERT_EQ(RunLauncher("--headless --frames 20 --fps 60 --record " + rec, out), 0) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("OS: power off"), std::string::npos);
  EXPECT_EQ(ReadAll(rec).substr(0, 4), "ZPAD");
  ASSERT_EQ(RunLauncher("--headless --frames 20 --replay " + rec, out), 0) << ReadAll(out);
  EXPECT_EQ(ReadAll(out).find("no longer follows"), std::string::npos) << ReadAll(out);
  EXPECT_EQ(RunLauncher("--headless --frames 5 --replay " + rec + ".missing", out), 1);
  std::remove(rec.c_str());
  std::remove(out.c_str());
}

// A headless replay without a frame count ends at the recording's last frame, as the demo
// does, and writes its screenshot (a run that never ended is stopped after two minutes).
TEST(Launcher, AHeadlessReplayEndsWithItsRecordingAndWritesItsScreenshot) {
  const std::string rec = Temp("launcher_end_rec"), out = Temp("launcher_end_out"), png = Temp("launcher_end.png");
  ASSERT_EQ(RunLauncher("--headless --frames 30 --record " + rec, out), 0) << ReadAll(out);
  std::remove(png.c_str());
  ASSERT_EQ(RunLauncher("--headless --replay " + rec + " --screenshot " + png, out, "", 120), 0) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("OS: power off"), std::string::npos) << ReadAll(out);
  EXPECT_EQ(ReadAll(png).substr(1, 3), "PNG");
  std::remove(rec.c_str());
  std::remove(out.c_str());
  std::remove(png.c_str());
}

// A disc folder with nothing of the game on it: the run says so, naming every start-up file
// it could not find, and shows the test card.
TEST(Launcher, AnEmptyDiscFolderSaysItHoldsNoStartUpFiles) {
  const std::string disc = Temp("launcher_emptydisc"), out = Temp("launcher_eout");
  ASSERT_EQ(std::system(("mkdir -p " + disc).c_str()), 0);
  ASSERT_EQ(RunLauncher("--headless --frames 30 --fps 60 --disc " + disc, out), 0) << ReadAll(out);
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("Game: the disc " + disc + " holds none of the start-up files"), std::string::npos) << text;
  for (const char* name : {"system.cnf", "data/global.wii", "data/scripts/universe.ddf", "data/scripts/wii.ddf"})
    EXPECT_NE(text.find(std::string("Database: ") + name + " is not on the disc; skipped"), std::string::npos)
        << name << "\n"
        << text;
  std::remove(out.c_str());
  std::remove(disc.c_str());
}

// A recording of 20,000 frames (over five minutes at 60 frames a second) made as the
// launcher records: its reading no longer fills the console heaps, so the replay starts and
// runs (the pad tests replay such a session to its end).
TEST(Launcher, ALongRecordingReplays) {
  const std::string rec = Temp("launcher_long"), out = Temp("launcher_lout");
  PadHost_Reset();
  ASSERT_TRUE(RecordFrames(rec, 20000));
  PadHost_Reset();
  ASSERT_EQ(RunLauncher("--headless --frames 60 --fps 60 --replay " + rec, out), 0) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("OS: power off"), std::string::npos) << ReadAll(out);
  std::remove(rec.c_str());
  std::remove(out.c_str());
}

TEST(Launcher, BadSettingsStopBeforeTheGameStarts) {
  const std::string out = Temp("launcher_bad");
  EXPECT_EQ(RunLauncher("--frames many", out), 2);
  EXPECT_NE(ReadAll(out).find("usage:"), std::string::npos);
  EXPECT_EQ(RunLauncher("--help", out), 0);
  // The help ends with the key map.
  EXPECT_NE(ReadAll(out).find("usage:"), std::string::npos);
  EXPECT_NE(ReadAll(out).find(PadHost_KeyMap()), std::string::npos) << ReadAll(out);
  std::remove(out.c_str());
}

TEST(Launcher, BadPathsAndValuesAreRefusedOnStderrWithStatus2) {
  const std::string out = Temp("launcher_out"), err = Temp("launcher_err"), file = Temp("launcher_file");
  std::ofstream(file) << "not a folder";
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"--disc " + file + ".missing", "not found"},
      {"--disc " + file, "not found"},
      {"--flash " + file, "is a file, not a folder"},
      {"--language 255", "unknown language 255"},
      {"--frames 1 --screenshot " + file + ".missing/shot.png", "for the screenshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunLauncher("--headless --frames 1 " + c.args, out, err), 2);
    EXPECT_NE(ReadAll(err).find(c.message), std::string::npos) << ReadAll(err);
    EXPECT_EQ(ReadAll(out), "");  // nothing ran
  }
  // A recording that cannot be read stops the start with its reason on stderr.
  std::ofstream(file) << "ZPAD";
  EXPECT_EQ(RunLauncher("--headless --frames 1 --replay " + file, out, err), 1);
  EXPECT_NE(ReadAll(err).find("zendrabo: pad: " + file + " is no input recording"), std::string::npos) << ReadAll(err);
  EXPECT_EQ(ReadAll(out).find("input recording"), std::string::npos) << ReadAll(out);
  for (const std::string& f : {out, err, file}) std::remove(f.c_str());
}

// A named pipe or a device node given as the screenshot, the recording or the replayed session
// is refused before anything runs (status 2, a line on stderr) and left as it was; no run waits
// on a pipe nobody opens (each is given 30 s before it counts as hung).
TEST(Launcher, PathsThatAreNoRegularFilesAreRefusedAndLeftAsTheyWere) {
  const std::string dir = Temp("launcher_nodes"), out = Temp("launcher_nout"), err = Temp("launcher_nerr");
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  const std::string fifo = dir + "/pipe", device = dir + "/device";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A device of our own (the null device's numbers) where the test may make one.
  const std::string node = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? device : "/dev/null";
  struct stat nodeBefore = {};
  ASSERT_EQ(::stat(node.c_str(), &nodeBefore), 0);
  for (const char* option : {"--screenshot", "--record", "--replay"}) {
    for (const std::string& path : {fifo, node}) {
      SCOPED_TRACE(std::string(option) + " " + path);
      const std::string cmd = "timeout 30 " + std::string(ZENDRABO_EXE) + " --headless --frames 5 " + option + " " +
                              path + " > " + out + " 2> " + err;
      const int rc = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(rc));
      EXPECT_EQ(WEXITSTATUS(rc), 2) << ReadAll(out) << ReadAll(err);
      EXPECT_NE(ReadAll(err).find("is not a regular file"), std::string::npos) << ReadAll(err);
      struct stat st = {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      if (path == fifo) {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
      } else {
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, nodeBefore.st_rdev);
      }
    }
  }
  std::system(("rm -rf " + dir).c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
}

// A session written by hand: `frames` frames at 60 a second, each reading remote 0 (and finding
// nothing), frame `otherRemoteAt` reading remote 3 before it, and at frame 120 a checkpoint that
// no game gives (a replay that gets there says it differs).
std::string HandMadeSession(int frames, int otherRemoteAt) {
  std::string bytes = std::string("ZPAD\x06\0\0\0\x44\0\0\0", 12) + std::string(20, '\0');
  for (int f = 0; f < frames; ++f) {
    const u64 t = 1000 + (u64)f * (OS_TIMER_CLOCK / 60);
    bytes += 'F';
    for (int i = 0; i < 8; ++i) bytes += (char)(t >> (8 * i));
    if (f == otherRemoteAt) bytes += std::string("R\x03\0", 3);
    bytes += std::string("R\0\0", 3);
    if (f == 120) bytes += std::string("P\xef\xbe\xad\xde", 5);
  }
  return bytes;
}

// A replay that parts from its recording says so and ends the run there, whatever frame count
// was given, with status 3; asked to go on, it runs on (its checkpoint at frame 120 is met),
// status 3 still. A recording carries the disc it was made on: replayed on another it is
// refused at its start (status 1, the line on stderr), on its own it replays.
TEST(Launcher, AReplayThatPartsEndsTheRunWithStatus3AndOneOfAnotherDiscIsRefused) {
  const std::string discA = Temp("launcher_disc_a"), discB = Temp("launcher_disc_b");
  const std::string onA = Temp("launcher_on_a"), parted = Temp("launcher_parted");
  const std::string out = Temp("launcher_pout"), err = Temp("launcher_perr");
  ASSERT_EQ(std::system(("rm -rf " + discA + " " + discB + " && mkdir -p " + discA + " " + discB).c_str()), 0);
  std::ofstream(discA + "/notes.txt") << "one";
  std::ofstream(discB + "/notes.txt") << "two";  // the same name and size, other bytes
  ASSERT_EQ(RunLauncher("--headless --frames 20 --disc " + discA + " --record " + onA, out), 0) << ReadAll(out);
  std::ofstream(parted, std::ios::binary) << HandMadeSession(200, 20);
  const std::string partsAt20 =
      "pad: the replay no longer follows the recording (frame 20: it read channel 0 where "
      "the recording read channel 3); ";
  const struct {
    std::string args;
    int status;
    std::vector<std::string> said;     // on stdout, or on stderr for status 1
    std::vector<std::string> notSaid;  // on stdout
  } cases[] = {
      {"--frames 20 --disc " + discA + " --replay " + onA, 0, {"OS: power off"}, {"another disc", "no longer follows"}},
      {"--frames 20 --disc " + discB + " --replay " + onA,
       1,
       {"zendrabo: pad: " + onA + " was recorded on another disc"},
       {"OS: power off"}},
      {"--replay " + parted,
       3,
       {partsAt20 + "the replay ends there", "OS: power off"},
       {"frame 120", "replay finished"}},
      // (A run that went on to its frame count would be stopped by the time limit.)
      {"--frames 100000000 --replay " + parted, 3, {partsAt20 + "the replay ends there"}, {"frame 120"}},
      {"--replay-goes-on --replay " + parted,
       3,
       {partsAt20 + "it goes on as asked", "the checkpoint of frame 120 differs", "replay finished after 200 frames"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunLauncher("--headless " + c.args, out, err, 300), c.status) << ReadAll(out) << ReadAll(err);
    const std::string said = ReadAll(c.status == 1 ? err : out);
    for (const std::string& line : c.said) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    for (const std::string& line : c.notSaid)
      EXPECT_EQ(ReadAll(out).find(line), std::string::npos) << line << "\n" << ReadAll(out);
    EXPECT_EQ(ReadAll(out).find("no longer follows", ReadAll(out).find("no longer follows") + 1), std::string::npos);
  }
  std::system(("rm -rf " + discA + " " + discB).c_str());
  for (const std::string& f : {onA, parted, out, err}) std::remove(f.c_str());
}

TEST(Launcher, AKilledRecordingKeepsItsFramesUpToTheLastBoundary) {
  const std::string rec = Temp("launcher_killed"), out = Temp("launcher_kout");
  // The run ends by a signal once it has recorded some frames (at most ten seconds on), as
  // a crash would end it.
  const std::string script = "( " + std::string(ZENDRABO_EXE) + " --headless --fps 60 --record " + rec + " > " + out +
                             " 2>&1 & pid=$!; for i in $(seq 100); do [ $(stat -c %s " + rec +
                             " 2>/dev/null || echo 0) -gt 1000 ] && break; sleep 0.1; done; kill -TERM $pid; "
                             "wait $pid ) > /dev/null 2>&1";
  ASSERT_NE(std::system(script.c_str()), -1);
  const std::string bytes = ReadAll(rec);
  ASSERT_GT(bytes.size(), 16u + 9u) << ReadAll(out);
  EXPECT_EQ(bytes.substr(0, 4), "ZPAD");
  // The file replays: whole records up to where the run stopped.
  EXPECT_EQ(RunLauncher("--headless --frames 5 --replay " + rec, out), 0) << ReadAll(out);
  std::remove(rec.c_str());
  std::remove(out.c_str());
}

}  // namespace

TEST(Launcher, EveryRootStartsByNameAndAnUnknownNameListsThem) {
  const std::string out = Temp("launcher_root"), err = Temp("launcher_root_err");
  const std::string shot = Temp("launcher_root_shot") + ".png";
  for (const char* name : {"Game Unittest", "Test grid walk", "Test view (game unittest)", "Character Unittest"}) {
    SCOPED_TRACE(name);
    // Headless without a frame rate: fixed frames of a sixtieth of a second.
    EXPECT_EQ(RunLauncher("--headless --frames 300 --screenshot " + shot + " --root \"" + std::string(name) + "\"", out),
              0)
        << ReadAll(out);
    EXPECT_NE(ReadAll(out).find("OS: power off"), std::string::npos) << ReadAll(out);
    // Every root draws something: the grid walk its cells' lamps and crates under the ambient light.
    std::vector<u8> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(VIHost_ReadPng(shot.c_str(), &rgb, &w, &h));
    int lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += rgb[i] + rgb[i + 1] + rgb[i + 2] > 60 ? 1 : 0;
    EXPECT_GT(lit, 500);
  }
  std::remove(shot.c_str());
  EXPECT_EQ(RunLauncher("--headless --frames 300 --root \"No such root\"", out, err), 2);
  const std::string listed = ReadAll(err);
  EXPECT_NE(listed.find("no root is named No such root"), std::string::npos) << listed;
  for (const char* name : {"Game Unittest", "Test grid walk (development)", "Test view (game unittest) (development)",
                           "Character Unittest"})
    EXPECT_NE(listed.find(std::string("  ") + name + "\n"), std::string::npos) << name;
  EXPECT_EQ(ReadAll(out), "");
  std::remove(out.c_str());
  std::remove(err.c_str());
}

// The root chooser shows only with the development option: over its dark red page it lists
// the game's two roots (two lines of names under the banner). Without the option the same run
// shows the game.
TEST(Launcher, TheRootChooserShowsOnlyWithItsOptionAndListsTheGamesTwoRoots) {
  const std::string out = Temp("launcher_chooser"), shot = Temp("launcher_chooser_shot") + ".png";
  for (const bool chooser : {true, false}) {
    SCOPED_TRACE(chooser);
    ASSERT_EQ(RunLauncher("--headless --frames 120 --screenshot " + shot + (chooser ? " --chooser" : ""), out), 0)
        << ReadAll(out);
    std::vector<u8> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(VIHost_ReadPng(shot.c_str(), &rgb, &w, &h));
    ASSERT_EQ(w * h * 3, (int)rgb.size());
    int red = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) red += rgb[i] >= 56 && rgb[i] <= 72 && rgb[i + 1] < 8 && rgb[i + 2] < 8;
    if (!chooser) {
      EXPECT_LT(red, w * h / 10);
      continue;
    }
    EXPECT_GT(red, w * h * 9 / 10);
    // The lines of names: runs of rows below the banner with grey or white pixels on the left.
    int lines = 0;
    bool inLine = false;
    for (int y = 48; y < h; ++y) {
      bool text = false;
      for (int x = 0; x < w / 2 && !text; ++x) text = rgb[3 * (y * w + x) + 1] > 30;
      lines += text && !inLine;
      inLine = text;
    }
    EXPECT_EQ(lines, 2);
  }
  std::remove(out.c_str());
  std::remove(shot.c_str());
}
