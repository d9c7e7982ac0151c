#include "commands/run_command.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/child_group.h"
#include "base/clock.h"
#include "base/date_line.h"
#include "base/failure.h"
#include "commands/change_commands.h"
#include "commands/held_signals.h"
#include "commands/help.h"
#include "commands/memo_commands.h"
#include "commands/merge_command.h"
#include "commands/print_command.h"
#include "commands/sync_command.h"
#include "printer/printer_port.h"
#include "store/directory.h"
#include "store/file_errors.h"
#include "store/file_table.h"
#include "store/memos.h"

namespace zimvel {
namespace {

// The data file as the messages name it: under the directories given, as typed.
std::string DataFileShown(const std::vector<std::string>& directories) {
  std::string path;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    if (directory.front() == '/') path.clear();
    path += directory;
    if (path.back() != '/') path += '/';
  }
  return path + std::string(kDataFileName);
}

// What follows "File not found" for the data file: where it was looked for, and how to look
// elsewhere.
std::string NotFoundHint() {
  std::string here = "the current directory";
  if (char* const path = ::getcwd(nullptr, 0)) {
    here = path;
    std::free(path);
  }
  return " (looked for in " + here + "; choose another directory with -C DIR or ZIMVEL_DIR=DIR)";
}

// The commands that change the file, and print: each finds its own way to the data file.
bool ChangesOrPrints(Command command) {
  switch (command) {
    case Command::kAdd:
    case Command::kEdit:
    case Command::kRemove:
    case Command::kImport:
    case Command::kPrint:
      return true;
    default:
      return false;
  }
}

// A signal that ends print while a printer command runs ends that command too.
void EndPrinterCommandThenDie(int number) {
  EndChildGroup();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

int Print(const CommandLine& line, FileTable& files, ChangeHost& host, const std::string& shown,
          std::FILE* messages) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    std::signal(number, EndPrinterCommandThenDie);
  }
  const std::unique_ptr<PrinterPort> port = PrinterPortFor(std::getenv("ZIMVEL_PRINTER"));
  if (line.feed) return FeedPrinterPage(*port, messages);
  const std::string date_line = DateLineFrom(DateTextOf(SystemClock().Now()));
  return PrintNumberedMemo(files, line.numbers[0], *port, date_line, host, shown, messages,
                           line.numbers_typed[0]);
}

int Change(const CommandLine& line, FileTable& files, TextForm form, std::FILE* messages) {
  SignalHoldingChange host;
  ChangeIo io{files,
              host,
              form,
              messages,
              DataFileShown(line.directories),
              STDIN_FILENO,
              line.numbers_typed.empty() ? "" : line.numbers_typed[0]};
  const std::string* title = line.has_title ? &line.title : nullptr;
  switch (line.command) {
    case Command::kAdd:
      return AddMemo(io, title);
    case Command::kImport:
      return ImportMemos(io, line.file);
    case Command::kRemove:
      return RemoveMemo(io, line.numbers[0], title);
    case Command::kEdit:
      return EditMemo(io, line.numbers[0]);
    case Command::kPrint:
      return Print(line, files, host, io.shown, messages);
    default:
      return kBadCommandLine;
  }
}

int Run(const CommandLine& line, FileTable& files, TextOut& out, TextForm form,
        std::FILE* messages) {
  if (ChangesOrPrints(line.command)) return Change(line, files, form, messages);
  if (line.command == Command::kMerge) {
    SignalHoldingChange host;
    return MergeFiles(files, line.merge_files, host, form, messages);
  }
  const std::string shown = DataFileShown(line.directories);
  // The commands read the file as the screens do, one pass each, the file opened anew.
  const auto open = [&]() -> TextFile& {
    files.CloseAllFiles();
    return files.OpenForReading(kDataFileName);
  };
  Search search;
  if (line.command == Command::kFind &&
      !SearchFor(line.text, form, line.ignore_case, line.line_numbers, search)) {
    // No memo can hold what code page 437 has no byte for; the file is still looked at.
    open();
    return kNothingToShow;
  }
  TextFile& file = open();
  if (file.AtEnd()) {
    // An empty data file is taken for a missing one, as the memo list takes it.
    if (line.command != Command::kFind) Say(messages, shown + ": no memo in it");
    return kNothingToShow;
  }
  switch (line.command) {
    case Command::kList:
      ListMemos(file, out);  // the file just opened, not read again
      break;
    case Command::kShow: {
      int status = kDone;
      for (size_t n = 0; n < line.numbers.size(); ++n) {
        if (ShowMemo(files, line.numbers[n], out)) continue;
        out.Flush();  // what came before the message, first
        Say(messages, NoSuchMemo(line.numbers[n], line.numbers_typed[n], shown));
        status = kNothingToShow;
      }
      return status;
    }
    case Command::kFind:
      return FindMemos(file, search, out) > 0 ? kDone : kNothingToShow;
    case Command::kExport:
      ExportMemos(file, line.format, out);
      break;
    default:
      break;
  }
  return kDone;
}

}  // namespace

