#include "view/memo_removal.h"

namespace zimvel {

// Stand-in until removal is built: back to the main menu.
void MemoRemoval(Program& program) { program.Restart(); }

}  // namespace zimvel
