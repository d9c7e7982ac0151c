// The changes when memory runs out part-way: every allocation a change makes is refused in
// turn, and each time the data file is left byte for byte as it was, with nothing of the
// change's own left beside it, however far the change had come.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "store/writer_lock.h"
#include "support/allocation_switch.h"
#include "support/files_in_temp_dir.h"
#include "support/in_child.h"

namespace zimvel {
namespace {

using testing::AllocationsRefused;
using testing::AllowEveryAllocation;
using testing::RefuseAllocationAfter;

const std::string kData(kDataFileName);

// A memo large enough that the text waiting for the append's one write grows many times.
MemoText BigMemo() {
  return {"Big", std::vector<std::string>(300, std::string(1000, 'x'))};
}

class OutOfMemory : public testing::FilesInTempDir {
 protected:
  bool Exists(const std::string& name) const {
    return access((temp_.path() + "/" + name).c_str(), F_OK) == 0;
  }
  // The data file's bytes, or "(none)".
  std::string Held() const { return Exists(kData) ? temp_.Read(kData) : "(none)"; }
  void Put(const std::optional<std::string>& bytes) {
    if (bytes) {
      temp_.Write(kData, *bytes);
    } else if (Exists(kData)) {
      unlink((temp_.path() + "/" + kData).c_str());
    }
  }
  // The files a change makes beside the data file, any of which is left.
  std::string LeftBeside() const {
    std::string left;
    for (const std::string& name :
         {RollbackRecordName(kData), NewFileNameFor(kData), std::string(kScratchFileName)}) {
      if (Exists(name)) left += name + " ";
    }
    return left;
  }
};

// A change of the data file, given a mark of memo 1 as the file now holds it (none when it
// holds no memo).
using Change = std::function<void(FileTable&, const MemoMark*)>;

struct ChangeCase {
  const char* what;
  Change change;
  bool needs_memo;  // acts on memo 1
};

// Runs `change` with the allocation after the first `allowed` refused, then closes the files
// as the program closes them after a failure. True when the change went through; `escaped`
// names anything else that went wrong.
bool RunRefusing(FileTable& files, const Change& change, const MemoMark* mark, uint64_t allowed,
                 std::string& escaped) {
  const uint64_t refused_before = AllocationsRefused();
  bool done = false;
  RefuseAllocationAfter(allowed);
  try {
    change(files, mark);
    done = true;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& other) {
    escaped = other.what();
  }
  AllowEveryAllocation();
  try {
    files.CloseAllFilesUnchecked();
  } catch (const std::exception& failure) {
    escaped = std::string("at the close: ") + failure.what();
  }
  if (!done && AllocationsRefused() == refused_before) escaped = "failed with nothing refused";
  return done;
}

TEST_F(OutOfMemory, AChangeRefusedAnyOneAllocationLeavesTheDataFileAsItWas) {
  const MemoText memo = BigMemo();
  const std::vector<MemoText> memos = {memo};
  GatheredMemos gathered;
  gathered.Add(memo);
  ChangeHost host;
  const ChangeCase changes[] = {
      {"AppendMemo",
       [&](FileTable& files, const MemoMark*) {
         std::vector<std::string> lines = memo.lines;
         lines.emplace_back("**");
         AppendMemo(files, kData, memo.title, lines, host);
       },
       false},
      {"AppendMemos",
       [&](FileTable& files, const MemoMark*) { AppendMemos(files, kData, memos, host); }, false},
      {"AppendGatheredMemos",
       [&](FileTable& files, const MemoMark*) {
         AppendGatheredMemos(files, kData, gathered, host);
       },
       false},
      {"ReplaceMemo",
       [&](FileTable& files, const MemoMark* shown) {
         ReplaceMemo(files, kData, 1, *shown, memo, host);
       },
       true},
      {"RewriteWithout",
       [&](FileTable& files, const MemoMark* shown) {
         RewriteWithout(files, kData, MemoCounts::Just(1), "A", host, shown);
       },
       true},
  };
  const std::optional<std::string> befores[] = {
      std::nullopt,                            // made whole under a name of its own
      "A\r\nline\r\n**\r\n",                   // appended to as it is
      "A\r\nline\r\n**\r\nOpen\r\nnot ended",  // its last memo completed first
      "A\r\nline\r\n**\r\n\x1a"
      "tail after Ctrl-Z",  // written over the Ctrl-Z and its tail
  };
  for (const ChangeCase& c : changes) {
    for (const std::optional<std::string>& before : befores) {
      if (c.needs_memo && !before) continue;
      SCOPED_TRACE(std::string(c.what) + " over " + (before ? "'" + *before + "'" : "no file"));
      // What the change makes when memory holds out.
      Put(before);
      const std::optional<MemoMark> first =
          before ? std::optional<MemoMark>(MarkOf(1)) : std::nullopt;
      c.change(files_, first ? &*first : nullptr);
      const std::string after = Held();
      ASSERT_NE(after, before.value_or("(none)"));
      bool done = false;
      uint64_t allowed = 0;
      for (; !done && allowed < 100000; ++allowed) {
        Put(before);
        const std::optional<MemoMark> mark =
            before ? std::optional<MemoMark>(MarkOf(1)) : std::nullopt;
        std::string escaped;
        done = RunRefusing(files_, c.change, mark ? &*mark : nullptr, allowed, escaped);
        EXPECT_EQ(escaped, "") << "allocation " << allowed;
        if (done && Exists(RollbackRecordName(kData))) {
          // Memory refused for the record's removal after the whole text was in and durable:
          // the record names it whole, so the next writer keeps it and drops the record.
          const WriterLock next(directory_, kData);
        }
        const std::string held = Held();
        EXPECT_EQ(held, done ? after : before.value_or("(none)"))
            << "allocation " << allowed << " refused";
        EXPECT_EQ(LeftBeside(), "") << "allocation " << allowed << " refused";
        if (HasFailure()) return;  // one refusal shown is enough
      }
      EXPECT_TRUE(done) << "the change never went through";
      EXPECT_GT(allowed, 5u) << "too few allocations to have refused one part-way";
    }
  }
}

// The clearing up after a failed change asks for no memory: with none to be had, the file it
// drops (a name too long to be held in place) is gone, and the program goes on.
TEST_F(OutOfMemory, DroppingAFileAsksForNoMemory) {
  const std::string name = std::string(40, 'n') + ".new";
  temp_.Write(name, "left over");
  const int code = testing::InChild([&] {
    testing::RefuseAllocationsFrom(1);
    files_.DropFile(name);
    AllowEveryAllocation();
    return 0;
  });
  EXPECT_EQ(code, 0) << "ended by signal " << code - 128;
  EXPECT_FALSE(Exists(name));
}

}  // namespace
}  // namespace zimvel
