#include "view/memo_list.h"

namespace zimvel {

// Stand-in until the memo list is built: back to the main menu.
void MemoList(Program& program) { program.Restart(); }

}  // namespace zimvel
