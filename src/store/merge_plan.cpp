#include "store/merge_plan.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "base/sequence_align.h"

namespace zimvel {
namespace {

constexpr int64_t kUnmatched = -1;

// A stretch of base that one side changed: base [b0, b1) became side [s0, s1); one of the two
// may be empty (an addition, a removal).
struct Chunk {
  uint64_t b0 = 0;
  uint64_t b1 = 0;
  uint64_t s0 = 0;
  uint64_t s1 = 0;
  MergeSide side = MergeSide::kOurs;
};

// How base and one side align: each base memo's match there, each side memo's match in base,
// and the side's changed stretches in order.
struct SideAlignment {
  std::vector<int64_t> of_base;  // base place -> side place, or kUnmatched
  std::vector<int64_t> to_base;  // side place -> base place, or kUnmatched
  std::vector<Chunk> chunks;
  uint64_t size = 0;

  // The side's memos for base [lo, hi), a stretch that no change of the side's crosses: a
  // change of its own inside it included, an addition right before or after a stretch that is
  // not empty left out (it stands in a stretch of its own).
  struct Range {
    uint64_t from = 0;
    uint64_t to = 0;
  };
  Range For(uint64_t lo, uint64_t hi) const {
    if (lo == hi) {
      const Chunk* at = ChunkFrom(lo);
      if (at != nullptr) return {at->s0, at->b0 == at->b1 ? at->s1 : at->s0};
      const uint64_t here = lo == of_base.size() ? size : static_cast<uint64_t>(of_base[lo]);
      return {here, here};
    }
    // The first and last base memos are matched here, or stand first and last in a change.
    const uint64_t from =
        of_base[lo] != kUnmatched ? static_cast<uint64_t>(of_base[lo]) : ChunkFrom(lo)->s0;
    const uint64_t to = of_base[hi - 1] != kUnmatched ? static_cast<uint64_t>(of_base[hi - 1]) + 1
                                                      : ChunkTo(hi)->s1;
    return {from, to};
  }

 private:
  const Chunk* ChunkFrom(uint64_t b0) const {
    const auto at = std::lower_bound(chunks.begin(), chunks.end(), b0,
                                     [](const Chunk& c, uint64_t b) { return c.b0 < b; });
    return at != chunks.end() && at->b0 == b0 ? &*at : nullptr;
  }
  const Chunk* ChunkTo(uint64_t b1) const {
    const auto at = std::lower_bound(chunks.begin(), chunks.end(), b1,
                                     [](const Chunk& c, uint64_t b) { return c.b1 < b; });
    return at != chunks.end() && at->b1 == b1 ? &*at : nullptr;
  }
};

SideAlignment Align(std::span<const uint32_t> base, std::span<const uint32_t> side,
                    MergeSide name) {
  SideAlignment aligned;
  aligned.size = side.size();
  aligned.of_base.assign(base.size(), kUnmatched);
  aligned.to_base.assign(side.size(), kUnmatched);
  std::vector<AlignedPair> pairs = AlignSequences(base, side);
  int64_t last_b = -1;
  int64_t last_s = -1;
  pairs.push_back({static_cast<uint32_t>(base.size()), static_cast<uint32_t>(side.size())});
  for (size_t n = 0; n < pairs.size(); ++n) {
    const auto b = static_cast<int64_t>(pairs[n].a);
    const auto s = static_cast<int64_t>(pairs[n].b);
    if (b > last_b + 1 || s > last_s + 1) {
      aligned.chunks.push_back({static_cast<uint64_t>(last_b + 1), static_cast<uint64_t>(b),
                                static_cast<uint64_t>(last_s + 1), static_cast<uint64_t>(s), name});
    }
    if (n + 1 < pairs.size()) {
      aligned.of_base[static_cast<size_t>(b)] = s;
      aligned.to_base[static_cast<size_t>(s)] = b;
    }
    last_b = b;
    last_s = s;
  }
  return aligned;
}

// Whether chunk `c` overlaps the stretch of base [lo, hi): they share a memo, an addition lies
// inside the other's stretch, or both add at one place.
bool Overlaps(const Chunk& c, uint64_t lo, uint64_t hi) {
  if (c.b0 < hi && lo < c.b1) return true;
  return c.b0 == c.b1 && lo == hi && c.b0 == lo;
}

class ThreeWay {
 public:
  ThreeWay(std::span<const uint32_t> base, std::span<const uint32_t> ours,
           std::span<const uint32_t> theirs)
      : ours_ids_(ours),
        theirs_ids_(theirs),
        ours_(Align(base, ours, MergeSide::kOurs)),
        theirs_(Align(base, theirs, MergeSide::kTheirs)) {}

