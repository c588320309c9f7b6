// The GL layer's capability names are the only ones: code outside the renderer switches,
// asks about and binds capabilities by the names render/gl.h gives (kGLBlend, kGLTexture2D,
// ...), never by numbers or names of its own, so a renumbering there reaches every caller.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool IsName(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// The first argument of the call whose '(' is at `open`: up to the ',' or ')' that closes it.
std::string FirstArgument(const std::string& s, size_t open) {
  int depth = 0;
  size_t i = open + 1;
  for (; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if ((s[i] == ')' || s[i] == ',') && depth-- == 0) break;
  }
  return s.substr(open + 1, i - open - 1);
}

// True when every constant the argument names (a name starting with k) is the GL layer's and
// it names one.
bool NamesTheGLLayer(const std::string& arg) {
  bool named = false;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != 'k' || (i > 0 && IsName(arg[i - 1]))) continue;
    if (arg.compare(i, 3, "kGL") != 0) return false;
    named = true;
  }
  return named;
}

TEST(GLNames, CodeOutsideTheRendererUsesTheGLLayersCapabilityNames) {
  namespace fs = std::filesystem;
  const std::vector<std::string> folders = {"ai",     "anim",   "components", "core",   "game",  "objects", "person",
                                            "physics", "player", "resources",  "save",   "script", "sound",  "ui"};
  const char* const calls[] = {"glEnable(", "glDisable(", "glIsEnabled(", "glBindTexture("};
  std::string faults;
  int seen = 0;
  for (const std::string& folder : folders) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(Z_PROJECT_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(e.path());
      const std::string where = fs::relative(e.path(), Z_PROJECT_SOURCE_DIR).string();
      std::string s;
      for (std::string line; std::getline(in, line);) {
        // A constant of the GL layer's named again here.
        const size_t c = line.find("constexpr ");
        if (c != std::string::npos) {
          const size_t k = line.find(" kGL", c);
          if (k != std::string::npos && line.find('=', k) != std::string::npos)
            faults += where + ": defines a name of the GL layer again: " + line + "\n";
        }
        s += line + "\n";
      }
      for (const char* call : calls) {
        for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
          if (at > 0 && IsName(s[at - 1])) continue;
          ++seen;
          const std::string arg = FirstArgument(s, at + std::strlen(call) - 1);
          if (!NamesTheGLLayer(arg)) faults += where + ": " + call + arg + ")\n";
        }
      }
    }
  }
  EXPECT_GT(seen, 100);
  EXPECT_EQ(faults, "");
}

}  // namespace
