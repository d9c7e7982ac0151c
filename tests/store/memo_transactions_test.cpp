// The store's passes and transactions on their own, with no screen: what the data file holds
// after each, what they ask of their caller and when, and what a failure leaves behind.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"
#include "support/in_child.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

// Drives the memo store's functions against a data file in a temporary directory and compares the
// file's bytes, and where they matter the reported steps, with literal expectations. Table-driven
// tests write a starting text, run one append, replacement or removal, and read the result back. A
// recording host captures the order of callbacks together with the file's contents at each.
// Failures are provoked in child processes with a file size limit, and the parent then checks what
// they left on disk. Cases share one directory and one file table, so each sets up or removes the
// data file itself and leaves the table closed for the next.
const std::string kData(kDataFileName);

// Notes each step a transaction takes of its caller, with what the data file held then.
class RecordingHost final : public ChangeHost {
 public:
  // Keeps a reference to the directory, so the directory must outlive the host.
  explicit RecordingHost(const testing::TempDir& dir) : dir_(dir) {}

  void BeforeWriting() override { Note("before writing"); }
  void SuspendHandlers() override { Note("suspend"); }
  void ResumeHandlers() override { Note("resume"); }
  void BeginWhole() override { Note("begin whole"); }
  void EndWhole() override { Note("end whole"); }

  // Parallel to file_at_step: entry i of each belongs to the same callback, and Note() pushes to
  // both.
  std::vector<std::string> steps;
  std::vector<std::string> file_at_step;

 private:
  void Note(const std::string& step) {
    steps.push_back(step);
    // A missing file is noted as "(none)", the same marker the case tables use for no data file,
    // so a case's `before` compares directly with what was noted. An empty file is noted as "" and
    // stays distinct from a missing one.
    file_at_step.push_back(access((dir_.path() + "/" + kData).c_str(), F_OK) == 0 ? dir_.Read(kData)
                                                                                  : "(none)");
  }
  const testing::TempDir& dir_;
};

class MemoTransactions : public testing::FilesInTempDir {
 protected:
  // access() follows symbolic links, so a link whose target is gone counts as not existing.
  bool Exists(const std::string& name) const {
    return access((temp_.path() + "/" + name).c_str(), F_OK) == 0;
  }
};

// The bytes AppendMemos and ReplaceMemo write for `memo`.
std::string BytesOf(const MemoText& memo) {
  // The end line is added here, so memo.lines must not carry it. {"Second", {}} becomes
  // "Second\r\n**\r\n".
  std::string bytes = memo.title + "\r\n";
  for (const std::string& line : memo.lines) bytes += line + "\r\n";
  return bytes + "**\r\n";
}

// `count` memos of a few lines each, and their bytes.
std::vector<MemoText> ManyMemos(int count, std::string* bytes) {
  std::vector<MemoText> memos;
  for (int i = 0; i < count; ++i) {
    // The middle line is empty and the last one has 0 to 49 characters, so memo sizes vary and
    // empty lines occur throughout; memo 0, 50, 100 and so on end with two empty lines.
    memos.push_back({"Imported " + std::to_string(i), {"line one", "", std::string(i % 50, 'x')}});
    *bytes += BytesOf(memos.back());
  }
  // The bytes are appended to *bytes, not assigned, so a caller passes an empty string to get just
  // these memos.
  return memos;
}

// The memos appended as AppendMemos takes them, or gathered first as the file will hold them
// (AppendGatheredMemos): the same transaction either way.
void AppendEither(bool gathered, FileTable& files, const std::vector<MemoText>& memos,
                  ChangeHost& host) {
  // AppendMemos returns nothing; returning the call just ends the function before the gathered
  // path.
  if (!gathered) return AppendMemos(files, kData, memos, host);
  GatheredMemos together;
  for (const MemoText& memo : memos) together.Add(memo);
  // Checked before the append, so a memo lost while gathering shows up here and not only as a
  // difference in the file.
  EXPECT_EQ(together.Count(), memos.size());
  AppendGatheredMemos(files, kData, together, host);
}

