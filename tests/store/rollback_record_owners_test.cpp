// The rollback record in folders that others share or that take no new file: a record is
// believed only when its owner may be, nothing is ever written from what merely has its name,
// and a folder that refuses the record still takes the save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "support/in_child.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zimvel {
namespace {

using testing::AsUser;
using testing::kUserA;
using testing::kUserB;
using testing::TempDir;

const std::string kData(kDataFileName);
const std::string kRecord = RollbackRecordName(kData);
const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";
const std::string kShopping = "Shopping\r\nMilk\r\n**\r\n";
const std::vector<std::string> kShoppingLines = {"Milk", "**"};

std::string Path(const TempDir& temp, const std::string& name) {
  return temp.path() + "/" + name;
}
bool Exists(const TempDir& temp, const std::string& name) {
  struct stat info {};
  return lstat(Path(temp, name).c_str(), &info) == 0;
}

// The record an append to the data file in `temp` would make, `overwritten` put aside from
// `write_start` (the record says the file held that, up to its old size), made by whoever
// runs this.
void MakeRecord(const TempDir& temp, uint64_t write_start, const std::string& overwritten) {
  const Directory directory(temp.path());
  const int fd = open(Path(temp, kData).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the data file");
  WriteRollbackRecord(directory, kData, fd, write_start + overwritten.size(), write_start,
                      overwritten, "x");
  close(fd);
}

// Appends the memo "Shopping" to the data file in `temp`: "" when it went through, else the
// failure's number and detail.
std::string AppendShopping(const TempDir& temp) {
  const Directory directory(temp.path());
  FileTable files(directory);
  ChangeHost host;
  try {
    AppendMemo(files, kData, "Shopping", kShoppingLines, host);
  } catch (const Failure& failure) {
    return "failure " + std::to_string(failure.Code()) + ": " + failure.Detail();
  }
  return "";
}

// The titles every reader of the data file in `temp` meets, one after another.
std::string Titles(const TempDir& temp) {
  const Directory directory(temp.path());
  FileTable files(directory);
  std::string titles;
  try {
    ReadTitles(files, kData, [&](std::string_view title) { titles.append(title) += '|'; });
  } catch (const Failure& failure) {
    return "failure " + std::to_string(failure.Code());
  }
  return titles;
}

// Runs `step` as `user`; what went wrong, or "".
std::string As(uid_t user, const std::function<std::string()>& step) {
  const std::optional<std::string> report = AsUser(user, step);
  return report ? *report : "cannot run as user " + std::to_string(user);
}

// A folder both users may write: sticky (as /tmp is) or not.
void Share(const TempDir& temp, bool sticky) {
  ASSERT_EQ(chmod(temp.path().c_str(), sticky ? 01777 : 0777), 0);
}

bool CanRunAsOtherUsers() {
  return AsUser(kUserA, [] { return std::string(); }).has_value();
}

// In a sticky shared folder, user B puts under the record's name a record made for A's data
// file (its device and inode are there for anyone to see) that would write B's bytes over it.
// A's save neither applies it nor fails for it, and A's readers do not believe it.
TEST(SharedFolder, AppendInvariant_I9_AnotherUsersRecordIsNeverApplied) {
  if (!CanRunAsOtherUsers()) GTEST_SKIP() << "needs root, to run as two other users";
  const TempDir temp;
  Share(temp, true);
  EXPECT_EQ(As(kUserA,
               [&] {
                 temp.Write(kData, kAlpha);
                 return std::string(chmod(Path(temp, kData).c_str(), 0644) == 0 ? "" : "chmod");
               }),
            "");
  EXPECT_EQ(As(kUserB,
               [&] {
                 MakeRecord(temp, 0, "Evil\r\nb1\r\n**\r\n");
                 return std::string();
               }),
            "");
  ASSERT_TRUE(Exists(temp, kRecord));
  EXPECT_EQ(As(kUserA, [&] { return Titles(temp); }), "Alpha|") << "A's readers";
  EXPECT_EQ(As(kUserA, [&] { return AppendShopping(temp); }), "") << "A's save";
  EXPECT_EQ(temp.Read(kData), kAlpha + kShopping);
  EXPECT_EQ(As(kUserA, [&] { return Titles(temp); }), "Alpha|Shopping|");
  // B's file stays, for A may not remove it from a sticky folder, and nothing heeds it.
  EXPECT_TRUE(Exists(temp, kRecord));
}

// The data file's owner A was killed part-way through a save; another user, B, who may write
// the file, saves next. Where B may remove A's record, B puts the file back from it and saves;
// in a sticky folder B may not, so B's save is refused before anything is written (the file
// put back with a record left would be taken back again by the next lock, B's memo with it).
TEST(SharedFolder, AppendInvariant_I9_TheFileOwnersRecordIsAppliedOnlyWhereItCanBeRemoved) {
  if (!CanRunAsOtherUsers()) GTEST_SKIP() << "needs root, to run as two other users";
  const std::string torn = kAlpha + "Half\r\nha";
  for (const bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "a sticky folder" : "a folder both may write");
    const TempDir temp;
    Share(temp, sticky);
    EXPECT_EQ(As(kUserA,
                 [&] {
                   temp.Write(kData, kAlpha);
                   chmod(Path(temp, kData).c_str(), 0666);
                   MakeRecord(temp, kAlpha.size(), "");
                   temp.Write(kData, torn);  // in place, as the killed save left it
                   return std::string();
                 }),
              "");
    const std::string saved = As(kUserB, [&] { return AppendShopping(temp); });
    if (sticky) {
      EXPECT_EQ(saved.rfind("failure 75: " + kRecord + ": ", 0), 0u) << saved;
      EXPECT_EQ(temp.Read(kData), torn) << "nothing written";
      EXPECT_TRUE(Exists(temp, kRecord));
      EXPECT_EQ(As(kUserB, [&] { return Titles(temp); }), "Alpha|") << "B's readers";
    } else {
      EXPECT_EQ(saved, "");
      EXPECT_EQ(temp.Read(kData), kAlpha + kShopping);
      EXPECT_FALSE(Exists(temp, kRecord));
    }
  }
}

// What is no plain file under the record's name is never opened: a link (which could lead to
// any file, a record of this very file among them), a dangling link and a pipe are removed
// and the save goes on; a directory, which cannot be removed so, refuses the save, saying so.
TEST(SharedFolder, AppendInvariant_I9_WhatIsNoRecordIsRemovedUnopenedOrReported) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> put;
    bool saved;
  };
  const auto link_to = [](const std::string& where) {
    return [where](const TempDir& temp) {
      ASSERT_EQ(symlink(where.c_str(), Path(temp, kRecord).c_str()), 0);
    };
  };
  const Case cases[] = {
      {"a link to a record of this very file that would take the file back",
       [&](const TempDir& temp) {
         MakeRecord(temp, 0, "Taken\r\n**\r\n");
         ASSERT_EQ(rename(Path(temp, kRecord).c_str(), Path(temp, "kept").c_str()), 0);
         link_to("kept")(temp);
       },
       true},
      {"a link to nowhere", link_to("nowhere"), true},
      {"a pipe",
       [](const TempDir& temp) { ASSERT_EQ(mkfifo(Path(temp, kRecord).c_str(), 0600), 0); }, true},
      {"a directory",
       [](const TempDir& temp) { ASSERT_EQ(mkdir(Path(temp, kRecord).c_str(), 0700), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir temp;
    temp.Write(kData, kAlpha);
    c.put(temp);
    const std::string led_to = Exists(temp, "kept") ? temp.Read("kept") : "";
    const std::string saved = AppendShopping(temp);
    if (c.saved) {
      EXPECT_EQ(saved, "");
      EXPECT_EQ(temp.Read(kData), kAlpha + kShopping);
      EXPECT_FALSE(Exists(temp, kRecord));
    } else {
      EXPECT_EQ(saved, "failure 75: " + kRecord +
                           ": Is a directory, where a save keeps its rollback record; "
                           "nothing was written");
      EXPECT_EQ(temp.Read(kData), kAlpha);
    }
    EXPECT_EQ(Exists(temp, "kept") ? temp.Read("kept") : "", led_to) << "where the link led";
  }
}

// A data file that may be written in a folder that takes no new file (mode 0555): the record
// cannot be made beside it, so the save goes without one; a save that fails there is still
// put back whole, from the record held in the program.
std::string SavesInAReadOnlyFolder() {
  std::string report;
  const TempDir temp;
  temp.Write(kData, kAlpha);
  if (chmod(temp.path().c_str(), 0555) != 0) return "chmod";
  if (const std::string saved = AppendShopping(temp); !saved.empty()) report += saved + "; ";
  if (temp.Read(kData) != kAlpha + kShopping) report += "the memo is not in the file; ";
  if (Exists(temp, kRecord) && geteuid() != 0) report += "a record was made; ";
  // A memo too large for the file size limit: part of it goes out, then the write fails.
  const int failed = testing::InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(kAlpha.size() + kShopping.size() + 100), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const Directory directory(temp.path());
    FileTable files(directory);
    ChangeHost host;
    try {
      const std::vector<std::string> lines = {std::string(1000, 'b'), "**"};
      AppendMemo(files, kData, "Big", lines, host);
    } catch (const Failure& failure) {
      return failure.Code() == static_cast<int>(FailureCode::kDiskFull) ? 0 : 3;
    }
    return 4;
  });
  if (failed != 0) report += "the too large save ended " + std::to_string(failed) + "; ";
  if (temp.Read(kData) != kAlpha + kShopping) report += "the failed save was not put back; ";
  chmod(temp.path().c_str(), 0755);
  return report;
}

TEST(ReadOnlyFolder, AppendInvariant_I11_AFolderThatTakesNoRecordStillTakesTheSave) {
  testing::ExpectAsRootAndUnprivileged(SavesInAReadOnlyFolder);
}

}  // namespace
}  // namespace zimvel
