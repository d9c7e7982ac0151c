// The store's test fixture: a file table over a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include "store/directory.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/text_file.h"
#include "support/temp_dir.h"

namespace zimvel::testing {

class FilesInTempDir : public ::testing::Test {
 protected:
  TempDir temp_;
  Directory directory_{temp_.path()};
  FileTable files_{directory_};

  // What the memo screen keeps of memo `n`: its mark, read from the data file as it is now.
  MemoMark MarkOf(uint64_t n, std::string_view data_file = kDataFileName) {
    MemoStart start;
    TextFile* file = OpenMemo(files_, data_file, MemoCounts::Just(n), start);
    if (file == nullptr) {
      ADD_FAILURE() << "no memo " << n;
      return {};
    }
    file->SeekTo(start.title_position);
    const MemoMark mark = MarkMemo(*file, n);
    files_.CloseAllFiles();
    return mark;
  }
};

}  // namespace zimvel::testing
