// Turns the writers' lock off in this test program, to show what the lock prevents. While it is
// off, flock() locks nothing; the program's code is the same either way.
#pragma once

namespace zimvel::testing {

void DisableWriterLocks(bool disabled);

}  // namespace zimvel::testing
