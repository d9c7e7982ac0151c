// The transactions' invariants (numbered in store/memos.h), each watched where it must hold:
// at every file operation of a transaction, across a crash and a failure at the same byte, and
// against another program acting meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "store/writer_lock.h"
#include "support/files_in_temp_dir.h"
#include "support/in_child.h"

namespace zimvel {
namespace {

using testing::InChild;

const std::string kData(kDataFileName);
const std::string kScratch(kScratchFileName);
const std::string kMemoBytes = "New\r\nMilk\r\n**\r\n";
const std::vector<std::string> kMemoLines = {"Milk", "**"};

class TransactionInvariants : public testing::FilesInTempDir {
 protected:
  std::string Path(const std::string& name) const { return temp_.path() + "/" + name; }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // The file's bytes, or "(none)".
  std::string Held(const std::string& name) const {
    return Exists(name) ? temp_.Read(name) : "(none)";
  }
  int64_t SizeOf(const std::string& name) const {
    struct stat info {};
    return ::stat(Path(name).c_str(), &info) == 0 ? info.st_size : -1;
  }
};

// What the data file held, and whether the append's record was there, at one file operation.
struct AppendStep {
  std::string data;
  bool record;
};

// Every file operation of an append of the memo to `before`, as `watch` saw it.
std::vector<AppendStep> WatchAppend(const testing::TempDir& temp, const Directory& directory,
                                    const std::string& before) {
  temp.Write(kData, before);
  std::vector<AppendStep> steps;
  const std::string record = temp.path() + "/" + RollbackRecordName(kData);
  FileTable watched(directory, [&] {
    steps.push_back({temp.Read(kData), access(record.c_str(), F_OK) == 0});
  });
  ChangeHost host;
  AppendMemo(watched, kData, "New", kMemoLines, host);
  return steps;
}

// The data files appended to in these tests, and what each holds after the memo.
struct AppendCase {
  const char* what;
  std::string before;
  std::string after;
};
const AppendCase kAppendCases[] = {
    {"after whole memos", "A\r\n**\r\n", "A\r\n**\r\n" + kMemoBytes},
    {"over a Ctrl-Z and a tail longer than the memo", "A\r\n**\r\n\x1a" + std::string(40, 's'),
     "A\r\n**\r\n" + kMemoBytes},
    {"completing a last memo", "A\r\nbody", "A\r\nbody\r\n**\r\n" + kMemoBytes},
};

TEST_F(TransactionInvariants, AppendInvariant_I2_NoByteChangesBeforeTheRecordIsThere) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.what);
    const std::vector<AppendStep> steps = WatchAppend(temp_, directory_, c.before);
    bool record_before_change = false;
    for (const AppendStep& step : steps) {
      if (step.data == c.before) {
        record_before_change = record_before_change || step.record;
      } else {
        EXPECT_TRUE(step.record) << "the file changed with no record: " << step.data;
        EXPECT_TRUE(record_before_change) << "the record came only with the change";
      }
    }
    EXPECT_TRUE(record_before_change);
    EXPECT_EQ(temp_.Read(kData), c.after);
  }
}

TEST_F(TransactionInvariants, AppendInvariant_I4_TheRecordStaysUntilTheWholeTextIsIn) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.what);
    const std::vector<AppendStep> steps = WatchAppend(temp_, directory_, c.before);
    bool whole_with_record = false;
    for (const AppendStep& step : steps) {
      if (step.data == c.after) whole_with_record = whole_with_record || step.record;
      EXPECT_TRUE(step.data == c.before || step.record) << "the record went too soon";
    }
    EXPECT_TRUE(whole_with_record) << "no operation saw the whole text and its record";
    EXPECT_EQ(temp_.Read(kData), c.after);
    EXPECT_FALSE(Exists(RollbackRecordName(kData)));
  }
}

