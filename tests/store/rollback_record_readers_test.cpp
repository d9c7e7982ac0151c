// Readers take no lock, so they meet the data file while an append is under way, or after one
// was cut short and before the next writer rolls it back: while the append's record stands,
// they read the file as that roll-back would leave it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/directory.h"
#include "store/file_table.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

const std::string kData(kDataFileName);
const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";
const std::string kShopping = "Shopping\r\nMilk\r\n**\r\n";  // what the append writes

class ReadersBesideARecord : public testing::FilesInTempDir {
 protected:
  std::string Path(const std::string& name) const { return temp_.path() + "/" + name; }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

  // The record of an append of kShopping to `old` from `write_start`, left beside the file.
  void Record(const std::string& old, uint64_t write_start) {
    temp_.Write(kData, old);
    const int fd = open(Path(kData).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriteRollbackRecord(directory_, kData, fd, old.size(), write_start, old.substr(write_start),
                        kShopping);
    close(fd);
  }

  // What every kind of pass reads of the data file: the titles ReadTitles hands on, then
  // those the memo list takes one at a time, then every line of every memo (as export and
  // find read them), then the title OpenMemo finds for the memo after the last title seen.
  std::string Passes() {
    std::string seen;
    const uint64_t count =
        ReadTitles(files_, kData, [&](std::string_view title) { seen.append(title) += '|'; });
    seen += " list:";
    {
      MemoTitles titles(files_, kData);
      for (uint64_t n = 0; n < titles.Count(); ++n) seen.append(titles.Next()) += '|';
    }
    seen += " lines:";
    files_.CloseAllFiles();
    files_.OpenForReading(kData).ReadMemos([&](MemoLines& lines) {
      std::string_view line;
      while (lines.Next(line)) seen.append(line) += '/';
      seen += '|';
    });
    files_.CloseAllFiles();
    MemoStart start;
    TextFile* past = OpenMemo(files_, kData, MemoCounts::Just(count + 1), start);
    seen += past == nullptr ? " past the last: none" : " past the last: " + start.title;
    files_.CloseAllFiles();
    return seen;
  }
};

const char kOldOnly[] = "Alpha| list:Alpha| lines:Alpha/a1/| past the last: none";
const char kWithNew[] =
    "Alpha|Shopping| list:Alpha|Shopping| lines:Alpha/a1/|Shopping/Milk/| past the last: none";

// A program killed part-way through an append leaves the file longer than it was, with part of
// the memo, and the record: every pass still reads the memos of before, and nothing of the
// part. An append that landed whole is read whole, as the next lock keeps it; a record that
// is not this file's is not believed.
TEST_F(ReadersBesideARecord, AppendInvariant_I10_EveryPassReadsTheFileAsTheRollBackWouldLeaveIt) {
  struct Case {
    const char* what;
    std::string old;
    std::string killed_at;  // what the data file held when the program died
    const char* read;
  };
  const std::string stale = "\x1astale stale stale stale";
  const Case cases[] = {
      {"half a memo after the last", kAlpha, kAlpha + "Shopping\r\nMi", kOldOnly},
      {"a memo without its end line", kAlpha, kAlpha + "Shopping\r\nMilk\r\n", kOldOnly},
      {"over a longer Ctrl-Z tail, cut to where the memo ends", kAlpha + stale,
       kAlpha + "Shopping\r\nMilk\r\n" + stale.substr(0, 3), kOldOnly},
      {"over a shorter Ctrl-Z tail, part written", kAlpha + "\x1a", kAlpha + "Shop", kOldOnly},
      {"over a Ctrl-Z tail, cut, nothing written yet", kAlpha + stale, kAlpha + stale.substr(0, 1),
       kOldOnly},
      {"the whole memo, its record not yet removed", kAlpha, kAlpha + kShopping, kWithNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record(c.old, kAlpha.size());
    temp_.Write(kData, c.killed_at);  // in place: the same file
    EXPECT_EQ(Passes(), c.read);
    // The readers changed nothing: the next writer finds both as the crash left them.
    EXPECT_EQ(temp_.Read(kData), c.killed_at);
    EXPECT_TRUE(Exists(RollbackRecordName(kData)));
  }
}

TEST_F(ReadersBesideARecord, AppendInvariant_I10_ARecordForAnotherFileIsNotBelieved) {
  Record(kAlpha, kAlpha.size());
  // The data file replaced by another one since (a rewrite, a copy put in its place).
  ASSERT_EQ(unlink(Path(kData).c_str()), 0);
  temp_.Write(kData, kAlpha + kShopping);
  EXPECT_EQ(Passes(), kWithNew);
}

// The data file is a link: the record lies beside the file it leads to, and is found there.
TEST_F(ReadersBesideARecord, AppendInvariant_I10_ThroughALinkTheRecordBesideItsTargetCounts) {
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0700), 0);
  const std::string target = "elsewhere/" + kData;
  temp_.Write(target, kAlpha);
  const int fd = open(Path(target).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WriteRollbackRecord(directory_, target, fd, kAlpha.size(), kAlpha.size(), "", kShopping);
  close(fd);
  temp_.Write(target, kAlpha + "Shopping\r\nMi");
  ASSERT_EQ(symlink(target.c_str(), Path(kData).c_str()), 0);
  EXPECT_EQ(Passes(), kOldOnly);
}

// With no record, a reading takes the file up to the size it had when opened: an append that a
// program makes meanwhile (its record made after the reader looked) is not met half-way.
TEST_F(ReadersBesideARecord, AppendInvariant_I10_WithoutARecordAReadingEndsWhereTheFileDidAtOpen) {
  temp_.Write(kData, kAlpha);
  files_.CloseAllFiles();
  TextFile& file = files_.OpenForReading(kData);
  const int fd = open(Path(kData).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "Shopping\r\nMi", 12), 12);
  close(fd);
  std::vector<std::string> titles;
  EXPECT_EQ(file.PassMemos(UINT64_MAX, [&](std::string_view t) { titles.emplace_back(t); }), 1u);
  EXPECT_EQ(titles, std::vector<std::string>{"Alpha"});
  files_.CloseAllFiles();
}

}  // namespace
}  // namespace zimvel
