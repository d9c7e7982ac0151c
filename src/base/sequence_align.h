// Aligning two sequences of numbers (a diff): the pairs of equal elements, in order, of a
// longest common subsequence, found by Myers' O(ND) difference algorithm in linear space.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zimvel {

struct AlignedPair {
  uint32_t a = 0;  // index in the first sequence
  uint32_t b = 0;  // index in the second
};

// The matched pairs of `a` and `b`, both indices rising. Elements are compared by value only
// (the callers number equal things equally). Longest whenever the sequences differ in at most
// a few thousand places; beyond a budget of work per split (about 2^28 steps, so that no input
// takes more than seconds), a stretch is taken as not matching at all, which is still an
// alignment: every pair matches equal elements.
//
// Memory: the pairs, two arrays of 8-byte positions as long as the two sequences together (the
// forward and reverse frontiers), and the two sequences again without the elements that occur
// in the other not at all (dropped first: they never match, and dropping them keeps a file
// whose memos all differ from taking quadratic time); a count per distinct value (values must
// be small: the callers number distinct things from 0).
std::vector<AlignedPair> AlignSequences(std::span<const uint32_t> a, std::span<const uint32_t> b);

}  // namespace zimvel
