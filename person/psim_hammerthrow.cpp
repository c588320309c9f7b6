// The hammer throw. Until it is built an abort is only recorded, with its place in the
// order of calls among all persons.
#include "person/personsim.h"

void PersonSim::AbortHammerThrow() {
  ++mAbortHammerThrowCalls;
  mAbortHammerThrowSeq = ++sCallSeq;
}
