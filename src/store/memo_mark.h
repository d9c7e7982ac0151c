// What tells the memo the memo screen showed from any other, so that printing and removing act
// on that very memo or on nothing: another program may have changed the data file since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace zimvel {

class Directory;
class FileTable;
class TextFile;

struct MemoMark {
  // The data file it was read from: a removal elsewhere gives the name a new file.
  dev_t device = 0;
  ino_t inode = 0;
  // The 1-based positions of its title line and of the byte after its end line (or the end
  // of the file, for a last memo without one).
  uint64_t start = 0;
  uint64_t end = 0;
  // Its lines, title to end line, as a reader takes them.
  uint64_t digest = 0;
  // Its number, as it was counted when found; and whether every byte before it was read as
  // lines a rewrite's copy passes on as they stand.
  uint64_t number = 0;
  bool copied_as_is_before = false;
};

// Marks memo `number`, whose title line `file` stands at: reads it through its end line, and
// leaves the file right after it.
MemoMark MarkMemo(TextFile& file, uint64_t number);

// Whether `file` is the file the memo was read from: the same file, not only the same name.
bool IsMarkedFile(const TextFile& file, const MemoMark& mark);

// Whether `file`, standing where the memo was marked, is the file it was read from and still
// holds it there line for line. Reads through it: on a true answer the file stands right
// after the memo.
bool HoldsMarkedMemo(TextFile& file, const MemoMark& mark);

// The same for the memo alone, whichever file `file` is: at the marked place with the marked
// lines. A rewrite elsewhere that left the memo where it was (a later memo removed) gave the
// name a new file that still holds it.
bool HoldsMarkedLines(TextFile& file, const MemoMark& mark);

// The data file `name` (where its link leads, when it is one) open at the marked memo, checked
// under the writers' lock to hold it as it was marked; null, with nothing open, when it does not
// or the file is gone. The lock goes at once: the open file stays the one checked, since no
// program changes a memo in place.
TextFile* OpenMarkedMemo(FileTable& files, const Directory& directory, std::string_view name,
                         const MemoMark& mark);

}  // namespace zimvel
