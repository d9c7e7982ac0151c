#include "commands/help.h"

namespace zimvel {
namespace {

const char* Synopsis(Command command) {
  switch (command) {
    case Command::kList:
      return "zimvel [-C DIR] list";
    case Command::kShow:
      return "zimvel [-C DIR] show N...";
    case Command::kFind:
      return "zimvel [-C DIR] find [-i] [-n] TEXT";
    case Command::kExport:
      return "zimvel [-C DIR] export [--format=json|markdown|text]";
    case Command::kHelp:
      return "zimvel help [COMMAND]";
    default:
      return "zimvel [-C DIR] [COMMAND [ARGS...]]";
  }
}

}  // namespace

std::string WholeUsage() {
  return "Usage: zimvel [-C DIR]                  the screens, in an 80 x 25 terminal\n"
         "       zimvel [-C DIR] list             every memo: its number, a tab, its title\n"
         "       zimvel [-C DIR] show N...        memo N: its title, then its lines\n"
         "       zimvel [-C DIR] find [-i] [-n] TEXT\n"
         "                                        the memos whose title or a line holds TEXT\n"
         "       zimvel [-C DIR] export [--format=json|markdown|text]\n"
         "                                        every memo, for a backup or another program\n"
         "       zimvel help [COMMAND] | zimvel COMMAND --help | zimvel --help | --version\n"
         "A memo keeper for an 80 x 25 colour terminal, driven by function keys.\n"
         "\n"
         "Main menu:  F1 view a memo   F3 create a memo   F5 delete the data file   F7 quit\n"
         "Memos are kept in the plain-text file Zimvel.Txt in the current directory, or in\n"
         "DIR with -C DIR (--directory=DIR). The commands only read it, and need no terminal.\n"
         "Printing goes to /dev/lp0, or where ZIMVEL_PRINTER says: a device or file path,\n"
         "or |command to pipe each print into a command (for example \"|lp -o raw\").\n"
         "\n"
         "Exit status of the commands: 0 done; 1 nothing to show (no data file, no memo N,\n"
         "no match for find) or a file failure; 2 a bad command line.\n";
}

std::string CommandHelp(Command command) {
  const std::string usage = std::string("Usage: ") + Synopsis(command) + "\n";
  switch (command) {
    case Command::kList:
      return usage +
             "Lists every memo of the data file: its number, a tab and its title, one memo a\n"
             "line, numbered as the memo list (F1) numbers them.\n"
             "\n"
             "Example:\n"
             "  zimvel list | grep -i dentist\n";
    case Command::kShow:
      return usage +
             "Shows memo N: its title on the first line, then its lines, without the closing\n"
             "\"**\". N is the number the memo list shows (1 for the first memo); several\n"
             "memos are shown one after the other, in the order given.\n"
             "\n"
             "Examples:\n"
             "  zimvel show 3\n"
             "  zimvel -C ~/notes show 1 2 | less\n";
    case Command::kFind:
      return usage +
             "Lists the memos whose title or a line holds TEXT (plain text, no patterns):\n"
             "number, tab, title. Exit status 1, and no message, when none does.\n"
             "\n"
             "  -i, --ignore-case  letters match whatever their case\n"
             "  -n, --line-number  each matching line instead, as N:L:text (L 0 for the title)\n"
             "  --                 what follows is TEXT, even when it starts with '-'\n"
             "\n"
             "Examples:\n"
             "  zimvel find -i milk\n"
             "  zimvel find -n 'call back'\n";
    case Command::kExport:
      return usage +
             "Writes out every memo.\n"
             "\n"
             "  --format=json      (the default) an array of {\"number\", \"title\", \"lines\"},\n"
             "                     UTF-8: each byte of the file as the character it shows\n"
             "  --format=markdown  each memo as a \"## title\" heading and its lines\n"
             "  --format=text      the memos as the data file holds them (CR LF, each closed\n"
             "                     by \"**\"), whatever the locale: a copy Zimvel reads back\n"
             "\n"
             "Examples:\n"
             "  zimvel export > memos.json\n"
             "  zimvel export --format=text > Zimvel.Txt.copy\n";
    case Command::kHelp:
    case Command::kScreens:
    case Command::kVersion:
      break;
  }
  return WholeUsage();
}

std::string UsageLine(Command command) {
  const std::string help = command == Command::kScreens || command == Command::kHelp
                               ? "zimvel help"
                               : std::string("zimvel help ") + CommandName(command);
  return std::string("Usage: ") + Synopsis(command) + "\nTry '" + help + "' for more.\n";
}

}  // namespace zimvel
