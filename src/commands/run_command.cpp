#include "commands/run_command.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/failure.h"
#include "commands/help.h"
#include "commands/memo_commands.h"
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

void Say(std::FILE* messages, const std::string& text) {
  std::fprintf(messages, "zimvel: %s\n", text.c_str());
}

int Run(const CommandLine& line, FileTable& files, TextOut& out, TextForm form,
        std::FILE* messages) {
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
      ListMemos(files, out);
      break;
    case Command::kShow: {
      int status = kDone;
      for (const uint64_t number : line.numbers) {
        if (ShowMemo(files, number, out)) continue;
        out.Flush();  // what came before the message, first
        Say(messages, "no memo " + std::to_string(number) + " in " + shown);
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

bool EnterDirectories(const std::vector<std::string>& directories, std::FILE* messages) {
  for (const std::string& directory : directories) {
    if (::chdir(directory.c_str()) == 0) continue;
    const FailureCode code = errno == ENOENT || errno == ENOTDIR
                                 ? FailureCode::kPathNotFound
                                 : FailureForError(errno, FileOperation::kOpen);
    Say(messages, directory + ": " + FailureMessage(static_cast<int>(code)));
    return false;
  }
  return true;
}

int RunCommand(const CommandLine& line, const char* version, int out_fd, std::FILE* messages,
               TextForm form) {
  if (!line.refusal.empty()) {
    Say(messages, line.refusal);
    std::fputs(UsageLine(line.usage_of).c_str(), messages);
    return kBadCommandLine;
  }
  TextOut out(out_fd, line.command == Command::kExport && line.format != ExportFormat::kMarkdown
                          ? TextForm::kBytes  // JSON makes its own UTF-8; text goes as it is
                          : form);
  try {
    int status = kDone;
    if (line.command == Command::kHelp || line.command == Command::kVersion) {
      out.Plain(line.command == Command::kVersion   ? std::string("zimvel ") + version + "\n"
                : line.help_on == Command::kScreens ? WholeUsage()
                                                    : CommandHelp(line.help_on));
    } else if (!EnterDirectories(line.directories, messages)) {
      status = kNothingToShow;
    } else {
      try {
        const Directory directory(".");
        FileTable files(directory);
        status = Run(line, files, out, form, messages);
      } catch (const Failure& failure) {
        out.Flush();  // what came before the failure, first
        Say(messages, DataFileShown(line.directories) + ": " + failure.Message());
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

}  // namespace zimvel
