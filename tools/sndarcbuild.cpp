// sndarcbuild <sounds.txt> <archive> <data folder>: writes the sound archive that the
// text describes (see tools/sndarcwriter.h) and its streamed sounds' files below the
// data folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/sndarcwriter.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<u8>& bytes) {
  // A bare file name has an empty parent path, for which folder creation may report an error that
  // does not matter; a folder that really is missing makes the open below fail.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  // An unopened stream stays in its failed state through the write, so this also catches a failed
  // open.
  if (!out) {
    std::fprintf(stderr, "sndarcbuild: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sndarcbuild <sounds.txt> <archive> <data folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sndarcbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<sndarc::Sound> sounds;
  std::string error;
  // A text file named without a folder has an empty parent; the "." used then keeps "boom.wav"
  // from becoming "/boom.wav".
  const std::string base = std::filesystem::path(argv[1]).parent_path().string();
  if (!sndarc::ParseText(text.str(), base.empty() ? "." : base, &sounds, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Stream files come first, so the archive is not written once one of them has failed.
  for (const sndarc::Sound& s : sounds)
    if (s.streamed && !WriteFile(std::filesystem::path(argv[3]) / s.path, sndarc::WriteStream(s))) return 1;
  return WriteFile(argv[2], sndarc::WriteArchive(sounds)) ? 0 : 1;
}
