#include "compose/memo_save.h"

namespace zimvel {

// Stand-in until saving is built: back to the main menu.
void MemoSave(Program& program) { program.Restart(); }

}  // namespace zimvel
