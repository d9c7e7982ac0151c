// The memo list's titles: each read back as added, however many there are and however long,
// across the blocks they are kept in.
#include "view/title_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zimvel {
namespace {

TEST(TitleTable, TitlesReadBackAsAdded) {
  std::vector<std::string> titles = {"", "First", ""};
  for (int n = 0; n < 300'000; ++n) titles.push_back("Memo " + std::to_string(n));
  titles.push_back(std::string(3 << 20, 'L'));  // longer than any block
  titles.push_back("after the long one");
  titles.push_back("");

  TitleTable table;
  for (const std::string& title : titles) table.Add(title);
  ASSERT_EQ(table.Count(), static_cast<int>(titles.size()));
  for (int n = 1; n <= table.Count(); ++n) {
    ASSERT_EQ(table[n], titles[static_cast<size_t>(n) - 1]) << "title " << n;
  }
}

TEST(TitleTable, ClearStartsAfresh) {
  TitleTable table;
  table.Add("old");
  table.Add("older");
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  table.Add("new");
  ASSERT_EQ(table.Count(), 1);
  EXPECT_EQ(table[1], "new");
}

}  // namespace
}  // namespace zimvel
