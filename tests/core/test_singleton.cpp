/*
 * Checks that a singleton is made once, on first use, and destroyed at exit by descending
 * longevity. The destructors print their Id to stderr, where the death test reads the order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/singleton.h"

namespace {

template <int Id>
struct Noisy {
  ~Noisy() { std::fprintf(stderr, "destroy %d;", Id); }
};

// Must run in a death test's child process, since it ends the process. Ids 1 and 2 share longevity
// 5, so the later one goes first.
void CreateFourAndExit() {
  Corvanth::Singleton<Noisy<1>, 5>::Instance();
  Corvanth::Singleton<Noisy<3>, 9>::Instance();
  Corvanth::Singleton<Noisy<2>, 5>::Instance();
  Corvanth::Singleton<Noisy<4>, 3>::Instance();
  std::exit(0);
}

}  // namespace

TEST(Singleton, InstanceIsCreatedOnceOnFirstUse) {
  using S = Corvanth::Singleton<Noisy<99>, 1>;
  EXPECT_FALSE(S::IsCreated());
  Noisy<99>* a = S::Instance();
  EXPECT_EQ(S::Instance(), a);
  EXPECT_EQ(S::m_isDestroyed, 0);
}

TEST(SingletonDeathTest, DestroyedInDescendingLongevityAtExit) {
  // Created A(5), C(9), B(5), D(3): destroyed C, B, A, D.
  EXPECT_EXIT(CreateFourAndExit(), testing::ExitedWithCode(0), "destroy 3;destroy 2;destroy 1;destroy 4;");
}
