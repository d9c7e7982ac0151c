#include "compose/line_correction.h"

namespace zimvel {

// Stand-in until line correction is built: back to the main menu.
void LineCorrection(Program& program) { program.Restart(); }

}  // namespace zimvel
