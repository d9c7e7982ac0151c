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
  kMerge,
  kSync,
  kHelp,
  kVersion
};

enum class ExportFormat { kJson, kMarkdown, kText };

struct CommandLine {
  Command command = Command::kScreens;
  // Each -C DIR in order; each one is taken from the directory the one before it reached.
  std::vector<std::string> directories;
  // The one directory came from ZIMVEL_DIR (TakeDirectoryFromEnvironment), not from -C.
  bool directory_from_environment = false;
  // show: the memo numbers, 1 and up, in the order given (a number too large for any count
  // is kept as UINT64_MAX, which no memo has); edit, remove and print: the one memo.
  std::vector<uint64_t> numbers;
  // The same numbers as typed ("007", "99999999999999999999"), for the messages that name them.
  std::vector<std::string> numbers_typed;
  // add: TITLE (when `has_title`); remove: --title=TITLE (when `has_title`), as typed.
  std::string title;
  bool has_title = false;
  // import: FILE, empty for standard input.
  std::string file;
  // merge: BASE OURS THEIRS, or OURS THEIRS, as typed.
  std::vector<std::string> merge_files;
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

// Reads the arguments after the program's name, each command's options by getopt_long from
// a table of its own, so that every command takes "--opt=value", "--opt value", bundled letters
// and "--" the same way. A long option is taken only by its whole name. An unknown command is
// refused with the nearest command's name when it is near (a slip of one or two letters).
CommandLine ReadCommandLine(const std::vector<std::string>& args);

// The value of ZIMVEL_DIR (null when unset) as the one directory, when no -C was given and it
// is not empty. merge takes none: its files are named relative to where it is run (git runs it
// in the work tree), not where the memos are kept.
void TakeDirectoryFromEnvironment(CommandLine& line, const char* zimvel_dir);

// The name of a command as typed ("list"), empty for the screens.
const char* CommandName(Command command);

}  // namespace zimvel
