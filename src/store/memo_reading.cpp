#include "store/memo_reading.h"

#include "store/end_mark.h"

namespace zimvel {

bool PassToMemo(TextFile& file, uint64_t number) {
  const uint64_t before = number - 1;
  return file.PassMemos(before) == before && !file.AtEnd();
}

bool ReadBodyLine(TextFile& file, std::string& line) {
  if (file.AtEnd()) return false;
  file.ReadLineInto(line);
  return !IsEndMark(line);
}

}  // namespace zimvel
