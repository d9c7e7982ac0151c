// The merge's plan against a small model of what a merge must do, on many thousands of random
// cases: sides made from a base by removals, edits (a memo replaced by a new one), additions,
// the same memo added on both sides, repeated memos; and a few cases where the answer is
// written out.
#include "store/merge_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zimvel {
namespace {

using Memos = std::vector<uint32_t>;

Memos ResultOf(const MergePlan& plan, const Memos& ours, const Memos& theirs) {
  Memos result;
  for (const PlannedMemo& memo : plan.memos) {
    result.push_back(memo.side == MergeSide::kOurs ? ours.at(memo.index) : theirs.at(memo.index));
  }
  return result;
}

Memos ThreeWay(const Memos& base, const Memos& ours, const Memos& theirs) {
  return ResultOf(PlanThreeWay(base, ours, theirs), ours, theirs);
}

std::map<uint32_t, size_t> CountsOf(const Memos& memos) {
  std::map<uint32_t, size_t> counts;
  for (const uint32_t m : memos) ++counts[m];
  return counts;
}

std::string Show(const Memos& memos) {
  std::ostringstream out;
  for (const uint32_t m : memos) out << m << ' ';
  return out.str();
}

// Random sides of a random base. Memos 0..999 are base memos and repeats; 1000 and up are new.
class Cases {
 public:
  explicit Cases(uint32_t seed) : random_(seed) {}

  Memos Base(bool repeats) {
    Memos base;
    const int size = Below(12);
    for (int i = 0; i < size; ++i) {
      base.push_back(repeats ? static_cast<uint32_t>(Below(4)) : static_cast<uint32_t>(i));
    }
    return base;
  }

  // `base` with memos removed, edited and added; `shared` holds new memos that the other side
  // may add too, at the same place.
  Memos SideOf(const Memos& base, std::map<size_t, uint32_t>& shared, bool repeats) {
    Memos side;
    for (size_t i = 0; i <= base.size(); ++i) {
      if (Below(7) == 0) side.push_back(New());
      if (Below(9) == 0) {
        if (!shared.contains(i)) shared[i] = New();
        side.push_back(shared[i]);
      }
      if (repeats && Below(8) == 0) side.push_back(static_cast<uint32_t>(Below(4)));
      if (i == base.size()) break;
      const int what = Below(10);
      if (what < 6) {
        side.push_back(base[i]);
      } else if (what < 8) {
        side.push_back(New());  // edited
      }                         // else removed
    }
    return side;
  }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // A base and two sides of it.
  struct Three {
    Memos base, ours, theirs;
  };
  Three Next(bool repeats) {
    Three three{Base(repeats), {}, {}};
    std::map<size_t, uint32_t> shared;
    three.ours = SideOf(three.base, shared, repeats);
    three.theirs = SideOf(three.base, shared, repeats);
    return three;
  }

