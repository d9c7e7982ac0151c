// Printing the shown memo (F5) and feeding a page (F7) from the memo screen; both come back
// to the memo screen's idle loop.
#pragma once

#include "shell/program.h"

namespace zimvel {

void MemoPrint(Program& program);
void PageFeed(Program& program);

}  // namespace zimvel
