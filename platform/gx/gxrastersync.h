// The caller's wait at a sync of the rasterising threads: every block row drawn up to the queue's
// end. Apart from the queue so that its order of looks can be tried with rows of a test's own.
#pragma once

#include "core/types.h"

namespace gxsi {

// Rows is what the wait looks at and does:
//   u32 Returned()            the count of block-row returns (a thread steps it after storing
//                             the progress of the rows it gives back)
//   u32 Done(int r)           how far block row r is drawn
//   bool DrawSome(u32 target, int r)
//                             draws rows behind target that nobody holds (r first); false when
//                             there were none
//   void Pause()              a short spin
//   void WaitReturned(u32 seen)
//                             sleeps until the count of returns is no longer seen
// The count is read before the row's progress: a row finished after that look was returned
// after it, so a wait for the count to move never misses the return that finished the row (read
// the other way round, a row finished between the two looks left the caller asleep for good,
// with every row drawn).
template <class Rows>
void WaitForRows(Rows& rows, int numRows, u32 target, int spinPauses) {
  for (int r = 0, spins = 0; r < numRows;) {
    const u32 seen = rows.Returned();
    if (rows.Done(r) == target) {
      ++r;
      continue;
    }
    if (rows.DrawSome(target, r)) continue;
    if (++spins < spinPauses) {
      rows.Pause();
      continue;
    }
    rows.WaitReturned(seen);
    spins = 0;
  }
}

}  // namespace gxsi