TEST_F(MemoTransactions, AppendMemoWritesTheMemoWholeAtTheEnd) {
  struct Case {
    const char* what;
    std::string before;  // "(none)": no data file
    std::string after;
  };
  // What the title "New" and the lines below must become: the empty line and the leading spaces
  // survive, and a Ctrl-Z at the end of the old text is written over.
  const std::string memo = "New\r\nMilk\r\n\r\n  Bread\r\n**\r\n";
  const Case cases[] = {
      {"missing", "(none)", memo},
      {"empty", "", memo},
      {"memos", "A\r\n**\r\n", "A\r\n**\r\n" + memo},
      {"a Ctrl-Z at the end", "A\r\n**\r\n\x1a", "A\r\n**\r\n" + memo},
  };
  // AppendMemo takes the end line from its caller as the last element, unlike the MemoText of
  // AppendMemos, whose end line is added for it.
  const std::vector<std::string> lines = {"Milk", "", "  Bread", "**"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For "(none)" nothing is written, which relies on the removal at the end of the loop body
    // having cleared the previous case's file.
    if (c.before != "(none)") temp_.Write(kData, c.before);
    RecordingHost host(temp_);
    AppendMemo(files_, kData, "New", lines, host);
    EXPECT_EQ(temp_.Read(kData), c.after);
    EXPECT_FALSE(Exists(NewFileNameFor(kData)));
    EXPECT_FALSE(files_.IsOpen());
    // Nothing is written before the caller has been told, and all of it while whole.
    const bool made = c.before == "(none)";
    // Making a new data file adds a suspend and resume pair in front; the other three steps are
    // the same for both. That is why "before writing" sits at index 2 when the file is made and at
    // 0 otherwise.
    const std::vector<std::string> steps =
        made ? std::vector<std::string>{"suspend", "resume", "before writing", "begin whole",
                                        "end whole"}
             : std::vector<std::string>{"before writing", "begin whole", "end whole"};
    EXPECT_EQ(host.steps, steps);
    const size_t before_writing = made ? 2 : 0;
    EXPECT_EQ(host.file_at_step[before_writing], c.before);
    // By the time "end whole" is reported the file already holds the complete result, so no part
    // of the change is left for after it.
    EXPECT_EQ(host.file_at_step.back(), c.after);
    std::remove((temp_.path() + "/" + kData).c_str());
  }
}

TEST_F(MemoTransactions, CreationInvariant_I1_ALeftoverNewFileGivesWayToTheNextAppend) {
  // Stands for an earlier creation that was cut off. Its bytes must neither show up in the data
  // file nor stop a new one from being made.
  temp_.Write(NewFileNameFor(kData), "Half\r\nmem");
  ChangeHost host;
  const std::vector<std::string> lines = {"**"};
  AppendMemo(files_, kData, "T", lines, host);
  EXPECT_EQ(temp_.Read(kData), "T\r\n**\r\n");
  EXPECT_FALSE(Exists(NewFileNameFor(kData)));
}

