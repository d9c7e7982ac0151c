/*
 * Runs a whole program against scripted input in the calling thread until it returns or the script
 * throws ScriptDone, which Run turns into a result. The checks then read the console's screen
 * model, not terminal output.
 */
#include "support/headless.h"

#include "compose/memo_entry.h"
#include "program/screen_loop.h"
#include "purge/data_file_deletion.h"
#include "view/memo_list.h"

namespace zimvel::testing {

Headless::Headless(ScreenEntries screens, LocalTime start, const std::string& working_dir)
    : clock(start),
      root(working_dir.empty() ? dir.path() : working_dir),
      program(console, directory, files, screens, &printer, &printer_port) {
  // Watched from the start, so triggers can search the screen before the first Show.
  terminal.Watch(console.Screen());
}

ScreenEntries Headless::DefaultScreens() {
  return {MemoList, MemoEntry, DataFileDeletion};
}

RunResult Headless::Run() {
  try {
    return {true, RunProgram(program), {}};
  } catch (const ScriptDone& done) {
    return {false, -1, done.why};
  }
}

std::string Headless::Text(int row, int column, int length) const {
  // Columns count from 1, string positions from 0: column 5 starts at position 4.
  return console.Screen().RowText(row).substr(column - 1, length);
}

bool Headless::Shows(const std::string& text) const {
  for (int row = 1; row <= kRows; ++row) {
    if (console.Screen().RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool Headless::AllAttr(int row, int column, int length, uint8_t attr) const {
  for (int c = column; c < column + length; ++c) {
    if (Attr(row, c) != attr) return false;
  }
  return true;
}

}  // namespace zimvel::testing
