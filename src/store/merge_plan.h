// What a merge of memo files writes, decided on the memos' numbers alone: each memo of the
// files is numbered by its bytes (equal memos, equal numbers), and the plan says which memo of
// which side goes where in the result. The three-way plan aligns base with each side and takes
// each side's changes, keeping both where both changed the same stretch; the two-way plan is
// the union of two sides in the first one's order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zimvel {

enum class MergeSide : uint8_t { kOurs, kTheirs };

struct PlannedMemo {
  MergeSide side = MergeSide::kOurs;
  uint32_t index = 0;  // the memo's place among its side's memos, from 0
};

// A stretch of the result the merge had to decide on, result places from 0 (first <= last).
struct MergeNote {
  enum class Kind : uint8_t {
    kKeptBoth,    // both sides changed the stretch differently: OURS' memos, then THEIRS'
    kKeptEdited,  // one side edited or added where the other only removed: the edit is kept
  };
  Kind kind = Kind::kKeptBoth;
  uint64_t first = 0;
  uint64_t last = 0;
};

struct MergePlan {
  std::vector<PlannedMemo> memos;  // the result, in order
  std::vector<MergeNote> notes;    // in result order
};

// The three-way merge of `ours` and `theirs`, both changed from `base`:
// - where only one side changed a stretch of base (memos added, removed or replaced there),
//   that side's memos for it are taken; where neither did, OURS' copy;
// - where both changed the same stretch (their changes overlap, or both added at one place)
//   and not alike, the stretch is OURS' memos, then THEIRS' memos that OURS' do not already
//   hold (counted with repeats), leaving out on either side a memo of base the side left
//   unchanged and the other removed. So an edit against a removal keeps the edit, and nothing
//   either side added or edited is left out.
// Changes that merely touch (one side adds right before or after a stretch the other changed)
// do not overlap: the addition goes at its place.
MergePlan PlanThreeWay(std::span<const uint32_t> base, std::span<const uint32_t> ours,
                       std::span<const uint32_t> theirs);

// Every memo of `ours` in its order; each memo of `theirs` that `ours` lacks (counted with
// repeats) after OURS' memos that follow the last memo it follows in THEIRS that both hold.
MergePlan PlanUnion(std::span<const uint32_t> ours, std::span<const uint32_t> theirs);

}  // namespace zimvel
