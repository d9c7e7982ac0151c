// The store's passes and transactions on their own, with no screen: what the data file holds
// after each, what they ask of their caller and when, and what a failure leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/memos.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

const std::string kData(kDataFileName);

// Notes each step a transaction takes of its caller, with what the data file held then.
class RecordingHost final : public ChangeHost {
 public:
  explicit RecordingHost(const testing::TempDir& dir) : dir_(dir) {}

  void BeforeWriting() override { Note("before writing"); }
  void SuspendHandlers() override { Note("suspend"); }
  void ResumeHandlers() override { Note("resume"); }
  void BeginWhole() override { Note("begin whole"); }
  void EndWhole() override { Note("end whole"); }

  std::vector<std::string> steps;
  std::vector<std::string> file_at_step;

 private:
  void Note(const std::string& step) {
    steps.push_back(step);
    file_at_step.push_back(access((dir_.path() + "/" + kData).c_str(), F_OK) == 0 ? dir_.Read(kData)
                                                                                  : "(none)");
  }
  const testing::TempDir& dir_;
};

class MemoTransactions : public testing::FilesInTempDir {
 protected:
  bool Exists(const std::string& name) const {
    return access((temp_.path() + "/" + name).c_str(), F_OK) == 0;
  }
};

TEST_F(MemoTransactions, AppendMemoWritesTheMemoWholeAtTheEnd) {
  struct Case {
    const char* what;
    std::string before;  // "(none)": no data file
    std::string after;
  };
  const std::string memo = "New\r\nMilk\r\n\r\n  Bread\r\n**\r\n";
  const Case cases[] = {
      {"missing", "(none)", memo},
      {"empty", "", memo},
      {"memos", "A\r\n**\r\n", "A\r\n**\r\n" + memo},
      {"a Ctrl-Z at the end", "A\r\n**\r\n\x1a", "A\r\n**\r\n" + memo},
  };
  const std::vector<std::string> lines = {"Milk", "", "  Bread", "**"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before != "(none)") temp_.Write(kData, c.before);
    RecordingHost host(temp_);
    AppendMemo(files_, kData, "New", lines, host);
    EXPECT_EQ(temp_.Read(kData), c.after);
    EXPECT_FALSE(Exists(NewFileNameFor(kData)));
    EXPECT_FALSE(files_.IsOpen());
    // Nothing is written before the caller has been told, and all of it while whole.
    const bool made = c.before == "(none)";
    const std::vector<std::string> steps =
        made ? std::vector<std::string>{"suspend", "resume", "before writing", "begin whole",
                                        "end whole"}
             : std::vector<std::string>{"before writing", "begin whole", "end whole"};
    EXPECT_EQ(host.steps, steps);
    const size_t before_writing = made ? 2 : 0;
    EXPECT_EQ(host.file_at_step[before_writing], c.before);
    EXPECT_EQ(host.file_at_step.back(), c.after);
    std::remove((temp_.path() + "/" + kData).c_str());
  }
}

TEST_F(MemoTransactions, ALeftoverNewFileGivesWayToTheNextAppend) {
  temp_.Write(NewFileNameFor(kData), "Half\r\nmem");
  ChangeHost host;
  const std::vector<std::string> lines = {"**"};
  AppendMemo(files_, kData, "T", lines, host);
  EXPECT_EQ(temp_.Read(kData), "T\r\n**\r\n");
  EXPECT_FALSE(Exists(NewFileNameFor(kData)));
}

// For a death-test child only: writes past `bytes` fail with EFBIG, as on a full disk.
void LimitFileSize(size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(MemoTransactions, ADiskFullPartWayLeavesTheDataFileAsItWas) {
  std::string before;
  for (int i = 0; i < 50; ++i) before += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  before += "\x1a";  // written over by the append, and given back
  std::vector<std::string> lines(300, std::string(60, 'x'));
  lines.push_back("**");
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "a new data file" : "an append");
    if (missing) {
      std::remove((temp_.path() + "/" + kData).c_str());
    } else {
      temp_.Write(kData, before);
    }
    const auto append_with_little_room = [&] {
      LimitFileSize(before.size() + 4096);
      ChangeHost host;
      try {
        AppendMemo(files_, kData, "Big", lines, host);
      } catch (const Failure& failure) {
        std::exit(failure.Code() == static_cast<int>(FailureCode::kDiskFull) ? 0 : 2);
      }
      std::exit(1);
    };
    EXPECT_EXIT(append_with_little_room(), ::testing::ExitedWithCode(0), "");
    if (missing) {
      EXPECT_FALSE(Exists(kData));
    } else {
      EXPECT_EQ(temp_.Read(kData), before);
    }
    EXPECT_FALSE(Exists(NewFileNameFor(kData)));
  }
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
    EXPECT_EQ(host.steps, (std::vector<std::string>{"begin whole", "end whole"}));
    EXPECT_EQ(host.file_at_step.front(), c.before) << "nothing changed before it is whole";
  }
}

TEST_F(MemoTransactions, ReadTitlesCountsEveryMemo) {
  struct Case {
    std::string bytes;
    std::vector<std::string> titles;
  };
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
    EXPECT_EQ(count, c.titles.size());
    EXPECT_EQ(titles, c.titles);
    EXPECT_FALSE(files_.IsOpen());
  }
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
      EXPECT_FALSE(files_.IsOpen());
      continue;
    }
    EXPECT_EQ(start.title_position, c.title_position);
    EXPECT_EQ(start.title, c.title);
    EXPECT_EQ(file->ReadLine(), c.next);
    files_.CloseAllFiles();
  }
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
