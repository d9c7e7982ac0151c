// The two tests for the line that closes a memo: exact, and with leading spaces allowed.
#include "store/end_mark.h"

#include <gtest/gtest.h>

namespace zimvel {
namespace {

TEST(EndMark, ExactAndTrimmed) {
  struct Case {
    const char* line;
    bool exact;
    bool trimmed;
  };
  const Case cases[] = {
      {"**", true, true},     {"  **", false, true},  {" ** ", false, false},
      {"**\t", false, false}, {"\t**", false, false}, {"", false, false},
      {"*", false, false},    {"***", false, false},  {"   ", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEndMark(c.line), c.exact) << '"' << c.line << '"';
    EXPECT_EQ(IsTrimmedEndMark(c.line), c.trimmed) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace zimvel
