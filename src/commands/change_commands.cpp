#include "commands/change_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "commands/editor.h"
#include "commands/exit_status.h"
#include "commands/json_in.h"
#include "commands/memo_text.h"
#include "commands/read_to_end.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memo_reading.h"
#include "store/memos.h"

namespace zimvel {
namespace {

constexpr std::string_view kNothingWritten = "; nothing was written";

// All of what `fd` gives, to its end. False, with the failure said, when it cannot be read.
bool ReadAll(int fd, const std::string& name, std::string& text, std::FILE* messages) {
  if (ReadToEnd(fd, text)) return true;
  Say(messages,
      name + ": " + FailureMessage(static_cast<int>(FailureForError(errno, FileOperation::kRead))));
  return false;
}

// What failed, in the program's words and the system's.
std::string FailureText(const ChangeIo& io, const Failure& failure) {
  std::string text = io.shown + ": " + failure.Message();
  if (!failure.Detail().empty()) text += " (" + failure.Detail() + ")";
  return text;
}

// Runs `append`, one append of the store's, whole, under its lock. False, with the failure
// said, when the store refused or failed: nothing was written then. (Each change's failure is
// said where it is caught, memory refused part-way included, so that the user hears what was
// left as it was and where the text typed is kept.)
template <class AppendToStore>
bool Appended(ChangeIo& io, const AppendToStore& append) {
  try {
    OutOfMemoryAsFailure(append);
  } catch (const Failure& failure) {
    Say(io.messages, FailureText(io, failure) + std::string(kNothingWritten));
    return false;
  }
  return true;
}

std::string Where(uint64_t line, bool title_given, const std::string& source) {
  if (title_given && line == 0) return "the title";
  return source + ", line " + std::to_string(title_given ? line : line + 1);
}

// The host of an append that learns how many memos the file holds right before the write, under
// the writers' lock, from the append's own look at the file: the first memo appended is
// numbered one past them. Everything else is the
// command's host's.
class CountingHost final : public ChangeHost {
 public:
  explicit CountingHost(ChangeHost& host) : host_(host) {}

  bool CountsMemos() const override { return true; }
  // Each try of the append tells again: the last count is the one the write follows. None
  // for a data file this user may write but not read: it is appended to unread.
  void AppendsAfter(std::optional<uint64_t> memos) override {
    memos_before_ = memos;
    host_.AppendsAfter(memos);
  }
  void BeforeWriting() override { host_.BeforeWriting(); }
  void SuspendHandlers() override { host_.SuspendHandlers(); }
  void ResumeHandlers() override { host_.ResumeHandlers(); }
  void BeginWhole() override { host_.BeginWhole(); }
  void EndWhole() override { host_.EndWhole(); }

  // The number the first memo appended got, when the file could be counted.
  std::optional<uint64_t> FirstNumber() const {
    if (!memos_before_) return std::nullopt;
    return *memos_before_ + 1;
  }

 private:
  ChangeHost& host_;
  std::optional<uint64_t> memos_before_;
};

// The private file of the text an editor works on, kept and named when its text is not
// written, else removed.
struct EditorFile {
  ChangeIo& io;
  PrivateFile file;