bool EnterDirectories(const CommandLine& line, std::FILE* messages) {
  for (const std::string& directory : line.directories) {
    if (::chdir(directory.c_str()) == 0) continue;
    const FailureCode code = errno == ENOENT || errno == ENOTDIR
                                 ? FailureCode::kPathNotFound
                                 : FailureForError(errno, FileOperation::kOpen);
    Say(messages, directory + ": " + FailureMessage(static_cast<int>(code)) +
                      (line.directory_from_environment ? " (the directory ZIMVEL_DIR names)" : ""));
    return false;
  }
  return true;
}

namespace {

// JSON and the data file's own text come out the same under every locale, and the help, the
// version and sync write the program's own ASCII: only the other commands write text in the
// locale's form.
bool HangsOnTheLocale(const CommandLine& line) {
  switch (line.command) {
    case Command::kExport:
      return line.format == ExportFormat::kMarkdown;
    case Command::kHelp:
    case Command::kVersion:
    case Command::kSync:
      return false;
    default:
      return true;
  }
}

// The command with its output made: a failure of the data file's work said with the file's
// name, the output's own failures as such.
int RunWithOutput(const CommandLine& line, const char* version, int out_fd, std::FILE* messages,
                  TextForm form) {
  TextOut out(out_fd, line.command == Command::kExport && line.format != ExportFormat::kMarkdown
                          ? TextForm::kBytes  // JSON makes its own UTF-8; text goes as it is
                          : form);
  try {
    int status = kDone;
    if (line.command == Command::kHelp || line.command == Command::kVersion) {
      out.Plain(line.command == Command::kVersion   ? std::string("zimvel ") + version + "\n"
                : line.help_on == Command::kScreens ? WholeUsage()
                                                    : CommandHelp(line.help_on));
    } else if (!EnterDirectories(line, messages)) {
      status = kNothingToShow;
    } else {
      try {
        // Memory refused part-way is a failure of the work like any other: what held it is
        // given back on the way here, and a change left nothing written (the store's own
        // cleanup runs for every exception).
        status = OutOfMemoryAsFailure([&] {
          const Directory directory(".");
          FileTable files(directory);
          return line.command == Command::kSync ? SyncDataFile(directory, messages)
                                                : Run(line, files, out, form, messages);
        });
      } catch (const Failure& failure) {
        out.Flush();  // what came before the failure, first
        std::string text = DataFileShown(line.directories) + ": " + failure.Message();
        if (failure.Code() == static_cast<int>(FailureCode::kFileNotFound)) text += NotFoundHint();
        Say(messages, text);
        status = kNothingToShow;
      }
    }
    out.Flush();
    return status;
  } catch (const OutputClosed&) {
    return kDone;  // the reader has all it wanted
  } catch (const OutputRefused& refused) {
    Say(messages, std::string("standard output: ") + refused.message);
    return kNothingToShow;
  }
}

}  // namespace

int RunCommand(const CommandLine& line, const char* version, int out_fd, std::FILE* messages,
               TextForm (*form_of_locale)()) {
  if (!line.refusal.empty()) {
    Say(messages, line.refusal);
    std::fputs(UsageLine(line.usage_of).c_str(), messages);
    return kBadCommandLine;
  }
  try {
    // The locale is looked at (loading its tables) only where what is written depends on it.
    const TextForm form = HangsOnTheLocale(line) ? form_of_locale() : TextForm::kBytes;
    return OutOfMemoryAsFailure(
        [&] { return RunWithOutput(line, version, out_fd, messages, form); });
  } catch (const Failure& failure) {
    // Memory refused outside the data file's work (the output's buffer), or even for the
    // message of a failure there: said without asking for more.
    std::fprintf(messages, "zimvel: %s\n", failure.Message());
    return kNothingToShow;
  }
}

}  // namespace zimvel
