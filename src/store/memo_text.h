// A memo as a writer hands it over, put into a file the one way both the append and the
// replacement write it: the title, each line and the end line, each ending CR LF.
#pragma once

#include <string_view>

#include "store/end_mark.h"
#include "store/memos.h"
#include "store/text_file.h"

namespace zimvel {

// Each line of `memo` as the file holds it, in order, to `line` (which ends it CR LF).
template <class OneLine>
void ForEachMemoLine(const MemoText& memo, const OneLine& line) {
  line(std::string_view(memo.title));
  for (const std::string& text : memo.lines) line(std::string_view(text));
  line(kEndMark);
}

inline void WriteMemoText(const MemoText& memo, TextFile& file) {
  ForEachMemoLine(memo, [&file](std::string_view line) { file.WriteLine(line); });
}

}  // namespace zimvel
