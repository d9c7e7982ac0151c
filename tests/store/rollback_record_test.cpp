// The rollback record of an append: a program killed part-way leaves the data file with part
// of a memo and the record; whoever takes the writers' lock next puts the file back as it was.
#include "store/rollback_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "store/directory.h"
#include "store/writer_lock.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using testing::TempDir;

// Acts out an append that dies part-way without killing a process. Record writes the old data file
// and its rollback record, the test overwrites the file with what the crash would leave, and
// taking a WriterLock has to settle it. The first test expects the old bytes back; the second
// spoils the record or swaps the data file and expects no byte to change. Either way the record
// must be gone afterwards.
const char kDataFile[] = "Zimvel.Txt";
const char kRecord[] = ".Zimvel.Txt.undo";
const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";

struct Place {
  TempDir temp;
  Directory directory{temp.path()};
  std::string Path(const char* name) const { return temp.path() + "/" + name; }
  bool Exists(const char* name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // The record an append to `old` writing from `write_start` makes.
  void Record(const std::string& old, uint64_t write_start) {
    temp.Write(kDataFile, old);
    const int fd = open(Path(kDataFile).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The last argument is the text the append will write over. With a 27-byte old file and a
    // start of 15 it is the 12 bytes from the Ctrl-Z on; with the start at the end of the file it
    // is empty.
    WriteRollbackRecord(directory, kDataFile, fd, old.size(), write_start, old.substr(write_start));
    close(fd);
  }
};

TEST(RollbackRecord, AnAppendCutShortIsUndoneByTheNextLock) {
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
      {"the whole memo written but not known to be durable", kAlpha, kAlpha.size(),
       kAlpha + "Shopping\r\n**\r\n"},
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

TEST(RollbackRecord, ARecordThatDoesNotHoldIsDroppedAndTheFileLeftAlone) {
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
         // Renaming keeps the old inode in use, so the new file gets a different one. Its bytes
         // equal those written before, so only the file's identity tells the two apart.
         ASSERT_EQ(rename(place.Path(kDataFile).c_str(), place.Path("old").c_str()), 0);
         place.temp.Write(kDataFile, kAlpha + "New\r\n");
       }},
      {"for a file since deleted, whose inode a new one may reuse",
       [](Place& place) {
         // These 16 bytes reach past the recorded start of 15, so the length does not give the new
         // file away.
         ASSERT_EQ(unlink(place.Path(kDataFile).c_str()), 0);
         place.temp.Write(kDataFile, "Other\r\n**\r\nNew\r\n");
       }},
      {"empty", [](Place& place) { place.temp.Write(kRecord, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    place.Record(kAlpha + "\x1aold tail", kAlpha.size());
    // With a sound record the lock would bring the old tail back, so an unchanged file shows that
    // the record was refused.
    place.temp.Write(kDataFile, kAlpha + "New\r\n");
    c.spoil(place);
    // Read after the spoiling, since two of the cases put another file here.
    const std::string before = place.temp.Read(kDataFile);
    { const WriterLock lock(place.directory, kDataFile); }
    EXPECT_EQ(place.temp.Read(kDataFile), before);
    EXPECT_FALSE(place.Exists(kRecord));
  }
}

}  // namespace
}  // namespace zimvel
