// What a number prompt makes of the line typed at it.
#include "shell/number_reader.h"

#include <gtest/gtest.h>

namespace zimvel {
namespace {

using Status = NumberReading::Status;

// A line counts only if the whole of it is one number, with blanks around it allowed; an empty or
// blank line reads as 0. "&H10" is 1 times 16, and "&O17" is 8 plus 7.
TEST(ReadNumber, Lines) {
  struct Case {
    const char* line;
    Status status;
    float value;
  };
  // D marks an exponent just as E does. "1E40" is well formed but beyond the largest float, about
  // 3.4E38, so it is an overflow and not a redo.
  const Case cases[] = {
      {"", Status::kNumber, 0},        {"   ", Status::kNumber, 0},
      {"\t", Status::kNumber, 0},      {" 7 ", Status::kNumber, 7},
      {"2.5", Status::kNumber, 2.5f},  {"&H10", Status::kNumber, 16},
      {"&hff", Status::kNumber, 255},  {"&O17", Status::kNumber, 15},
      {"-3", Status::kNumber, -3},     {"+4", Status::kNumber, 4},
      {"1E3", Status::kNumber, 1000},  {"1D2", Status::kNumber, 100},
      {"2e-1", Status::kNumber, 0.2f}, {".5", Status::kNumber, 0.5f},
      {"12abc", Status::kRedo, 0},     {"1,2", Status::kRedo, 0},
      {"1 2", Status::kRedo, 0},       {"abc", Status::kRedo, 0},
      {"&H", Status::kRedo, 0},        {"&X1", Status::kRedo, 0},
      {"-", Status::kRedo, 0},         {"&O8", Status::kRedo, 0},
      {"1E40", Status::kOverflow, 0},  {"-1E39", Status::kOverflow, 0},
  };
  for (const Case& c : cases) {
    // Refused and overflowing lines must also leave the value at 0.
    const NumberReading reading = ReadNumber(c.line);
    EXPECT_EQ(reading.status, c.status) << '"' << c.line << '"';
    EXPECT_FLOAT_EQ(reading.value, c.value) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace zimvel
