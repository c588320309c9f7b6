// Helpers of the save tests: big-endian words of a record, and the four controller
// inputs made for a test.
#pragma once
#include <vector>

#include "core/bigendian.h"
#include "core/input.h"
#include "core/qornsys_wii.h"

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

}  // namespace savetest