  int Keep(const std::string& what) const {
    Say(io.messages, what + std::string(kNothingWritten) + "; the text is kept in " + file.path());
    return kRefused;
  }
  void Drop() const { RemovePrivateFile(file); }
};

// The text of a memo to come from the user's editor, which starts on `given`: into `edited`.
// False, with the reason said and the file kept when it holds new text, when the editor failed.
bool FromEditor(const EditorFile& file, const std::string& given, std::string& edited,
                int& status) {
  std::string why;
  const int ended = RunEditor(EditorCommand(), file.file.path());
  // Gone, unreadable or replaced: nothing is left to keep, and what stands in the private
  // folder is removed (a link itself, not what it names).
  if (!ReadBackPrivateFile(file.file, edited, why)) {
    file.Drop();
    Say(file.io.messages, why + std::string(kNothingWritten));
    status = kRefused;
    return false;
  }
  if (ended == 0) return true;
  const std::string what = "the editor ended with status " + std::to_string(ended);
  if (edited != given) {
    status = file.Keep(what);
  } else {
    file.Drop();
    Say(file.io.messages, what + std::string(kNothingWritten));
    status = kRefused;
  }
  return false;
}

// "Added memo N: TITLE" for the memo appended.
void SayAdded(const ChangeIo& io, const CountingHost& host, const MemoText& memo) {
  const std::string title = TextInForm(memo.title, io.form);
  if (const std::optional<uint64_t> number = host.FirstNumber()) {
    std::fprintf(io.messages, "Added memo %llu: %s\n", static_cast<unsigned long long>(*number),
                 title.c_str());
  } else {
    std::fprintf(io.messages, "Added a memo at the end: %s\n", title.c_str());
  }
}

// add with a terminal for its input: the memo written in the user's editor.
int AddFromEditor(ChangeIo& io, const std::string* title) {
  const std::string given = title != nullptr ? *title + "\n" : "";
  std::string why;
  const EditorFile file{io, WritePrivateFile(given, why)};
  if (file.file.folder().empty()) {
    Say(io.messages, why + std::string(kNothingWritten));
    return kRefused;
  }
  std::string edited;
  int status = kRefused;
  if (!FromEditor(file, given, edited, status)) return status;
  if (edited == given) {
    file.Drop();
    Say(io.messages, std::string(given.empty() ? "no text written in the editor"
                                               : "the text was left as it was") +
                         std::string(kNothingWritten));
    return kRefused;
  }
  std::vector<MemoText> memos(1);
  if (const std::optional<MemoRefusal> refusal = TakeMemo(SplitLines(edited), io.form, memos[0])) {
    return file.Keep("the text, line " + std::to_string(refusal->line + 1) + ": " +
                     refusal->reason);
  }
  // Whole until the text file is dealt with too, as for edit.
  const WholeChange whole(io.host);
  CountingHost host(io.host);
  try {
    OutOfMemoryAsFailure([&] { AppendMemos(io.files, kDataFileName, memos, host); });
  } catch (const Failure& failure) {
    return file.Keep(FailureText(io, failure));
  }
  file.Drop();
  SayAdded(io, host, memos[0]);
  return kDone;
}

}  // namespace

void Say(std::FILE* messages, const std::string& text) {
  std::fprintf(messages, "zimvel: %s\n", text.c_str());
}

TextFile* OpenNumberedMemo(FileTable& files, uint64_t number, const std::string& shown,
                           std::FILE* messages, MemoStart& start, std::string_view typed) {
  files.CloseAllFiles();
  if (files.OpenForReading(kDataFileName).AtEnd()) {
    // An empty data file is taken for a missing one, as the memo list takes it.
    files.CloseAllFiles();
    Say(messages, shown + ": no memo in it");
    return nullptr;
  }
  TextFile* const file = OpenMemo(files, kDataFileName, MemoCounts::Just(number), start);
  if (file == nullptr) Say(messages, NoSuchMemo(number, typed, shown));
  return file;
}

std::string NoSuchMemo(uint64_t number, std::string_view typed, const std::string& shown) {
  return "no memo " + (typed.empty() ? std::to_string(number) : std::string(typed)) + " in " +
         shown;
}

std::string EditorText(const std::string& title, const std::vector<std::string>& lines,
                       TextForm form) {
  std::string text = TextInForm(title, form) + "\n";
  for (const std::string& line : lines) text += TextInForm(line, form) + "\n";
  return text;
}

int AddMemo(ChangeIo& io, const std::string* title) {
  if (::isatty(io.in_fd) != 0) return AddFromEditor(io, title);
  std::string input;
  if (!ReadAll(io.in_fd, "standard input", input, io.messages)) return kRefused;
  std::vector<std::string_view> typed = SplitLines(input);
  if (title != nullptr) typed.insert(typed.begin(), *title);
  std::vector<MemoText> memos(1);
  if (const std::optional<MemoRefusal> refusal = TakeMemo(typed, io.form, memos[0])) {
    Say(io.messages, Where(refusal->line, title != nullptr, "standard input") + ": " +
                         refusal->reason + std::string(kNothingWritten));
    return kRefused;
  }
  CountingHost host(io.host);
  if (!Appended(io, [&] { AppendMemos(io.files, kDataFileName, memos, host); })) return kRefused;
  SayAdded(io, host, memos[0]);
  return kDone;
}

int ImportMemos(ChangeIo& io, const std::string& file) {
  const std::string name = file.empty() ? "standard input" : file;
  int fd = io.in_fd;
  if (!file.empty()) {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const FailureCode code = errno == ENOTDIR ? FailureCode::kPathNotFound
                                                : FailureForError(errno, FileOperation::kOpen);
      Say(io.messages, name + ": " + FailureMessage(static_cast<int>(code)));
      return kRefused;
    }
  }
  // The text is read a block at a time and each memo checked and gathered as the file will
  // hold it as soon as it is read, so that only those bytes grow with the import. What is said
  // stays what reading the whole text first would say: a read that fails before a fault of the
  // JSON, the JSON's fault before a memo refused, the first memo refused.
  const JsonBlocks blocks = [fd](char* into, size_t room) {
    for (;;) {
      const ssize_t got = ::read(fd, into, room);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  GatheredMemos memos;
  MemoText memo;
  std::vector<std::string_view> typed;
  std::string refused;
  const JsonOutcome outcome = ReadMemosJson(blocks, [&](const JsonMemo& read, uint64_t number) {
    if (!refused.empty()) return;
    typed.assign(1, read.title);
    typed.insert(typed.end(), read.lines.begin(), read.lines.end());
    // JSON is UTF-8 whatever the locale.
    if (const std::optional<MemoRefusal> refusal = TakeMemo(typed, TextForm::kUnicode, memo)) {
      const std::string where =
          refusal->line == 0 ? "the title" : "line " + std::to_string(refusal->line);
      refused = name + ", memo " + std::to_string(number) + ", " + where + ": " + refusal->reason;
      return;
    }
    memos.Add(memo);
  });
  if (!file.empty()) ::close(fd);
  switch (outcome.read) {
    case JsonRead::kUnreadable:
      Say(io.messages, name + ": " +
                           FailureMessage(static_cast<int>(
                               FailureForError(outcome.error, FileOperation::kRead))));
      return kRefused;
    case JsonRead::kNotMemos:
      Say(io.messages, name + ", " + outcome.why + std::string(kNothingWritten));
      return kRefused;
    case JsonRead::kMemos:
      break;
  }
  if (!refused.empty()) {
    Say(io.messages, refused + std::string(kNothingWritten));
    return kRefused;
  }
  if (memos.Count() == 0) {  // nothing to add: the data file stays as it is
    std::fputs("Imported 0 memos\n", io.messages);
    return kDone;
  }
  CountingHost host(io.host);
  if (!Appended(io, [&] { AppendGatheredMemos(io.files, kDataFileName, memos, host); })) {
    return kRefused;
  }
  const std::optional<uint64_t> first = host.FirstNumber();
  const auto count = static_cast<unsigned long long>(memos.Count());
  if (!first) {
    std::fprintf(io.messages, "Imported %llu memo%s at the end\n", count, count == 1 ? "" : "s");
  } else if (count == 1) {
    std::fprintf(io.messages, "Imported 1 memo: %llu\n", static_cast<unsigned long long>(*first));
  } else {
    std::fprintf(io.messages, "Imported %llu memos: %llu to %llu\n", count,
                 static_cast<unsigned long long>(*first),
                 static_cast<unsigned long long>(*first + memos.Count() - 1));
  }
  return kDone;
}

int RemoveMemo(ChangeIo& io, uint64_t number, const std::string* title) {
  MemoStart start;
  TextFile* const file =
      OpenNumberedMemo(io.files, number, io.shown, io.messages, start, io.number_typed);
  if (file == nullptr) return kRefused;
  const std::string shown_title = TextInForm(start.title, io.form);
  const std::string memo = "memo " + std::to_string(number);
  if (title != nullptr) {
    std::string wanted;
    if (TypedToCp437(*title, io.form, wanted) || wanted != start.title) {
      io.files.CloseAllFiles();
      Say(io.messages,
          memo + " is titled '" + shown_title + "', not '" + *title + "'; nothing was removed");
      return kRefused;
    }
  }
  // The memo read is the one removed: another program's change meanwhile stops the removal.
  file->SeekTo(start.title_position);
  const MemoMark mark = MarkMemo(*file, number);
  io.files.CloseAllFiles();
  bool removed = false;
  try {
    removed = OutOfMemoryAsFailure([&] {
      return RewriteWithout(io.files, kDataFileName, MemoCounts::Just(number), start.title, io.host,
                            &mark);
    });
  } catch (const Failure& failure) {
    Say(io.messages, FailureText(io, failure) + "; nothing was removed");
    return kRefused;
  }
  if (!removed) {
    Say(io.messages, memo + " changed while it was being removed (another program changed " +
                         io.shown + "); nothing was removed");
    return kRefused;
  }
  std::fprintf(io.messages, "Removed memo %llu: %s\n", static_cast<unsigned long long>(number),
               shown_title.c_str());
  return kDone;
}

int EditMemo(ChangeIo& io, uint64_t number) {
  MemoStart start;
  TextFile* const file =
      OpenNumberedMemo(io.files, number, io.shown, io.messages, start, io.number_typed);
  if (file == nullptr) return kRefused;
  MemoText old{start.title, {}};
  std::string line;
  while (ReadBodyLine(*file, line)) old.lines.push_back(line);
  // The memo read is the one replaced: another program's change meanwhile stops the edit.
  file->SeekTo(start.title_position);
  const MemoMark mark = MarkMemo(*file, number);
  io.files.CloseAllFiles();

  const std::string memo = "memo " + std::to_string(number);
  if (io.form == TextForm::kBytes) {
    // As bytes, a line feed inside a line would come back as the end of it: the line would be
    // split without the user touching it. Under UTF-8 it goes out as its symbol.
    for (size_t n = 0; n <= old.lines.size(); ++n) {
      const std::string& line = n == 0 ? old.title : old.lines[n - 1];
      if (line.find(kLineFeed) == std::string::npos) continue;
      Say(io.messages, memo + " holds a line feed inside line " + std::to_string(n + 1) +
                           ", which an editor's file cannot hold under this locale (a UTF-8 "
                           "locale shows it as U+25D9); nothing was written");
      return kRefused;
    }
  }
  const std::string given = EditorText(old.title, old.lines, io.form);
  std::string why;
  const EditorFile text{io, WritePrivateFile(given, why)};
  if (text.file.folder().empty()) {
    Say(io.messages, why + "; " + memo + " was not edited");
    return kRefused;
  }
  std::string edited;
  if (int status = kRefused; !FromEditor(text, given, edited, status)) return status;
  const bool changed = edited != given;
  MemoText replacement;
  if (changed) {
    const std::vector<std::string_view> typed = SplitLines(edited);
    if (const std::optional<MemoRefusal> refusal = TakeMemo(typed, io.form, replacement)) {
      return text.Keep("the edited text, line " + std::to_string(refusal->line + 1) + ": " +
                       refusal->reason);
    }
  }
  if (!changed || (replacement.title == old.title && replacement.lines == old.lines)) {
    text.Drop();
    Say(io.messages, memo + " is unchanged; nothing was written");
    return kDone;
  }
  // Whole until the text file is dealt with too: a signal held through the rewrite acts only
  // after the file is removed (the memo landed) or named (it did not).
  const WholeChange whole(io.host);
  bool replaced = false;
  try {
    replaced = OutOfMemoryAsFailure(
        [&] { return ReplaceMemo(io.files, kDataFileName, number, mark, replacement, io.host); });
  } catch (const Failure& failure) {
    return text.Keep(FailureText(io, failure));
  }
  if (!replaced) {
    return text.Keep(memo + " changed while it was being edited (another program changed " +
                     io.shown + ")");
  }
  text.Drop();
  return kDone;
}

}  // namespace zimvel