  MergePlan Plan() {
    std::vector<Chunk> chunks = ours_.chunks;
    chunks.insert(chunks.end(), theirs_.chunks.begin(), theirs_.chunks.end());
    // By where they start in base, an addition before a change that starts at the same place.
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& x, const Chunk& y) {
      if (x.b0 != y.b0) return x.b0 < y.b0;
      return (x.b0 == x.b1) > (y.b0 == y.b1);
    });
    uint64_t done = 0;  // base memos up to here are in the result
    for (size_t n = 0; n < chunks.size();) {
      uint64_t lo = chunks[n].b0;
      uint64_t hi = chunks[n].b1;
      bool by_ours = chunks[n].side == MergeSide::kOurs;
      bool by_theirs = !by_ours;
      for (++n; n < chunks.size() && Overlaps(chunks[n], lo, hi); ++n) {
        hi = std::max(hi, chunks[n].b1);
        (chunks[n].side == MergeSide::kOurs ? by_ours : by_theirs) = true;
      }
      Unchanged(done, lo);
      if (!by_theirs) {
        Take(MergeSide::kOurs, ours_.For(lo, hi));
      } else if (!by_ours) {
        Take(MergeSide::kTheirs, theirs_.For(lo, hi));
      } else {
        BothChanged(lo, hi);
      }
      done = hi;
    }
    Unchanged(done, ours_.of_base.size());
    return std::move(plan_);
  }

