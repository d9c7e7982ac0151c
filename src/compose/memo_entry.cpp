#include "compose/memo_entry.h"

namespace zimvel {

// Stand-in until memo entry is built: back to the main menu.
void MemoEntry(Program& program) { program.Restart(); }

}  // namespace zimvel
