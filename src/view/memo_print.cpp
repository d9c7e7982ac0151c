#include "view/memo_print.h"

namespace zimvel {

// Stand-ins until printing is built: back to the main menu.
void MemoPrint(Program& program) { program.Restart(); }
void PageFeed(Program& program) { program.Restart(); }

}  // namespace zimvel
