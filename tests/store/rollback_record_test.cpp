// The rollback record of an append: a program killed part-way leaves the data file with part
// of a memo and the record; whoever takes the writers' lock next puts the file back as it was,
// by the roll-back that an append failing in its own program runs.
#include "store/rollback_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "store/directory.h"
#include "store/file_table.h"
#include "store/text_file.h"
#include "store/writer_lock.h"
#include "support/files_in_temp_dir.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using testing::TempDir;

const char kDataFile[] = "Zimvel.Txt";
const char kRecord[] = ".Zimvel.Txt.undo";
const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";
const std::string kShopping = "Shopping\r\nMilk\r\n**\r\n";  // what the append writes

struct Place {
  TempDir temp;
  Directory directory{temp.path()};
  std::string Path(const char* name) const { return temp.path() + "/" + name; }
  bool Exists(const char* name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // The record an append of `appended` to `old` writing from `write_start` makes; its bytes.
  RollbackRecord Record(const std::string& old, uint64_t write_start,
                        const std::string& appended = kShopping) {
    temp.Write(kDataFile, old);
    const int fd = open(Path(kDataFile).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    RollbackRecord record = WriteRollbackRecord(directory, kDataFile, fd, old.size(), write_start,
                                                old.substr(write_start), appended);
    close(fd);
    return record;
  }
  // The roll-back of an append that failed in this program, by the record's bytes.
  void RollBackFailed(const RollbackRecord& record) {
    const int fd = open(Path(kDataFile).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RollBack(directory, kDataFile, fd, record, WholeAppend::kTakenBack);
    close(fd);
  }
};

TEST(RollbackRecord, AppendInvariant_I5_AnAppendCutShortIsUndoneByTheNextLock) {
  struct Case {
    const char* what;
    std::string old;
    uint64_t write_start;
    std::string killed_at;  // what the data file held when the program died
  };
  const Case cases[] = {
      {"half a memo after the last", kAlpha, kAlpha.size(), kAlpha + "Shopping\r\nMi"},
      {"a memo without its end line", kAlpha, kAlpha.size(), kAlpha + "Shopping\r\nMilk\r\n"},
      {"over a Ctrl-Z and a tail longer than what was written", kAlpha + "\x1astale stale",
       kAlpha.size(), kAlpha + "Sh"},
      {"the tail cut, nothing written yet", kAlpha + "\x1astale", kAlpha.size(), kAlpha + "\x1a"},
      {"a whole memo, but not the one recorded", kAlpha, kAlpha.size(),
       kAlpha + "Shopping\r\n**\r\n"},
      {"all of the text and more", kAlpha, kAlpha.size(), kAlpha + kShopping + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    place.Record(c.old, c.write_start);
    place.temp.Write(kDataFile, c.killed_at);  // in place: the same file
    { const WriterLock lock(place.directory, kDataFile); }
    EXPECT_EQ(place.temp.Read(kDataFile), c.old);
    EXPECT_FALSE(place.Exists(kRecord));
  }
}

// The append landed whole but its record stayed (killed before the record was removed, or the
// removal refused after the save was reported): the next lock keeps the memo. A failure in the
// program itself (a sync refused after the text went out) takes the same whole text back, for
// the save is then reported as failed.
TEST(RollbackRecord, AppendInvariant_I6_AWholeAppendIsKeptByTheNextLockAndTakenBackByAFailure) {
  struct Case {
    const char* what;
    std::string old;
    std::string appended;
  };
  const Case cases[] = {
      {"after the last memo", kAlpha, kShopping},
      {"over a Ctrl-Z with a longer stale tail", kAlpha + "\x1astale stale stale stale",
       "S\r\n**\r\n"},
      {"over a Ctrl-Z with a shorter one", kAlpha + "\x1a", kShopping},
  };
  for (const Case& c : cases) {
    for (const bool failed_here : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (failed_here ? ", failed here" : ", the next lock"));
      Place place;
      const RollbackRecord record = place.Record(c.old, kAlpha.size(), c.appended);
      const std::string landed = kAlpha + c.appended;
      place.temp.Write(kDataFile, landed);  // in place: the same file
      if (failed_here) {
        place.RollBackFailed(record);
      } else {
        const WriterLock lock(place.directory, kDataFile);
      }
      EXPECT_EQ(place.temp.Read(kDataFile), failed_here ? c.old : landed);
      EXPECT_FALSE(place.Exists(kRecord));
    }
  }
}

TEST(RollbackRecord, AppendInvariant_I7_ARecordThatDoesNotHoldIsDroppedAndTheFileLeftAlone) {
  struct Case {
    const char* what;
    void (*spoil)(Place& place);
  };
  const Case cases[] = {
      {"cut short while it was written",
       [](Place& place) { ASSERT_EQ(truncate(place.Path(kRecord).c_str(), 20), 0); }},
      {"a byte changed",
       [](Place& place) {
         const int fd = open(place.Path(kRecord).c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "?", 1, 60), 1);
         close(fd);
       }},
      {"for a file since replaced",
       [](Place& place) {
         ASSERT_EQ(rename(place.Path(kDataFile).c_str(), place.Path("old").c_str()), 0);
         place.temp.Write(kDataFile, kAlpha + "New\r\n");
       }},
      {"for a file since deleted, whose inode a new one may reuse",
       [](Place& place) {
         ASSERT_EQ(unlink(place.Path(kDataFile).c_str()), 0);
         place.temp.Write(kDataFile, "Other\r\n**\r\nNew\r\n");
       }},
      {"empty", [](Place& place) { place.temp.Write(kRecord, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    place.Record(kAlpha + "\x1aold tail", kAlpha.size());
    place.temp.Write(kDataFile, kAlpha + "New\r\n");
    c.spoil(place);
    const std::string before = place.temp.Read(kDataFile);
    { const WriterLock lock(place.directory, kDataFile); }
    EXPECT_EQ(place.temp.Read(kDataFile), before);
    EXPECT_FALSE(place.Exists(kRecord));
  }
}

// A program that ignores the lock renames another file over the data file while a failed
// append is put back: the roll-back writes only into the file it locked, and leaves the other.
TEST(RollbackRecord, AppendInvariant_I7_ARollBackWritesOnlyIntoTheFileItLocked) {
  Place place;
  const std::string old = kAlpha + "\x1astale stale";
  const RollbackRecord record = place.Record(old, kAlpha.size());
  const int locked = open(place.Path(kDataFile).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  place.temp.Write(kDataFile, kAlpha + "Shopping\r\nMi");  // in place: the locked file
  const std::string theirs = "Theirs\r\nt1\r\n**\r\n";
  place.temp.Write("theirs.tmp", theirs);
  ASSERT_EQ(rename(place.Path("theirs.tmp").c_str(), place.Path(kDataFile).c_str()), 0);
  RollBack(place.directory, kDataFile, locked, record, WholeAppend::kTakenBack);
  close(locked);
  EXPECT_EQ(place.temp.Read(kDataFile), theirs);
  EXPECT_FALSE(place.Exists(kRecord));
}

class RollingBack : public testing::FilesInTempDir {};

// A save that fails after its text went out gives the old file back byte for byte, the Ctrl-Z
// and what followed it too, whether the new text was longer or shorter than that tail: the
// file as opened for appending, its record, its one write, then the roll-back.
TEST_F(RollingBack, AppendInvariant_I5_TheRollBackGivesBackEveryOldByte) {
  // The memos, and what they become before a new memo: the end line that a last memo cut
  // short lacks goes out with the new text, and back with it.
  const std::pair<std::string, std::string> bases[] = {{"A\r\n**\r\n", "A\r\n**\r\n"},
                                                       {"A\r\nbody", "A\r\nbody\r\n**\r\n"}};
  const std::string tails[] = {"", "\x1a",
                               "\x1a"
                               "stale stale stale stale\r\n"};
  const std::string texts[] = {"T", std::string(300, 't')};
  const std::string path = temp_.path() + "/" + kDataFile;
  for (const auto& [memos, completed] : bases) {
    for (const std::string& tail : tails) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(memos + ", " + std::to_string(tail.size()) + "-byte tail, " +
                     std::to_string(text.size()) + "-byte line");
        temp_.Write(kDataFile, memos + tail);
        const int locked = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(locked, 0);
        TextFile& out = files_.OpenForAppending(kDataFile);
        out.WriteLine(text);
        RollbackRecord record =
            WriteRollbackRecord(directory_, kDataFile, out.Descriptor(), out.SizeAtOpen(),
                                out.WriteStart(), out.CutOff(), out.PendingText());
        out.Flush();
        EXPECT_EQ(temp_.Read(kDataFile), completed + text + "\r\n");
        RollBack(directory_, kDataFile, locked, record, WholeAppend::kTakenBack);
        EXPECT_EQ(temp_.Read(kDataFile), memos + tail);
        EXPECT_FALSE(access((temp_.path() + "/" + kRecord).c_str(), F_OK) == 0);
        files_.CloseAllFiles();
        EXPECT_EQ(temp_.Read(kDataFile), memos + tail) << "closing writes nothing more";

        // Rolled back before anything went out: nothing to give back, and the text waiting
        // for the write is dropped.
        TextFile& again = files_.OpenForAppending(kDataFile);
        again.WriteLine(text);
        record = WriteRollbackRecord(directory_, kDataFile, again.Descriptor(), again.SizeAtOpen(),
                                     again.WriteStart(), again.CutOff(), again.PendingText());
        RollBack(directory_, kDataFile, locked, record, WholeAppend::kTakenBack);
        again.DropUnwritten();
        files_.CloseAllFiles();
        EXPECT_EQ(temp_.Read(kDataFile), memos + tail);
        close(locked);
      }
    }
  }
}

}  // namespace
}  // namespace zimvel