// For a death-test child only: writes past `bytes` fail with EFBIG, as on a full disk.
void LimitFileSize(size_t bytes) {
  // By default SIGXFSZ ends the process at the first write past the limit. Ignored, it lets the
  // write fail with EFBIG, so the store's own error handling runs.
  signal(SIGXFSZ, SIG_IGN);
  // Sets both the soft and the hard limit.
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Runs `change` in a child whose files cannot grow past `bytes`; passes when it fails with
// "Disk full" (2 for another failure, 1 for none).
void ExpectDiskFull(size_t bytes, const std::function<void(ChangeHost&)>& change) {
  // Runs only inside EXPECT_EXIT's child, so the limit and the ignored signal never reach the
  // parent. What the child does to the files stays on disk, which lets the caller check them
  // afterwards.
  const auto change_with_little_room = [&] {
    LimitFileSize(bytes);
    ChangeHost host;
    try {
      change(host);
    } catch (const Failure& failure) {
      std::exit(failure.Code() == static_cast<int>(FailureCode::kDiskFull) ? 0 : 2);
    }
    // Reached only when `change` returned without a Failure, meaning the limit was too generous to
    // provoke one.
    std::exit(1);
  };
  // The empty pattern matches whatever the child prints to stderr, so the exit code alone decides.
  EXPECT_EXIT(change_with_little_room(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MemoTransactions, AppendInvariant_I5_ADiskFullPartWayLeavesTheDataFileAsItWas) {
  std::string before;
  for (int i = 0; i < 50; ++i) before += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  before += "\x1a";  // written over by the append, and given back
  // 300 lines of 62 bytes with their line ends make 18,600 bytes. The old text is 941 bytes, so
  // the limit of 941 + 4096 = 5037 is hit part way, both for the append and for a new file.
  std::vector<std::string> lines(300, std::string(60, 'x'));
  lines.push_back("**");
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "a new data file" : "an append");
    if (missing) {
      std::remove((temp_.path() + "/" + kData).c_str());
    } else {
      temp_.Write(kData, before);
    }
    ExpectDiskFull(before.size() + 4096,
                   [&](ChangeHost& host) { AppendMemo(files_, kData, "Big", lines, host); });
    if (missing) {
      // A creation that fails must leave no data file at all, not an empty or partial one.
      EXPECT_FALSE(Exists(kData));
    } else {
      EXPECT_EQ(temp_.Read(kData), before);
    }
    EXPECT_FALSE(Exists(NewFileNameFor(kData)));
  }
}

TEST_F(MemoTransactions, AppendInvariant_I8_AppendMemosWritesEveryMemoWholeAfterTheLast) {
  // Chosen to look like end lines without being any: "  **" and " ** " carry spaces, and "**" as a
  // title is still a title. The second memo has no lines at all.
  const std::vector<MemoText> memos = {
      {"First", {"one", "", "  **"}}, {"Second", {}}, {"**", {" ** ", "x"}}};
  std::string added;
  for (const MemoText& memo : memos) added += BytesOf(memo);
  // Pins BytesOf to a literal, since the expectations built from it would otherwise share any
  // mistake it made.
  EXPECT_EQ(added, "First\r\none\r\n\r\n  **\r\n**\r\nSecond\r\n**\r\n**\r\n ** \r\nx\r\n**\r\n");
  struct Case {
    const char* what;
    std::string before;  // "(none)": no data file
    std::string after;
    uint64_t memos_after;
  };
  // The old text is first completed with only what it lacks: "A\r\na1" gains "\r\n**\r\n", while
  // "A\r\n**\r" gains a single "\n". The unfinished memo counts once, so three added memos make 4
  // in total.
  const Case cases[] = {
      {"missing", "(none)", added, 3},
      {"empty", "", added, 3},
      {"memos", "A\r\n**\r\n", "A\r\n**\r\n" + added, 4},
      {"a last memo without its end line", "A\r\na1", "A\r\na1\r\n**\r\n" + added, 4},
      {"a last line ending in a lone CR", "A\r\n**\r", "A\r\n**\r\n" + added, 4},
      {"a Ctrl-Z at the end", "A\r\n**\r\n\x1a", "A\r\n**\r\n" + added, 4},
  };
  for (const Case& c : cases) {
    for (const bool gathered : {false, true}) {
      SCOPED_TRACE(c.what + std::string(gathered ? ", gathered" : ""));
      if (c.before != "(none)") temp_.Write(kData, c.before);
      RecordingHost host(temp_);
      AppendEither(gathered, files_, memos, host);
      EXPECT_EQ(temp_.Read(kData), c.after);
      // Reads the result back through the store's own reader, which would miscount if an old memo
      // without its end line ran into the first new one.
      EXPECT_EQ(ReadTitles(files_, kData), c.memos_after);
      EXPECT_FALSE(Exists(NewFileNameFor(kData)));
      EXPECT_FALSE(Exists(RollbackRecordName(kData)));
      EXPECT_FALSE(files_.IsOpen());
      EXPECT_EQ(host.file_at_step[c.before == "(none)" ? 2 : 0], c.before) << "before writing";
      // Both rounds of a case need this: the gathered round of "missing" must also start with no
      // file.
      std::remove((temp_.path() + "/" + kData).c_str());
    }
  }
}

TEST_F(MemoTransactions, AppendMemosOfNoMemoChangesNothing) {
  // The missing rounds go first because nothing in this test removes the data file once it is
  // written.
  for (const bool missing : {true, false}) {
    for (const bool gathered : {false, true}) {
      SCOPED_TRACE(std::string(missing ? "missing" : "a data file") +
                   (gathered ? ", gathered" : ""));
      if (!missing) temp_.Write(kData, "A\r\na1");
      RecordingHost host(temp_);
      AppendEither(gathered, files_, {}, host);
      EXPECT_EQ(Exists(kData), !missing);
      if (!missing) {
        EXPECT_EQ(temp_.Read(kData), "A\r\na1") << "not even completed";
      }
      // With nothing to add the caller is not troubled at all, not even with "before writing" or,
      // for a missing file, the suspend and resume pair.
      EXPECT_TRUE(host.steps.empty());
      EXPECT_FALSE(Exists(NewFileNameFor(kData)));
    }
  }
}

// Ten thousand memos reach the file in one write: at every step of the append the file holds
// the old text or all of the new, never some of the memos.
TEST_F(MemoTransactions, AppendInvariant_I3_AppendMemosIsOneWrite) {
  const std::string before = "A\r\n**\r\n";
  std::string added;
  const std::vector<MemoText> memos = ManyMemos(10'000, &added);
  const std::string path = temp_.path() + "/" + kData;
  for (const bool missing : {false, true}) {
    for (const bool gathered : {false, true}) {
      SCOPED_TRACE(std::string(missing ? "a new data file" : "an append") +
                   (gathered ? ", gathered" : ""));
      if (missing) {
        std::remove(path.c_str());
      } else {
        temp_.Write(kData, before);
      }
      std::set<int64_t> sizes;  // -1: no data file
      // The callback samples the data file's size by its path, independently of the table, each
      // time the table calls it. It must be this table that does the append; through files_
      // nothing would be sampled.
      FileTable watched(directory_, [&] {
        struct stat info {};
        sizes.insert(::stat(path.c_str(), &info) == 0 ? info.st_size : -1);
      });
      ChangeHost host;
      AppendEither(gathered, watched, memos, host);
      const std::string after = missing ? added : before + added;
      EXPECT_EQ(temp_.Read(kData), after);
      const int64_t old_size = missing ? -1 : static_cast<int64_t>(before.size());
      // The set drops repeats, so exactly two sizes may remain. For the append they are 7 and 7
      // plus the added bytes; a third value would mean some of the memos were visible on their
      // own. For a new file the old value is -1, so an empty file in between would fail too.
      EXPECT_EQ(sizes, (std::set<int64_t>{old_size, static_cast<int64_t>(after.size())}));
    }
  }
}

TEST_F(MemoTransactions, AppendInvariant_I5_AppendMemosFailingPartWayLeaveTheFileAsItWas) {
  std::string before;
  for (int i = 0; i < 50; ++i) before += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  // The append has to complete this memo and write over the Ctrl-Z before adding its own text, so
  // undoing it takes more than cutting the file back to its old length.
  before += "Last\r\nnot ended\x1a";  // completed, written over, and both given back
  std::string added;
  const std::vector<MemoText> memos = ManyMemos(10'000, &added);
  for (const bool missing : {false, true}) {
    for (const bool gathered : {false, true}) {
      SCOPED_TRACE(std::string(missing ? "a new data file" : "an append") +
                   (gathered ? ", gathered" : ""));
      if (missing) {
        std::remove((temp_.path() + "/" + kData).c_str());
      } else {
        temp_.Write(kData, before);
      }
      // The added memos come to 573,890 bytes, so room for half of them stops the write well
      // inside the new text, whether it follows the old one or starts a new file.
      ExpectDiskFull(before.size() + added.size() / 2,
                     [&](ChangeHost& host) { AppendEither(gathered, files_, memos, host); });
      if (missing) {
        EXPECT_FALSE(Exists(kData));
      } else {
        EXPECT_EQ(temp_.Read(kData), before);
      }
      EXPECT_FALSE(Exists(NewFileNameFor(kData)));
      // A failure that was undone at once must not leave a record behind.
      EXPECT_FALSE(Exists(RollbackRecordName(kData)));
    }
  }
}

TEST_F(MemoTransactions, ReplaceMemoChangesTheMemoInPlaceAndNoOtherByte) {
  const std::string a = "A\r\na1\r\n**\r\n", b = "B\r\nb1\r\nb2\r\n**\r\n", c = "C\r\n**\r\n";
  const MemoText replacement{"New", {"n1", "", "  **"}};
  const std::string r = BytesOf(replacement);
  struct Case {
    const char* what;
    std::string before;
    uint64_t number;
    std::string after;
  };
  // Text from a Ctrl-Z on is kept when something follows the Ctrl-Z, while a lone one at the end
  // is dropped. A replaced last memo gets its end line even where the old one had none. In the
  // last case \000 is a NUL followed by the digit 2, and the s suffix keeps the literal from
  // ending there.
  const Case cases[] = {
      {"the first", a + b + c, 1, r + b + c},
      {"the middle", a + b + c, 2, a + r + c},
      {"the last", a + b + c, 3, a + b + r},
      {"the only one", c, 1, r},
      {"a last one without its end line", a + "B\r\nb1", 2, a + r},
      {"a last end line without its line end", a + "B\r\n**", 2, a + r},
      {"a memo titled ** before it", "**\r\nx\r\n**\r\n" + b, 2, "**\r\nx\r\n**\r\n" + r},
      {"a text behind a Ctrl-Z", a + b + c + "\x1astale\r\n", 3, a + b + r + "\x1astale\r\n"},
      {"a lone Ctrl-Z at the end", a + b + c + "\x1a", 2, a + r + c},
      {"an unended last one before a Ctrl-Z", a + "B\r\nb1\x1atail", 2, a + r + "\x1atail"},
      {"odd lines in the memo replaced", a + "B\r\nb\n1\rb\0002\r\n**\r\n"s + c, 2, a + r + c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    temp_.Write(kData, k.before);
    // Taken after the file is written, since the replacement compares the memo it finds against
    // this mark.
    const MemoMark shown = MarkOf(k.number);
    RecordingHost host(temp_);
    EXPECT_TRUE(ReplaceMemo(files_, kData, k.number, shown, replacement, host));
    EXPECT_EQ(temp_.Read(kData), k.after);
    EXPECT_FALSE(Exists(std::string(kScratchFileName)));
    EXPECT_FALSE(files_.IsOpen());
    // Unlike an append, a replacement reports no "before writing".
    EXPECT_EQ(host.steps, (std::vector<std::string>{"begin whole", "end whole"}));
    EXPECT_EQ(host.file_at_step.front(), k.before) << "nothing changed before it is whole";
  }
}

TEST_F(MemoTransactions, ReplaceMemoWritesWhereALinkLeadsAndKeepsTheLink) {
  namespace fs = std::filesystem;
  const fs::path root(temp_.path());
  fs::create_directory(root / "sync");
  temp_.Write("sync/memos.txt", "A\r\n**\r\nB\r\n**\r\n");
  // The target is relative, so it resolves from the directory that holds the link.
  fs::create_symlink("sync/memos.txt", root / kData);
  const MemoText replacement{"B2", {"b"}};
  ChangeHost host;
  EXPECT_TRUE(ReplaceMemo(files_, kData, 2, MarkOf(2), replacement, host));
  // Renaming a finished file onto the link's own name would turn the link into a regular file and
  // leave the real one in sync/ with the old text.
  EXPECT_TRUE(fs::is_symlink(root / kData));
  EXPECT_EQ(temp_.Read("sync/memos.txt"), "A\r\n**\r\nB2\r\nb\r\n**\r\n");
  // The scratch file must be gone both beside the real file and beside the link.
  EXPECT_FALSE(fs::exists(root / "sync" / kScratchFileName));
  EXPECT_FALSE(fs::exists(root / kScratchFileName));
}

// Memo 2 of three is marked, then another program changes the file: the replacement lands only
// where memo 2 is still the memo marked, at its place, line for line.
TEST_F(MemoTransactions, RewriteInvariant_I3_ReplaceMemoRefusesWhenTheMemoMovedOrChanged) {
  const std::string a = "A\r\na1\r\n**\r\n", b = "B\r\nb1\r\nb2\r\n**\r\n", c = "C\r\n**\r\n";
  const MemoText replacement{"New", {"n1"}};
  const std::string r = BytesOf(replacement);
  ChangeHost plain;
  const std::vector<std::string> appended_lines = {"d", "**"};
  struct Case {
    const char* what;
    std::string before;
    // Plays the other program: runs between the marking and the replacement, and reaches the local
    // texts by reference.
    std::function<void()> meanwhile;
    uint64_t number;
    bool replaced;
    std::string after;
  };
  // What counts is memo 2 itself. Removing memo 1 puts C in its place, so the mark no longer fits
  // and b + c stays as it is; appending D or removing C leaves memo 2 untouched, so it is
  // replaced.
  const Case cases[] = {
      {"a memo before it removed", a + b + c,
       [&] { RewriteWithout(files_, kData, MemoCounts::Just(1), "A", plain); }, 2, false, b + c},
      {"a line of it changed in place", a + b + c,
       [&] { temp_.Write(kData, a + "B\r\nb1\r\nB2\r\n**\r\n" + c); }, 2, false,
       a + "B\r\nb1\r\nB2\r\n**\r\n" + c},
      {"a line added to it", a + b + c,
       [&] { temp_.Write(kData, a + "B\r\nb1\r\nb2\r\nb3\r\n**\r\n" + c); }, 2, false,
       a + "B\r\nb1\r\nb2\r\nb3\r\n**\r\n" + c},
      {"fewer memos", a + b + c, [&] { temp_.Write(kData, a); }, 2, false, a},
      {"another number asked for", a + b + c, [] {}, 3, false, a + b + c},
      {"a memo appended after it", a + b + c,
       [&] { AppendMemo(files_, kData, "D", appended_lines, plain); }, 2, true,
       a + r + c + "D\r\nd\r\n**\r\n"},
      {"a later memo removed", a + b + c,
       [&] { RewriteWithout(files_, kData, MemoCounts::Just(3), "C", plain); }, 2, true, a + r},
      // The append completes the memo first: its lines are no longer the ones marked.
      {"an unended last one, then a memo appended", a + "B\r\nb1",
       [&] { AppendMemo(files_, kData, "D", appended_lines, plain); }, 2, false,
       a + "B\r\nb1\r\n**\r\nD\r\nd\r\n**\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    temp_.Write(kData, k.before);
    // The mark is of memo 2 in every case, also where number 3 is asked for: there memo 3 exists
    // but is not the one marked.
    const MemoMark shown = MarkOf(2);
    k.meanwhile();
    ChangeHost host;
    EXPECT_EQ(ReplaceMemo(files_, kData, k.number, shown, replacement, host), k.replaced);
    EXPECT_EQ(temp_.Read(kData), k.after);
    EXPECT_FALSE(Exists(std::string(kScratchFileName)));
    EXPECT_FALSE(files_.IsOpen());
  }
}

TEST_F(MemoTransactions, RewriteInvariant_I6_ADiskFullPartWayThroughAReplacementLeavesTheOldFile) {
  std::string before;
  // Makes 40,890 bytes. Replacing the first memo means writing nearly all of them again, so a
  // limit of half that size is reached in the middle of the copy.
  for (int i = 0; i < 2000; ++i) before += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  temp_.Write(kData, before);
  // Marked in the parent, before the size limit applies.
  const MemoMark shown = MarkOf(1);
  ExpectDiskFull(before.size() / 2, [&](ChangeHost& host) {
    ReplaceMemo(files_, kData, 1, shown, {"New", {}}, host);
  });
  EXPECT_EQ(temp_.Read(kData), before);
  EXPECT_FALSE(Exists(std::string(kScratchFileName)));
}

TEST_F(MemoTransactions, RewriteWithoutDropsExactlyTheChosenMemo) {
  const std::string three = "A\r\na1\r\n**\r\nB\r\nb1\r\nb2\r\n**\r\nC\r\n**\r\n";
  struct Case {
    const char* what;
    std::string before;
    MemoCounts chosen;
    std::string title;
    bool removed;
    std::string after;
  };
  // Number and title must both fit: memo 2 under the title "A" is left alone, and so is number 4
  // of three. 2.5 equals no whole count, so it chooses nothing.
  const Case cases[] = {
      {"the first", three, MemoCounts::Just(1), "A", true, "B\r\nb1\r\nb2\r\n**\r\nC\r\n**\r\n"},
      {"the middle", three, MemoCounts::Just(2), "B", true, "A\r\na1\r\n**\r\nC\r\n**\r\n"},
      {"the last", three, MemoCounts::Just(3), "C", true,
       "A\r\na1\r\n**\r\nB\r\nb1\r\nb2\r\n**\r\n"},
      {"a last one cut short", "A\r\n**\r\nB\r\nb1", MemoCounts::Just(2), "B", true, "A\r\n**\r\n"},
      {"another title there now", three, MemoCounts::Just(2), "A", false, three},
      {"past the last", three, MemoCounts::Just(4), "D", false, three},
      {"no memo chosen", three, MemoCounts::Meeting(2.5f), "B", false, three},
      {"the only one", "A\r\n**\r\n", MemoCounts::Just(1), "A", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_.Write(kData, c.before);
    RecordingHost host(temp_);
    EXPECT_EQ(RewriteWithout(files_, kData, c.chosen, c.title, host), c.removed);
    EXPECT_EQ(temp_.Read(kData), c.after);
    EXPECT_FALSE(Exists(std::string(kScratchFileName)));
    EXPECT_FALSE(files_.IsOpen());
    // These steps are reported even when no memo is removed, so a caller can't take them as a sign
    // that the file changed.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"begin whole", "end whole"}));
    EXPECT_EQ(host.file_at_step.front(), c.before) << "nothing changed before it is whole";
  }
}

// Every memo as the screens show it: its title (the list's) and the lines the memo screen
// reads after it, up to its end line.
using Shown = std::vector<std::vector<std::string>>;
// Counts the titles first, then opens the file afresh for each memo, so every memo is found by the
// same search the screens use. The work grows with the square of the count, which is fine for a
// few memos.
Shown ShownMemos(FileTable& files) {
  Shown shown;
  const uint64_t count = ReadTitles(files, kData);
  for (uint64_t n = 1; n <= count; ++n) {
    MemoStart start;
    TextFile* file = OpenMemo(files, kData, MemoCounts::Just(n), start);
    if (file == nullptr) break;
    shown.push_back({start.title});
    // AtEnd() is tested before each read, so a memo without its end line simply ends with the
    // file. A line "**\n" is no end mark and is collected as text.
    for (std::string line; !file->AtEnd() && !IsEndMark(line = file->ReadLine());) {
      shown.back().push_back(line);
    }
    // OpenMemo leaves the file open at the memo's lines; closing it lets the next search start
    // from the top.
    files.CloseAllFiles();
  }
  return shown;
}

// A last line that the readers take with a line feed in its text (a lone LF ends no line)
// reads back the same after every rewrite, removal or replacement, and never grows: a CR LF
// written after it would be read as more of its text.
TEST_F(MemoTransactions, RewritesKeepTheLastLineAsTheReadersSeeIt) {
  const std::string a = "A\r\n**\r\n", b = "B\r\nb\r\n**\r\n";
  const MemoText replacement{"New", {"n1"}};
  struct Case {
    const char* what;
    std::string last;                     // the last memo's bytes, behind a and b
    std::string kept;                     // ... after any rewrite of the memos before it
    std::vector<std::string> last_shown;  // its title and lines
  };
  // A last line ending in LF is copied with nothing added. One with other text after its LF, or
  // with no LF, gets a CR LF, which the readers take as its end: "x\ny" becomes "x\ny\r\n" and
  // still reads as "x\ny". NULs and a lone Ctrl-Z go, as the readers don't show them.
  const Case cases[] = {
      {"a title ending in a lone LF", "last\n", "last\n", {"last\n"}},
      {"a line ending in a lone LF", "Keep\r\nlast\n", "Keep\r\nlast\n", {"Keep", "last\n"}},
      {"an end line ending in a lone LF", "Keep\r\n**\n", "Keep\r\n**\n", {"Keep", "**\n"}},
      {"NULs after the LF", "Keep\r\nlast\n\0\0"s, "Keep\r\nlast\n", {"Keep", "last\n"}},
      {"a text behind a Ctrl-Z after it",
       "Keep\r\nlast\n\x1atail\r\n",
       "Keep\r\nlast\n\x1atail\r\n",
       {"Keep", "last\n"}},
      {"a lone Ctrl-Z after it", "Keep\r\nlast\n\x1a", "Keep\r\nlast\n", {"Keep", "last\n"}},
      {"a CR after the LF, kept in the line",
       "Keep\r\nlast\n\r",
       "Keep\r\nlast\n\r\r\n",
       {"Keep", "last\n\r"}},
      {"a LF within the line", "Keep\r\nx\ny", "Keep\r\nx\ny\r\n", {"Keep", "x\ny"}},
      {"no line end at all", "Keep\r\nlast", "Keep\r\nlast\r\n", {"Keep", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> b_shown = {"B", "b"}, new_shown = {"New", "n1"};
    temp_.Write(kData, a + b + c.last);
    RecordingHost host(temp_);
    // The last memo is not the one removed; it is merely copied, and that copy is what this test
    // is about.
    ASSERT_TRUE(RewriteWithout(files_, kData, MemoCounts::Just(1), "A", host));
    EXPECT_EQ(temp_.Read(kData), b + c.kept) << "removed";
    EXPECT_EQ(ShownMemos(files_), (Shown{b_shown, c.last_shown}));
    // The same bytes again, however many rewrites follow.
    ASSERT_TRUE(ReplaceMemo(files_, kData, 1, MarkOf(1), replacement, host));
    // `kept` already went through one rewrite, so a second must reproduce it byte for byte; a CR
    // LF added each time would show here.
    EXPECT_EQ(temp_.Read(kData), BytesOf(replacement) + c.kept) << "replaced";
    EXPECT_EQ(ShownMemos(files_), (Shown{new_shown, c.last_shown}));
    ASSERT_TRUE(RewriteWithout(files_, kData, MemoCounts::Just(1), "New", host, nullptr));
    EXPECT_EQ(temp_.Read(kData), c.kept) << "removed again";
    temp_.Write(kData, a + c.kept);
    const MemoMark shown = MarkOf(1);
    // The mark makes the removal check the memo's lines as well as its title. The calls above go
    // without one.
    ASSERT_TRUE(RewriteWithout(files_, kData, MemoCounts::Just(1), "A", host, &shown));
    EXPECT_EQ(temp_.Read(kData), c.kept) << "removed as the memo screen removes it";
    EXPECT_EQ(ShownMemos(files_), (Shown{c.last_shown}));
  }
}

TEST_F(MemoTransactions, ReadTitlesCountsEveryMemo) {
  struct Case {
    std::string bytes;
    std::vector<std::string> titles;
  };
  // The Ctrl-Z literal is split because a hex escape takes every hex digit that follows, and "A"
  // is one. In the last case the second "**" comes where a title is due, so "last" is a line of
  // that memo and the count is 2.
  const Case cases[] = {
      {"", {}},
      {"\x1a"
       "A\r\n**\r\n",
       {}},
      {"A\r\n**\r\nB\r\nb\r\n**\r\n", {"A", "B"}},
      {"A\r\n**\r\n**\r\nlast\r\n", {"A", "**"}},  // a title is never an end line
  };
  for (const Case& c : cases) {
    temp_.Write(kData, c.bytes);
    std::vector<std::string> titles;
    const uint64_t count =
        ReadTitles(files_, kData, [&](std::string_view t) { titles.emplace_back(t); });
    // The returned count and the number of callbacks must agree, as callers may use the count
    // alone.
    EXPECT_EQ(count, c.titles.size());
    EXPECT_EQ(titles, c.titles);
    EXPECT_FALSE(files_.IsOpen());
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define ZIMVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested, not joined with the #elif by &&, because a compiler without __has_feature could not
// parse the call even behind a false defined().
#define ZIMVEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ZIMVEL_ADDRESS_SANITIZER)
constexpr bool kLimitAddressSpace = false;  // its shadow memory is mapped as it goes
#else
constexpr bool kLimitAddressSpace = true;
#endif

// The passes of the screens over a data file with a hole of 8 GiB (NUL bytes, dropped by every
// reader) hold what a small file needs: the memo list's titles and the memo screen's lines read
// under a limit of 8 MiB of address space beyond what the process holds. The file lies on a
// tmpfs where there is one, where a hole reads as the zero page (a disk's file system fills the
// page cache with its zeros), the data file a link to it.
TEST_F(MemoTransactions, ThePassesOverASparseFileHoldWhatASmallOneNeeds) {
  struct statfs shm {};
  std::string holes = (statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC)
                          ? "/dev/shm/zimvel-holes.XXXXXX"
                          : temp_.path() + "/holes.XXXXXX";
  // mkstemp fills in the X's in place, so `holes` is the real path from here on.
  const int fd = mkstemp(holes.data());
  ASSERT_GE(fd, 0);
  // The hole falls inside one line: with its NULs dropped, "abc" and "def" must join into
  // "abcdef".
  const std::string before = "A\r\n**\r\nTitle\r\nabc", after = "def\r\n**\r\nLast\r\n**\r\n";
  const off_t hole = off_t{8} << 30;
  // Writing 8 GiB past the end of the first part leaves the gap unallocated, so the file takes
  // hardly any room.
  const bool made =
      write(fd, before.data(), before.size()) == static_cast<ssize_t>(before.size()) &&
      pwrite(fd, after.data(), after.size(), static_cast<off_t>(before.size()) + hole) ==
          static_cast<ssize_t>(after.size());
  close(fd);
  ASSERT_TRUE(made && symlink(holes.c_str(), (temp_.path() + "/" + kData).c_str()) == 0);
  // The address space limit must not outlive the check, so it is set in a child.
  const int status = testing::InChild([this] {
    long pages = 0;
    // The first number in statm is the process's total size in pages. The limit is counted from it
    // because what the process has already mapped differs from build to build.
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
      fclose(statm);
    }
    if (pages == 0) return 2;
    const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // 8 MiB is a thousandth of the hole, so a reader that gathered the NULs before dropping them
    // would run out at once.
    const rlimit limit{held + (rlim_t{8} << 20), held + (rlim_t{8} << 20)};
    if (kLimitAddressSpace && setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    std::vector<std::string> titles;
    ReadTitles(files_, kData, [&](std::string_view t) { titles.emplace_back(t); });
    if (titles != std::vector<std::string>{"A", "Title", "Last"}) return 1;
    MemoStart start;
    TextFile* file = OpenMemo(files_, kData, MemoCounts::Just(2), start);
    return file != nullptr && file->ReadLine() == "abcdef" && file->ReadLine() == "**" ? 0 : 1;
  });
  // The file may lie outside the temporary directory, whose cleanup would not reach it, and it
  // goes before the check so that a failure leaves nothing behind.
  unlink(holes.c_str());
  EXPECT_EQ(status, 0) << "1: the memos read wrong; 99: out of memory";
}

TEST_F(MemoTransactions, OpenMemoStopsRightAfterTheChosenTitle) {
  temp_.Write(kData, "A\r\na1\r\n**\r\nB\r\nb1\r\n**\r\n");
  struct Case {
    MemoCounts chosen;
    bool found;
    uint64_t title_position;
    std::string title;
    std::string next;
  };
  // Positions count bytes from 1: "A\r\n", "a1\r\n" and "**\r\n" take 3 + 4 + 4 = 11, so the title
  // B starts at 12.
  const Case cases[] = {
      {MemoCounts::Just(1), true, 1, "A", "a1"},
      {MemoCounts::Just(2), true, 12, "B", "b1"},
      {MemoCounts::Just(3), false, 0, "", ""},
      {MemoCounts::Meeting(1.5f), false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.first);
    MemoStart start;
    TextFile* file = OpenMemo(files_, kData, c.chosen, start);
    ASSERT_EQ(file != nullptr, c.found);
    if (!c.found) {
      // When no memo is found there is no file to hand back, so the table must not keep one open.
      EXPECT_FALSE(files_.IsOpen());
      continue;
    }
    EXPECT_EQ(start.title_position, c.title_position);
    EXPECT_EQ(start.title, c.title);
    EXPECT_EQ(file->ReadLine(), c.next);
    files_.CloseAllFiles();
  }
  // An empty file is a case of its own: asking for its first memo throws, where a number past the
  // last memo of a file that has some gives a null pointer.
  temp_.Write(kData, "");
  MemoStart start;
  try {
    OpenMemo(files_, kData, MemoCounts::Just(1), start);
    ADD_FAILURE() << "an empty file has no first title to read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kInputPastEnd));
  }
}

}  // namespace
}  // namespace zimvel
