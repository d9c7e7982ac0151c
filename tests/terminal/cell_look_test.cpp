// How an attribute byte shows at each colour depth, and the notice of a terminal too small.
#include "terminal/cell_look.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zimvel {
namespace {

TEST(CellLook, EachAttributeAtEachDepth) {
  struct Case {
    uint8_t attr;
    ColourDepth depth;
    CellLook look;
  };
  const Case cases[] = {
      // 16 colours: a pair of its own for each foreground and background, blink as blink.
      {0x07, ColourDepth::kSixteen, {8, false, false, false}},
      {0x0A, ColourDepth::kSixteen, {11, false, false, false}},
      {0x8C, ColourDepth::kSixteen, {13, false, true, false}},  // blinking light red (28)
      {0x1F, ColourDepth::kSixteen, {1 + 16 + 15, false, false, false}},
      // 8 colours: a bright colour is its dark one in bold; white on black is pair 0.
      {0x07, ColourDepth::kEight, {0, false, false, false}},
      {0x0F, ColourDepth::kEight, {0, true, false, false}},
      {0x02, ColourDepth::kEight, {5, false, false, false}},
      {0x0A, ColourDepth::kEight, {5, true, false, false}},
      {0x99, ColourDepth::kEight, {8 + 6, true, true, false}},  // blinking light blue on blue
      // No colours: a background shows reversed, a bright foreground bold.
      {0x07, ColourDepth::kNone, {0, false, false, false}},
      {0x0A, ColourDepth::kNone, {0, true, false, false}},
      {0x70, ColourDepth::kNone, {0, false, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookOf(c.attr, c.depth), c.look)
        << "attribute " << int{c.attr} << " at depth " << static_cast<int>(c.depth);
  }
}

// Every pair the terminal sets up is told apart: at 16 colours all 128 pairs differ; at 8, the
// 64 pairs of the dark colours differ, and pair 0 is white on black.
TEST(CellLook, PairsAreDistinct) {
  std::set<short> sixteen, eight;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) sixteen.insert(PairFor(ColourDepth::kSixteen, fg, bg));
    for (int fg = 0; fg < 8; ++fg) eight.insert(PairFor(ColourDepth::kEight, fg, bg));
  }
  EXPECT_EQ(sixteen.size(), 128u);
  EXPECT_EQ(*sixteen.begin(), 1);
  EXPECT_EQ(eight.size(), 64u);
  EXPECT_EQ(PairFor(ColourDepth::kEight, 7, 0), 0);
}

TEST(TooSmallNotice, WrapsAtWordsAndStopsAtTheLastRow) {
  struct Case {
    int width, height;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {200,
       5,
       {"Zimvel needs a terminal of at least 80x25; this one is 200x5. Please enlarge it.",
        "F7 or Ctrl+C quits."}},
      {40,
       10,
       {"Zimvel needs a terminal of at least", "80x25; this one is 40x10. Please enlarge", "it.",
        "F7 or Ctrl+C quits."}},
      {40, 2, {"Zimvel needs a terminal of at least", "80x25; this one is 40x2. Please enlarge"}},
      // The way out starts a row of its own, and is cut at the last row too.
      {15,
       6,
       {"Zimvel needs a", "terminal of at", "least 80x25;", "this one is", "15x6. Please",
        "enlarge it."}},
      {15,
       8,
       {"Zimvel needs a", "terminal of at", "least 80x25;", "this one is", "15x8. Please",
        "enlarge it.", "F7 or Ctrl+C", "quits."}},
      // A word longer than the row is cut where the row ends.
      {4, 3, {"Zimv", "el", "need"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TooSmallNotice(c.width, c.height), c.rows) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace zimvel