 private:
  // Base memos [from, to), which neither side changed: OURS' copies.
  void Unchanged(uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
      plan_.memos.push_back({MergeSide::kOurs, static_cast<uint32_t>(ours_.of_base[i])});
    }
  }

  void Take(MergeSide side, SideAlignment::Range range) {
    for (uint64_t j = range.from; j < range.to; ++j) {
      plan_.memos.push_back({side, static_cast<uint32_t>(j)});
    }
  }

  // Base [lo, hi), which both sides changed.
  void BothChanged(uint64_t lo, uint64_t hi) {
    const uint64_t first = plan_.memos.size();
    Side ours{MergeSide::kOurs, ours_ids_, ours_, theirs_};
    Side theirs{MergeSide::kTheirs, theirs_ids_, theirs_, ours_};
    // THEIRS' memos here, by number: what OURS added that THEIRS holds too is no second version.
    Counts in_theirs;
    const SideAlignment::Range theirs_range = theirs_.For(lo, hi);
    for (uint64_t j = theirs_range.from; j < theirs_range.to; ++j) ++in_theirs[theirs_ids_[j]];
    Counts held;  // OURS' memos kept here, by number
    const uint64_t first_new_ours = Keep(ours, lo, hi, held, &in_theirs);
    const uint64_t first_new_theirs = Keep(theirs, lo, hi, held, nullptr);
    const uint64_t last = plan_.memos.size();
    if (last == first) return;
    const bool ours_new = first_new_ours != UINT64_MAX;
    const bool theirs_new = first_new_theirs != UINT64_MAX;
    if (ours_new && theirs_new) {
      plan_.notes.push_back({MergeNote::Kind::kKeptBoth, first_new_ours, last - 1});
    } else if ((ours_new && theirs.only_removed) || (theirs_new && ours.only_removed)) {
      plan_.notes.push_back(
          {MergeNote::Kind::kKeptEdited, ours_new ? first_new_ours : first_new_theirs, last - 1});
    }
  }

  struct Side {
    MergeSide name;
    std::span<const uint32_t> ids;
    const SideAlignment& self;
    const SideAlignment& other;
    bool only_removed = false;  // its memos here are base memos, and it removed some
  };

  using Counts = std::unordered_map<uint32_t, uint32_t>;

  // Takes one `id` out of `counts`; false when none is left there.
  static bool TakeOne(Counts& counts, uint32_t id) {
    const auto found = counts.find(id);
    if (found == counts.end() || found->second == 0) return false;
    --found->second;
    return true;
  }

  // The side's memos for base [lo, hi) that the result keeps, appended; returns the result
  // place of the first that is no base memo and, with `others` (OURS' turn), none of the
  // other side's there either (UINT64_MAX when none). A base memo the other side removed is
  // left out. OURS' turn counts what it keeps into `held`; THEIRS' turn leaves out a memo
  // `held` holds, one for one.
  uint64_t Keep(Side& side, uint64_t lo, uint64_t hi, Counts& held, Counts* others) {
    const bool dedupe = others == nullptr;
    uint64_t first_new = UINT64_MAX;
    bool any_new = false;
    const SideAlignment::Range range = side.self.For(lo, hi);
    for (uint64_t j = range.from; j < range.to; ++j) {
      const int64_t in_base = side.self.to_base[j];
      any_new = any_new || in_base == kUnmatched;
      if (in_base != kUnmatched && side.other.of_base[static_cast<size_t>(in_base)] == kUnmatched) {
        continue;  // unchanged here, removed there
      }
      const uint32_t id = side.ids[j];
      if (dedupe && TakeOne(held, id)) continue;
      if (!dedupe) ++held[id];
      const bool second_version = dedupe || !TakeOne(*others, id);
      if (in_base == kUnmatched && second_version && first_new == UINT64_MAX) {
        first_new = plan_.memos.size();
      }
      plan_.memos.push_back({side.name, static_cast<uint32_t>(j)});
    }
    bool removed = false;
    for (uint64_t i = lo; i < hi && !removed; ++i) removed = side.self.of_base[i] == kUnmatched;
    side.only_removed = !any_new && removed;
    return first_new;
  }

  std::span<const uint32_t> ours_ids_;
  std::span<const uint32_t> theirs_ids_;
  SideAlignment ours_;
  SideAlignment theirs_;
  MergePlan plan_;
};

}  // namespace

MergePlan PlanThreeWay(std::span<const uint32_t> base, std::span<const uint32_t> ours,
                       std::span<const uint32_t> theirs) {
  return ThreeWay(base, ours, theirs).Plan();
}

MergePlan PlanUnion(std::span<const uint32_t> ours, std::span<const uint32_t> theirs) {
  std::vector<AlignedPair> pairs = AlignSequences(ours, theirs);
  // OURS' memos that no memo of THEIRS matched, by number: a memo of THEIRS that matched none
  // either is lacking only when none of them is left to stand for it.
  std::unordered_map<uint32_t, uint32_t> unmatched;
  {
    size_t p = 0;
    for (uint32_t i = 0; i < ours.size(); ++i) {
      if (p < pairs.size() && pairs[p].a == i) {
        ++p;
      } else {
        ++unmatched[ours[i]];
      }
    }
  }
  MergePlan plan;
  plan.memos.reserve(ours.size());
  pairs.push_back({static_cast<uint32_t>(ours.size()), static_cast<uint32_t>(theirs.size())});
  uint32_t next_ours = 0;
  uint32_t next_theirs = 0;
  for (size_t p = 0; p < pairs.size(); ++p) {
    for (; next_ours < pairs[p].a; ++next_ours) plan.memos.push_back({MergeSide::kOurs, next_ours});
    for (; next_theirs < pairs[p].b; ++next_theirs) {
      const auto found = unmatched.find(theirs[next_theirs]);
      if (found != unmatched.end() && found->second > 0) {
        --found->second;
      } else {
        plan.memos.push_back({MergeSide::kTheirs, next_theirs});
      }
    }
    if (p + 1 < pairs.size()) {
      plan.memos.push_back({MergeSide::kOurs, next_ours++});
      ++next_theirs;
    }
  }
  return plan;
}

}  // namespace zimvel
