// The commands over the data file, memo by memo as the screens read it: numbered by the memo
// list's pass, each memo's lines up to its end line as the memo screen shows them. Each streams
// what it finds to `out` and holds one memo's line at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_line.h"
#include "commands/text_out.h"
#include "store/text_file.h"

namespace zimvel {
class FileTable;
}

namespace zimvel {

// Every memo's number, a tab and its title, one a line, by the memo list's pass over the data
// file. Returns how many memos there were.
uint64_t ListMemos(FileTable& files, TextOut& out);
// The same from the data file `file`, open for reading and standing at its first memo.
uint64_t ListMemos(TextFile& file, TextOut& out);

// Memo `number`'s title, then its lines, one a line, found by the memo screen's pass. False
// (and nothing written) when the file holds fewer memos. A file without any memo fails as the
// memo screen's pass does ("Input past end of file"): the caller tells it apart first.
bool ShowMemo(FileTable& files, uint64_t number, TextOut& out);

// What find looks for: `text` in code page 437 bytes, folded to capitals when the case is
// to be ignored.
struct Search {
  std::string text;
  bool ignore_case = false;
  bool line_numbers = false;
};

// The search for TEXT as typed (UTF-8 under `form` kUnicode), in the bytes the screen shows
// for it; none when code page 437 has no byte for one of its characters.
bool SearchFor(std::string_view typed, TextForm form, bool ignore_case, bool line_numbers,
               Search& search);

// The memos whose title or a line holds the text: number, tab and title; with line numbers,
// each such line as number:line:text (line 0 the title). Returns how many memos matched.
uint64_t FindMemos(TextFile& file, const Search& search, TextOut& out);

// Every memo in `format`. Returns how many memos there were.
uint64_t ExportMemos(TextFile& file, ExportFormat format, TextOut& out);

}  // namespace zimvel
