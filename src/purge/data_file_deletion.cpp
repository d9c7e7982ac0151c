#include "purge/data_file_deletion.h"

namespace zimvel {

// Stand-in until the deletion screen is built: back to the main menu.
void DataFileDeletion(Program& program) { program.Restart(); }

}  // namespace zimvel
