// What the command line asks for: the screens or one of the shell commands, in which
// directory, with which memos, text and options. Reading it touches nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zimvel {

enum class Command {
  kScreens,
  kList,
  kShow,
  kFind,
  kExport,
  kAdd,
  kEdit,
  kRemove,
  kImport,
  kPrint,
  kHelp,
  kVersion
};

enum class ExportFormat { kJson, kMarkdown, kText };

struct CommandLine {
  Command command = Command::kScreens;
  // Each -C DIR in order; each one is taken from the directory the one before it reached.
  std::vector<std::string> directories;
  // show: the memo numbers, 1 and up, in the order given (a number too large for any count
  // is kept as UINT64_MAX, which no memo has); edit, remove and print: the one memo.
  std::vector<uint64_t> numbers;
  // add: TITLE (when `has_title`); remove: --title=TITLE (when `has_title`), as typed.
  std::string title;
  bool has_title = false;
  // import: FILE, empty for standard input.
  std::string file;
  // print --feed: a page feed instead of a memo.
  bool feed = false;
  // find
  std::string text;
  bool ignore_case = false;
  bool line_numbers = false;
  // export
  ExportFormat format = ExportFormat::kJson;
  // help: the command whose help is asked for (kScreens for the whole usage); also set by
  // COMMAND --help.
  Command help_on = Command::kScreens;

  // Not empty when the command line is refused: why, in one line. `usage_of` then names
  // the command whose usage line goes with it.
  std::string refusal;
  Command usage_of = Command::kScreens;
};

// Reads the arguments after the program's name.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

// The name of a command as typed ("list"), empty for the screens.
const char* CommandName(Command command);

}  // namespace zimvel
