// padbuild <script.txt> <session.zpad>: writes the remote stand-in's recorded session of a text
// script (tools/padscript.h), for the launcher's --replay.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/padscript.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: padbuild <script.txt> <session.zpad>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "padbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  PadScript script;
  std::string error;
  if (!PadScript_Parse(text.str(), &script, &error) || !PadScript_Write(script, argv[2], &error)) {
    std::fprintf(stderr, "padbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
