// A memo as a writer hands it over, put into a file the one way both the append and the
// replacement write it: the title, each line and the end line, each ending CR LF.
#pragma once

#include "store/end_mark.h"
#include "store/memos.h"
#include "store/text_file.h"

namespace zimvel {

inline void WriteMemoText(const MemoText& memo, TextFile& file) {
  file.WriteLine(memo.title);
  for (const std::string& line : memo.lines) file.WriteLine(line);
  file.WriteLine(kEndMark);
}

}  // namespace zimvel
