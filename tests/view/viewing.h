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

// Another run of the program in `place` (its directory) that saves a memo titled `title`
// with the one line "body", through F3 and F4.
inline void SaveMemoThroughScreens(const std::string& place, const std::string& title) {
  Headless h(Headless::DefaultScreens(), {2024, 12, 21, 9, 5, 7, 0}, place);
  std::vector<KeyStroke> keys{KeyStroke::Function(3)};
  for (KeyStroke k : ScriptedTerminal::Keys(title + "\rbody\r**\r")) keys.push_back(k);
  h.terminal.PressAtNextWait(keys);
  h.terminal.PressAtNextWait(KeyStroke::Function(4));
  h.Run();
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
