// The titles a listing reads one at a time: the same as one pass collects, from the file as
// it was when counted, whatever the file table closes or another program renames meanwhile.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "store/file_table.h"
#include "store/memos.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

const std::string kData(kDataFileName);

class MemoTitlesTest : public testing::FilesInTempDir {};

TEST_F(MemoTitlesTest, OneAtATimeAsThePassCollectsThem) {
  const std::string files[] = {
      "A\r\nbody\r\n**\r\nB\r\n**\r\n",
      "**\r\n**\r\n**\r\n",           // a title "**", its end line, then a third memo
      "A\r\n**\r\nlast without end",  // the last memo ends with the file
      "A\rb\r**\rB\n\r\n**\r\n\x1A"
      "C\r\n",                      // lone CRs, a kept CR, a Ctrl-Z
      "A\r\n*\0*\r\nB\r\n**\r\n"s,  // a NUL dropped: "**" ends the memo
      "",
  };
  for (const std::string& bytes : files) {
    temp_.Write(kData, bytes);
    std::vector<std::string> collected;
    const uint64_t count =
        ReadTitles(files_, kData, [&](std::string_view title) { collected.emplace_back(title); });
    MemoTitles titles(files_, kData);
    ASSERT_EQ(titles.Count(), count) << ::testing::PrintToString(bytes);
    std::vector<std::string> one_at_a_time;
    for (uint64_t n = 0; n < titles.Count(); ++n) one_at_a_time.emplace_back(titles.Next());
    EXPECT_EQ(one_at_a_time, collected) << ::testing::PrintToString(bytes);
  }
}

TEST_F(MemoTitlesTest, ReadsTheFileCountedWhateverHappensMeanwhile) {
  temp_.Write(kData, "Old 1\r\n**\r\nOld 2\r\n**\r\n");
  MemoTitles titles(files_, kData);
  EXPECT_EQ(titles.Next(), "Old 1");
  files_.CloseAllFiles();  // another pass starts
  temp_.Write("other", "New 1\r\n**\r\nNew 2\r\n**\r\n");
  ASSERT_EQ(::rename((temp_.path() + "/other").c_str(), (temp_.path() + "/" + kData).c_str()), 0);
  EXPECT_EQ(titles.Next(), "Old 2");
}

}  // namespace
}  // namespace zimvel