// A record left by a program killed part-way is rolled back before the append reads the file's
// end: the half memo is neither kept nor completed into a memo of its own.
TEST_F(TransactionInvariants, AppendInvariant_I1_ARecordLeftIsRolledBackBeforeTheAppend) {
  const std::string old = "A\r\n**\r\n\x1astale";
  temp_.Write(kData, old);
  {
    const int fd = open(Path(kData).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriteRollbackRecord(directory_, kData, fd, old.size(), 7, old.substr(7),
                        "Half\r\nhalf\r\n**\r\n");
    close(fd);
  }
  temp_.Write(kData, "A\r\n**\r\nHalf\r\nha");  // in place, as the killed save left it
  ChangeHost host;
  AppendMemo(files_, kData, "New", kMemoLines, host);
  EXPECT_EQ(temp_.Read(kData), "A\r\n**\r\n" + kMemoBytes);
  EXPECT_FALSE(Exists(RollbackRecordName(kData)));
}

// While another program holds the writers' lock, no change touches the data file; each goes
// ahead once the lock is let go.
TEST_F(TransactionInvariants, Invariant_I1_EveryChangeWaitsForTheWritersLock) {
  const std::string two = "A\r\na1\r\n**\r\nB\r\n**\r\n";
  const MemoText replacement{"R", {}};
  struct Case {
    const char* what;
    std::function<void(FileTable&, const MemoMark&)> change;
    std::string after;  // "(none)": no data file
  };
  ChangeHost host;
  const Case cases[] = {
      {"an append",
       [&](FileTable& files, const MemoMark&) {
         AppendMemo(files, kData, "New", kMemoLines, host);
       },
       two + kMemoBytes},
      {"a removal",
       [&](FileTable& files, const MemoMark& shown) {
         RewriteWithout(files, kData, MemoCounts::Just(1), "A", host, &shown);
       },
       "B\r\n**\r\n"},
      {"a replacement",
       [&](FileTable& files, const MemoMark& shown) {
         ReplaceMemo(files, kData, 1, shown, replacement, host);
       },
       "R\r\n**\r\nB\r\n**\r\n"},
      {"a deletion", [&](FileTable& files, const MemoMark&) { EraseDataFile(files, kData, host); },
       "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_.Write(kData, two);
    const MemoMark shown = MarkOf(1);
    const int other = open(Path(kData).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::thread changing([&] {
      FileTable files(directory_);
      c.change(files, shown);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Held(kData), two) << "changed under another program's lock";
    close(other);  // lets the lock go
    changing.join();
    EXPECT_EQ(Held(kData), c.after);
  }
}

// In the child: files cannot grow past `limit` bytes until `most` is raised again.
void LimitFileSize(rlim_t limit, rlim_t most = RLIM_INFINITY) {
  const rlimit limits{limit, most};
  setrlimit(RLIMIT_FSIZE, &limits);
}

// 0 when `append` fails with "Disk full", 2 for another failure, 1 for none.
int DiskFullOf(const std::function<void()>& append) {
  try {
    append();
  } catch (const Failure& failure) {
    return failure.Code() == static_cast<int>(FailureCode::kDiskFull) ? 0 : 2;
  }
  return 1;
}

// The same append stopped at the same byte of its write, by a failure it meets and by a crash:
// the failure is put back at once, the crash by the next lock, both from the record and to the
// very bytes the file held.
TEST_F(TransactionInvariants, AppendInvariant_I5_AFailedWriteAndACrashPutTheFileBackAlike) {
  std::string memos;
  for (int i = 0; i < 40; ++i) memos += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  const std::string befores[] = {
      memos,
      memos + "\x1astale stale\r\n",
      memos + "Last\r\nnot ended\x1a",
  };
  const std::vector<std::string> lines(300, std::string(60, 'x'));
  for (const std::string& before : befores) {
    for (const bool crash : {false, true}) {
      SCOPED_TRACE(std::to_string(before.size()) + "-byte file, " + (crash ? "crash" : "failure"));
      temp_.Write(kData, before);
      const size_t limit = before.size() + 4096;  // part of the memo lands
      // With SIGXFSZ ignored, the write that crosses the limit fails and the append meets the
      // failure; as it comes, the kernel ends the child at that write, as a crash would.
      const int status = InChild([&] {
        signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
        LimitFileSize(limit, limit);
        FileTable files(directory_);
        ChangeHost host;
        return DiskFullOf([&] { AppendMemo(files, kData, "Big", lines, host); });
      });
      if (crash) {
        ASSERT_EQ(status, 128 + SIGXFSZ);
        EXPECT_EQ(SizeOf(kData), static_cast<int64_t>(limit)) << "killed part-way";
        EXPECT_TRUE(Exists(RollbackRecordName(kData)));
        const WriterLock next(directory_, kData);
      } else {
        ASSERT_EQ(status, 0);
      }
      EXPECT_EQ(temp_.Read(kData), before);
      EXPECT_FALSE(Exists(RollbackRecordName(kData)));
    }
  }
}

// The record cannot be written (no room even for it): the append fails with the file untouched,
// and the text that waited for its write never reaches the file, even once there is room.
TEST_F(TransactionInvariants, AppendInvariant_I5_AFailureBeforeTheRecordLeavesTheFileUntouched) {
  const std::string before = "A\r\n**\r\n\x1a" + std::string(120, 's');  // a record of 200 bytes
  temp_.Write(kData, before);
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    LimitFileSize(100);
    FileTable files(directory_);
    ChangeHost host;
    const int code = DiskFullOf([&] { AppendMemo(files, kData, "New", kMemoLines, host); });
    LimitFileSize(RLIM_INFINITY);
    files.CloseAllFiles();
    return code;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(temp_.Read(kData), before);
  EXPECT_FALSE(Exists(RollbackRecordName(kData)));
}

// No reader meets a data file that is empty or half made: at every file operation of a
// creation there is no data file or the whole new one, and a data file another program makes
// meanwhile gets the memo appended instead of being replaced.
TEST_F(TransactionInvariants, CreationInvariant_I2_NoReaderMeetsAHalfMadeDataFile) {
  const std::string theirs = "Theirs\r\n**\r\n";
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another program makes one meanwhile" : "alone");
    std::remove(Path(kData).c_str());
    std::vector<std::string> seen;
    bool made = false;
    FileTable watched(directory_, [&] {
      // Once the memo waits whole in the file in the making, the other program is quicker.
      if (another && !made && SizeOf(NewFileNameFor(kData)) > 0) {
        temp_.Write(kData, theirs);
        made = true;
      }
      seen.push_back(Held(kData));
    });
    ChangeHost host;
    AppendMemo(watched, kData, "New", kMemoLines, host);
    const std::string after = another ? theirs + kMemoBytes : kMemoBytes;
    EXPECT_EQ(temp_.Read(kData), after);
    EXPECT_EQ(made, another);
    for (const std::string& held : seen) {
      EXPECT_TRUE(held == "(none)" || held == after || (another && held == theirs)) << held;
    }
    EXPECT_FALSE(Exists(NewFileNameFor(kData)));
  }
}

// A failure at each operation once the memo waits whole in the file in the making (the close,
// the rename, the directory's sync after it) leaves no data file and no file in the making.
TEST_F(TransactionInvariants, CreationInvariant_I3_AFailureLeavesNoDataFileAndNoFileInTheMaking) {
  for (int fail_at = 1;; ++fail_at) {
    SCOPED_TRACE("failing at operation " + std::to_string(fail_at) + " of the last ones");
    std::remove(Path(kData).c_str());
    int counted = 0;
    FileTable watched(directory_, [&] {
      if (counted > 0 || SizeOf(NewFileNameFor(kData)) > 0) {
        if (++counted == fail_at) throw Failure(FailureCode::kDiskFull);
      }
    });
    ChangeHost host;
    try {
      AppendMemo(watched, kData, "New", kMemoLines, host);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kDiskFull));
      EXPECT_FALSE(Exists(kData));
      EXPECT_FALSE(Exists(NewFileNameFor(kData)));
      continue;
    }
    EXPECT_GT(fail_at, 3) << "the close, the rename and the directory's sync each fail";
    EXPECT_EQ(temp_.Read(kData), kMemoBytes);
    break;
  }
}

// The rewrites, each with the data file before and after.
struct RewriteCase {
  const char* what;
  std::function<bool(FileTable&, const MemoMark&, ChangeHost&)> rewrite;
  uint64_t marked;
  std::string after;
};

const std::string kThree = "A\r\na1\r\n**\r\nB\r\nb1\r\n**\r\nC\r\n**\r\n";
const MemoText kReplacement{"R", {"r1"}};
const RewriteCase kRewrites[] = {
    {"a removal",
     [](FileTable& files, const MemoMark& shown, ChangeHost& host) {
       return RewriteWithout(files, kData, MemoCounts::Just(2), "B", host, &shown);
     },
     2, "A\r\na1\r\n**\r\nC\r\n**\r\n"},
    {"a replacement",
     [](FileTable& files, const MemoMark& shown, ChangeHost& host) {
       return ReplaceMemo(files, kData, 2, shown, kReplacement, host);
     },
     2, "A\r\na1\r\n**\r\nR\r\nr1\r\n**\r\nC\r\n**\r\n"},
};

// A hard link to the data file sees what is written into the file itself: after a rewrite it
// still holds every old byte.
TEST_F(TransactionInvariants, RewriteInvariant_I2_TheDataFileItselfIsNeverWritten) {
  for (const RewriteCase& c : kRewrites) {
    SCOPED_TRACE(c.what);
    temp_.Write(kData, kThree);
    std::remove(Path("old.lnk").c_str());
    ASSERT_EQ(link(Path(kData).c_str(), Path("old.lnk").c_str()), 0);
    const MemoMark shown = MarkOf(c.marked);
    ChangeHost host;
    EXPECT_TRUE(c.rewrite(files_, shown, host));
    EXPECT_EQ(temp_.Read(kData), c.after);
    EXPECT_EQ(temp_.Read("old.lnk"), kThree);
  }
}

// At every file operation of a rewrite of a file of many copy blocks, the data file is the
// whole old one or the whole new one.
TEST_F(TransactionInvariants, RewriteInvariant_I4_ReadersMeetTheWholeOldFileOrTheWholeNew) {
  std::string many;
  while (many.size() < (size_t{3} << 20)) many += "Memo\r\nline\r\n**\r\n";
  for (const RewriteCase& c : kRewrites) {
    SCOPED_TRACE(c.what);
    const std::string before = kThree + many;
    const std::string after = c.after + many;
    temp_.Write(kData, before);
    const MemoMark shown = MarkOf(c.marked);
    int operations = 0;
    int strays = 0;
    FileTable watched(directory_, [&] {
      ++operations;
      const std::string held = temp_.Read(kData);
      if (held != before && held != after) ++strays;
    });
    ChangeHost host;
    EXPECT_TRUE(c.rewrite(watched, shown, host));
    EXPECT_EQ(temp_.Read(kData), after);
    EXPECT_GT(operations, 3);
    EXPECT_EQ(strays, 0);
  }
}

// A program that ignores the lock renames another file over the data file while the rewrite
// copies: the rewrite gives up, and the file there now stays as it is.
TEST_F(TransactionInvariants, RewriteInvariant_I5_AFileReplacedMeanwhileIsLeftAsItIs) {
  const std::string theirs = "Theirs\r\n**\r\n";
  for (const RewriteCase& c : kRewrites) {
    SCOPED_TRACE(c.what);
    temp_.Write(kData, kThree);
    const MemoMark shown = MarkOf(c.marked);
    bool replaced = false;
    FileTable watched(directory_, [&] {
      if (!replaced && Exists(kScratch)) {
        temp_.Write("theirs.tmp", theirs);
        ASSERT_EQ(std::rename(Path("theirs.tmp").c_str(), Path(kData).c_str()), 0);
        replaced = true;
      }
    });
    ChangeHost host;
    EXPECT_FALSE(c.rewrite(watched, shown, host));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(temp_.Read(kData), theirs);
    EXPECT_FALSE(Exists(kScratch));
  }
}

// A failure at each file operation once the scratch file is made, in turn: no scratch file is
// left, and the data file is the old one, or the whole new one when the failure came after it
// took the data file's place (the directory's sync).
TEST_F(TransactionInvariants, RewriteInvariant_I6_EveryFailureRemovesTheScratchFile) {
  for (const RewriteCase& c : kRewrites) {
    for (int fail_at = 1;; ++fail_at) {
      SCOPED_TRACE(std::string(c.what) + ", failing at operation " + std::to_string(fail_at));
      temp_.Write(kData, kThree);
      const MemoMark shown = MarkOf(c.marked);
      int counted = 0;
      bool renamed = false;
      FileTable watched(directory_, [&] {
        if (counted == 0 && !Exists(kScratch)) return;
        renamed = !Exists(kScratch);
        if (++counted == fail_at) throw Failure(FailureCode::kDeviceIoError);
      });
      ChangeHost host;
      try {
        c.rewrite(watched, shown, host);
      } catch (const Failure&) {
        EXPECT_FALSE(Exists(kScratch));
        EXPECT_EQ(temp_.Read(kData), renamed ? c.after : kThree);
        continue;
      }
      EXPECT_GT(fail_at, 2);
      EXPECT_EQ(temp_.Read(kData), c.after);
      break;
    }
  }
}

TEST_F(TransactionInvariants, DeletionInvariant_I2_OnlyTheNameGoes) {
  namespace fs = std::filesystem;
  const fs::path root(temp_.path());
  ChangeHost host;
  // A plain data file goes.
  temp_.Write(kData, kThree);
  EraseDataFile(files_, kData, host);
  EXPECT_FALSE(Exists(kData));
  // A link goes; what it leads to stays.
  temp_.Write("target.txt", kThree);
  fs::create_symlink("target.txt", root / kData);
  EraseDataFile(files_, kData, host);
  EXPECT_FALSE(fs::is_symlink(root / kData));
  EXPECT_EQ(temp_.Read("target.txt"), kThree);
  // A data file its owner made read-only is refused, and stays.
  temp_.Write(kData, kThree);
  ASSERT_EQ(chmod(Path(kData).c_str(), 0444), 0);
  try {
    EraseDataFile(files_, kData, host);
    ADD_FAILURE() << "a read-only data file was deleted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kPathFileAccessError));
  }
  EXPECT_EQ(temp_.Read(kData), kThree);
}

}  // namespace
}  // namespace zimvel