 private:
  uint32_t New() { return next_new_++; }
  std::mt19937 random_;
  uint32_t next_new_ = 1000;
};

TEST(MergePlanTest, ThreeWayHoldsToTheModelOnRandomCases) {
  Cases cases(20240601);
  for (int n = 0; n < 30000; ++n) {
    const bool repeats = n % 3 == 0;
    const auto [base, ours, theirs] = cases.Next(repeats);
    const std::string where =
        "base " + Show(base) + "| ours " + Show(ours) + "| theirs " + Show(theirs);

    // A side that changed nothing takes the other's changes whole; like changes are one.
    ASSERT_EQ(ThreeWay(base, ours, base), ours) << where;
    ASSERT_EQ(ThreeWay(base, base, theirs), theirs) << where;
    ASSERT_EQ(ThreeWay(base, ours, ours), ours) << where;
    EXPECT_TRUE(PlanThreeWay(base, ours, base).notes.empty()) << where;
    EXPECT_TRUE(PlanThreeWay(base, ours, ours).notes.empty()) << where;

    const MergePlan plan = PlanThreeWay(base, ours, theirs);
    const Memos result = ResultOf(plan, ours, theirs);
    // Each side's memos keep their order.
    uint32_t last_ours = 0;
    uint32_t last_theirs = 0;
    bool any_ours = false;
    bool any_theirs = false;
    for (const PlannedMemo& memo : plan.memos) {
      bool& any = memo.side == MergeSide::kOurs ? any_ours : any_theirs;
      uint32_t& last = memo.side == MergeSide::kOurs ? last_ours : last_theirs;
      ASSERT_TRUE(!any || memo.index > last) << where;
      any = true;
      last = memo.index;
    }
    const auto in_result = CountsOf(result);
    const auto in_base = CountsOf(base);
    const auto in_ours = CountsOf(ours);
    const auto in_theirs = CountsOf(theirs);
    const auto count = [](const std::map<uint32_t, size_t>& counts, uint32_t m) {
      const auto found = counts.find(m);
      return found == counts.end() ? size_t{0} : found->second;
    };
    // Nothing either side added or edited is dropped.
    for (const uint32_t m : ours) {
      if (m >= 1000) {
        ASSERT_GE(count(in_result, m), std::max(count(in_ours, m), count(in_theirs, m))) << where;
      }
    }
    for (const uint32_t m : theirs) {
      if (m >= 1000) {
        ASSERT_GE(count(in_result, m), count(in_theirs, m)) << where;
      }
    }
    // Nothing comes from nowhere. (A memo both sides added next to each other's changes, not
    // at one place, may stand twice.)
    for (const auto& [m, k] : in_result) {
      ASSERT_LE(k, count(in_ours, m) + count(in_theirs, m)) << where;
    }
    if (repeats) continue;
    // Without repeats each base memo is told apart: one removed (or edited) on one side and
    // kept on the other is gone; one kept on both is there once.
    for (const uint32_t m : base) {
      const bool kept_ours = in_ours.contains(m);
      const bool kept_theirs = in_theirs.contains(m);
      if (kept_ours != kept_theirs) {
        ASSERT_EQ(count(in_result, m), 0u) << m << " in " << where;
      }
      if (kept_ours && kept_theirs) {
        ASSERT_EQ(count(in_result, m), 1u) << m << " in " << where;
      }
    }
    // A stretch said to keep both holds a memo each side added.
    for (const MergeNote& note : plan.notes) {
      ASSERT_LE(note.first, note.last) << where;
      ASSERT_LT(note.last, result.size()) << where;
      if (note.kind != MergeNote::Kind::kKeptBoth) continue;
      bool by_ours = false;
      bool by_theirs = false;
      for (uint64_t k = note.first; k <= note.last; ++k) {
        const uint32_t m = result[k];
        if (m < 1000) continue;
        by_ours = by_ours || plan.memos[k].side == MergeSide::kOurs;
        by_theirs = by_theirs || plan.memos[k].side == MergeSide::kTheirs;
      }
      ASSERT_TRUE(by_ours && by_theirs) << where;
    }
  }
}

TEST(MergePlanTest, WrittenOutCases) {
  struct Case {
    const char* what;
    Memos base, ours, theirs, result;
    std::vector<MergeNote::Kind> notes;
  };
  using K = MergeNote::Kind;
  const Case cases[] = {
      {"adds at the end on both", {1, 2}, {1, 2, 10}, {1, 2, 20}, {1, 2, 10, 20}, {K::kKeptBoth}},
      {"adds at one place in the middle",
       {1, 2},
       {1, 10, 2},
       {1, 20, 2},
       {1, 10, 20, 2},
       {K::kKeptBoth}},
      {"adds at two places", {1, 2, 3}, {1, 10, 2, 3}, {1, 2, 20, 3}, {1, 10, 2, 20, 3}, {}},
      {"the same memo added on both", {1}, {1, 10}, {1, 10}, {1, 10}, {}},
      {"one added on both, one more on THEIRS", {1}, {1, 10}, {1, 10, 20}, {1, 10, 20}, {}},
      {"removed on one side", {1, 2, 3}, {1, 3}, {1, 2, 3}, {1, 3}, {}},
      {"removed on both, different ones", {1, 2, 3}, {1, 3}, {1, 2}, {1}, {}},
      {"edited on both differently",
       {1, 2, 3},
       {1, 10, 3},
       {1, 20, 3},
       {1, 10, 20, 3},
       {K::kKeptBoth}},
      {"edited on one, removed on the other",
       {1, 2, 3},
       {1, 3},
       {1, 20, 3},
       {1, 20, 3},
       {K::kKeptEdited}},
      {"edited next to an edit", {1, 2, 3}, {10, 2, 3}, {1, 20, 3}, {10, 20, 3}, {}},
      {"an edit overlapping two: the unchanged copy the other replaced goes",
       {1, 2},
       {1, 10},
       {20, 21},
       {10, 20, 21},
       {K::kKeptBoth}},
      {"empty base", {}, {1, 2}, {2, 3}, {1, 2, 3}, {K::kKeptBoth}},
      {"repeats: one of two removed, one added", {1, 1, 2}, {1, 1, 2, 10}, {1, 2}, {1, 2, 10}, {}},
  };
  for (const Case& c : cases) {
    const MergePlan plan = PlanThreeWay(c.base, c.ours, c.theirs);
    EXPECT_EQ(ResultOf(plan, c.ours, c.theirs), c.result) << c.what;
    std::vector<MergeNote::Kind> kinds;
    for (const MergeNote& note : plan.notes) kinds.push_back(note.kind);
    EXPECT_EQ(kinds, c.notes) << c.what;
  }
}

TEST(MergePlanTest, UnionHoldsToTheModelOnRandomCases) {
  Cases cases(7);
  for (int n = 0; n < 20000; ++n) {
    const auto [base, ours, theirs] = cases.Next(n % 2 == 0);
    const std::string where = "ours " + Show(ours) + "| theirs " + Show(theirs);
    ASSERT_EQ(ResultOf(PlanUnion(ours, ours), ours, ours), ours) << where;
    ASSERT_EQ(ResultOf(PlanUnion(ours, {}), ours, {}), ours) << where;
    ASSERT_EQ(ResultOf(PlanUnion({}, theirs), {}, theirs), theirs) << where;

    const MergePlan plan = PlanUnion(ours, theirs);
    const Memos result = ResultOf(plan, ours, theirs);
    // OURS whole and in order, THEIRS' memos in their order after it...
    Memos from_ours;
    uint32_t next_theirs = 0;
    for (const PlannedMemo& memo : plan.memos) {
      if (memo.side == MergeSide::kOurs) {
        from_ours.push_back(memo.index);
      } else {
        ASSERT_GE(memo.index, next_theirs) << where;
        next_theirs = memo.index + 1;
      }
    }
    Memos all_ours(ours.size());
    for (uint32_t i = 0; i < ours.size(); ++i) all_ours[i] = i;
    ASSERT_EQ(from_ours, all_ours) << where;
    // ...each as many times as the side that holds it most.
    const auto in_result = CountsOf(result);
    const auto in_ours = CountsOf(ours);
    for (const auto& [m, k] : CountsOf(theirs)) {
      const size_t want = std::max(k, in_ours.contains(m) ? in_ours.at(m) : 0);
      ASSERT_EQ(in_result.at(m), want) << m << " in " << where;
    }
  }
}

TEST(MergePlanTest, UnionPlacesTheirsAfterWhatTheyFollow) {
  struct Case {
    const char* what;
    Memos ours, theirs, result;
  };
  const Case cases[] = {
      {"added in the middle", {1, 2}, {1, 10, 2}, {1, 10, 2}},
      {"a removal comes back", {1, 3}, {1, 2, 3}, {1, 2, 3}},
      {"both added at one place: OURS' first", {1, 11, 2}, {1, 10, 2}, {1, 11, 10, 2}},
      {"the same memos in another order", {1, 2}, {2, 1}, {1, 2}},
      {"a repeat THEIRS holds more often", {1}, {1, 1}, {1, 1}},
      {"added before the first", {1}, {10, 1}, {10, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResultOf(PlanUnion(c.ours, c.theirs), c.ours, c.theirs), c.result) << c.what;
  }
}

}  // namespace
}  // namespace zimvel
