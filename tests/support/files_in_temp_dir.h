// The store's test fixture: a file table over a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include "store/directory.h"
#include "store/file_table.h"
#include "support/temp_dir.h"

namespace zimvel::testing {

class FilesInTempDir : public ::testing::Test {
 protected:
  TempDir temp_;
  Directory directory_{temp_.path()};
  FileTable files_{directory_};
};

}  // namespace zimvel::testing
