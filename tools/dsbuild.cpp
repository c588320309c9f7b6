// dsbuild <script.ds> <image.ds>: compiles a script's source text into the compiled
// ".ds" image that the script manager loads in its place.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "script/intermediate.h"
#include "tools/scriptimage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dsbuild <script.ds> <image.ds>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dsbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  OSInit();
  Mem_InitMainHeaps();
  std::vector<u8> image;
  if (!ScriptImage_Compile(source.data(), (int)source.size(), &image)) {
    // Named as the running game names a script that fails, with the line to look at.
    if (const int line = Script_ErrorLine())
      std::fprintf(stderr, "dsbuild: script '%s' did not compile, first error at line %d\n", argv[1], line);
    else
      std::fprintf(stderr, "dsbuild: script '%s' did not compile\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
  if (!out) {
    std::fprintf(stderr, "dsbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
