// A failure's locator names the place that raised it: the file as a hash, the line as it is.
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zimvel {
namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

Failure RaisedHere(SourcePlace where = SourcePlace::Here()) {
  return Failure(static_cast<int>(FailureCode::kDiskFull), where);
}

TEST(Failure, TheAddressNamesTheFileAndTheLineThatRaisedIt) {
  const unsigned line = __LINE__ + 1;
  const Failure failure(FailureCode::kDiskFull);
  const std::string address = failure.Address();
  ASSERT_EQ(address.size(), 9u);
  EXPECT_EQ(address[4], ':');
  EXPECT_EQ(address.substr(5), Hex4(line));
  // A helper's default argument is its caller's place, in the same file.
  const Failure passed_on = RaisedHere();
  const unsigned passed_on_line = __LINE__ - 1;
  EXPECT_EQ(passed_on.Address(), address.substr(0, 5) + Hex4(passed_on_line));
  const Failure elsewhere(FailureCode::kDiskFull, SourcePlace{"another/file.cpp", line});
  EXPECT_NE(elsewhere.Address().substr(0, 4), address.substr(0, 4));
  EXPECT_EQ(elsewhere.Address().substr(5), Hex4(line));
}

}  // namespace
}  // namespace zimvel
