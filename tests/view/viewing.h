// A headless program with a data file, that presses F1 on the main menu and answers the memo
// list's prompt.
#pragma once

#include <string>

#include "support/headless.h"

namespace zimvel::testing {

// A data file of memos titled `titles`, each with `body` lines.
inline std::string MemoFile(const std::vector<std::string>& titles, const std::string& body = "") {
  std::string bytes;
  for (const std::string& title : titles) bytes += title + "\r\n" + body + "**\r\n";
  return bytes;
}

struct Viewing : Headless {
  // `answer` is typed at the memo list's prompt, once it is shown.
  Viewing(const std::string& data_file, const std::string& answer) {
    dir.Write("Zimvel.Txt", data_file);
    terminal.PressAtNextWait(KeyStroke::Function(1));
    terminal.PressWhenShown("Enter A Left Reference #: ", ScriptedTerminal::Keys(answer));
  }
  bool OnMainMenu() const { return Text(22, 3, 14) == "F1 > View Memo"; }
};

}  // namespace zimvel::testing
