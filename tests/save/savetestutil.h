// Helpers of the save tests: big-endian words of a record, and the four controller
// inputs made for a test.
#pragma once
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/cdvd.h"
#include "core/input.h"
#include "core/job.h"
#include "core/qornsys_wii.h"
#include "platform/dvd/dvd.h"
#include "resources/db.h"

namespace savetest {

inline std::vector<u32> Words(const void* p, int count) {
  std::vector<u32> out;
  for (int i = 0; i < count; ++i) out.push_back(be_load<u32>(static_cast<const u8*>(p) + 4 * i));
  return out;
}

// Four remote inputs in Sys_Inputs for as long as it lives.
struct FourInputs {
  FourInputs() {
    for (int i = 0; i < 4; ++i) Sys_Inputs[i] = Input_New(kInputTypeRemote, i);
  }
  ~FourInputs() {
    for (Input*& in : Sys_Inputs) {
      Input_Delete(in);
      in = nullptr;
    }
  }
  FourInputs(const FourInputs&) = delete;
  FourInputs& operator=(const FourInputs&) = delete;
};

// The disc at `root` (the bundled test disc) with a file data base over it, for as long
// as it lives; then the disc the tests had before.
struct DiscWithDatabase {
  explicit DiscWithDatabase(const char* root) : previous(DVDGetRoot()) {
    JobLib_Flush();
    DVDSetRoot(root);
    DVDInit();
    CDVD_Create(0, 0);
    DB_New(nullptr, nullptr);
  }
  ~DiscWithDatabase() {
    DB_Delete();
    JobLib_Flush();
    DVDSetRoot(previous.c_str());
  }
  DiscWithDatabase(const DiscWithDatabase&) = delete;
  DiscWithDatabase& operator=(const DiscWithDatabase&) = delete;
  std::string previous;
};

}  // namespace savetest
