// Merging memo files memo by memo, the result written over OURS through the rewrite.
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/memo_rewrite.h"
#include "store/memo_sides.h"
#include "store/memos.h"
#include "store/merge_plan.h"

namespace zimvel {
namespace {

std::vector<uint32_t> Numbers(const MemoSideFile& side) {
  std::vector<uint32_t> numbers;
  numbers.reserve(side.memos.size());
  for (const MemoSpan& memo : side.memos) numbers.push_back(memo.number);
  return numbers;
}

bool SameTail(const MemoSideFile& x, const MemoSideFile& y) {
  return x.tail_length == y.tail_length && x.tail_digest == y.tail_digest;
}

// The result's bytes into the scratch file: runs of bytes that lie one after another in one
// side's file go over as one copy.
class ResultWriter {
 public:
  explicit ResultWriter(TextFile& to) : to_(to) {}

  void Run(int fd, uint64_t start, uint64_t length) {
    if (fd != run_fd_ || start != run_end_) {
      HandOn();
      run_fd_ = fd;
      run_start_ = start;
    }
    run_end_ = start + length;
  }
  void Bytes(std::string_view bytes) {
    if (bytes.empty()) return;
    HandOn();
    to_.WriteBytes(bytes);
  }
  void HandOn() {
    if (run_fd_ >= 0 && run_end_ > run_start_) {
      to_.CopyBytes(run_fd_, run_start_, run_end_ - run_start_);
    }
    run_fd_ = -1;
  }

 private:
  TextFile& to_;
  int run_fd_ = -1;
  uint64_t run_start_ = 0;
  uint64_t run_end_ = 0;
};

// Where a rewrite of `name` builds its result: a hidden file beside it named after it.
std::string MergeScratchLeaf(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // Appended, not added: g++ 12 at -O3 takes "." + std::string for an overlapping copy.
  std::string leaf_name(".");
  leaf_name.append(leaf).append(".merge");
  return leaf_name;
}

}  // namespace

MergeOutcome MergeMemoFiles(FileTable& files, const std::string* base_name,
                            const std::string& ours_name, const std::string& theirs_name,
                            ChangeHost& host, std::string& failing) {
  MemoNumbering numbering;
  MemoSideFile base;
  std::unique_ptr<TextFile> base_file;
  if (base_name != nullptr) {
    failing = *base_name;
    base_file = files.OpenAsideForReading(*base_name);
    base = ReadMemoSide(base_file->Descriptor(), *base_name, numbering);
  }
  failing = theirs_name;
  const std::unique_ptr<TextFile> theirs_file = files.OpenAsideForReading(theirs_name);
  const MemoSideFile theirs = ReadMemoSide(theirs_file->Descriptor(), theirs_name, numbering);
  failing = ours_name;
  MergeOutcome outcome;
  outcome.merged = RewriteThrough(
      files, ours_name, MergeScratchLeaf(ours_name), host, [&](TextFile& from, TextFile& to) {
        const MemoSideFile ours = ReadMemoSide(from.Descriptor(), ours_name, numbering);
        const MergePlan plan = base_name != nullptr
                                   ? PlanThreeWay(Numbers(base), Numbers(ours), Numbers(theirs))
                                   : PlanUnion(Numbers(ours), Numbers(theirs));
        const auto side_of = [&](const PlannedMemo& planned) -> const MemoSideFile& {
          return planned.side == MergeSide::kOurs ? ours : theirs;
        };
        ResultWriter writer(to);
        for (size_t n = 0; n < plan.memos.size(); ++n) {
          const MemoSideFile& side = side_of(plan.memos[n]);
          const MemoSpan& memo = side.memos[plan.memos[n].index];
          if (n > 0) {
            const PlannedMemo& before = plan.memos[n - 1];
            writer.Bytes(FinishBefore(side_of(before).memos[before.index], memo.starts_with_lf));
          }
          writer.Run(side.fd, memo.start, memo.length);
        }
        // What follows the first Ctrl-Z is no memo: a side's change to it is taken, and
        // where both changed it, OURS' is kept.
        const MemoSideFile* tail = &ours;
        if (base_name != nullptr) {
          if (SameTail(ours, base)) tail = &theirs;
          outcome.tails_differ =
              !SameTail(ours, base) && !SameTail(theirs, base) && !SameTail(ours, theirs);
        } else if (ours.tail_length == 0) {
          tail = &theirs;
        }
        writer.Run(tail->fd, tail->tail_start, tail->tail_length);
        writer.HandOn();
        for (const MergeNote& note : plan.notes) {
          const PlannedMemo& planned = plan.memos[note.first];
          const MemoSideFile& side = side_of(planned);
          outcome.stretches.push_back(
              {note.kind, note.first + 1, note.last + 1,
               TitleAt(side.fd, planned.side == MergeSide::kOurs ? ours_name : theirs_name,
                       side.memos[planned.index].start)});
        }
        outcome.memos = plan.memos.size();
        return true;
      });
  return outcome;
}

}  // namespace zimvel
