/*
 * Builds memo files whose bytes depend on the memo numbers alone, so equal counts give equal
 * files. Memos gather in one string that goes out in large blocks, and the facts are noted as the
 * loop passes them. WriteDataFile makes the master first and puts the data file in place from it.
 */
#include "support/memo_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "support/process_rows.h"

namespace zimvel::bench {
namespace {

constexpr std::string_view kWords[] = {"shopping", "call",   "dentist", "ideas",
                                       "budget",   "garden", "car"};
constexpr std::string_view kText =
    "Remember to bring the papers and ask about the next meeting, then water the plants.";

void AppendMemo(std::string& out, int n) {
  out += MemoTitle(n);
  out += "\r\n";
  const int body_lines = 1 + n % 4;
  for (int k = 0; k < body_lines; ++k) {
    // Lengths run from 8 to 48 and starts from 0 to 29, so a cut ends by 77, inside the 83
    // characters of kText. Memo 1, k = 1: 8 + 20 % 41 = 28 characters from offset 2.
    const size_t length = 8 + static_cast<size_t>(n * 7 + k * 13) % 41;
    out += kText.substr(static_cast<size_t>(n + k) % 30, length);
    out += "\r\n";
  }
  out += "**\r\n";
}

void WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) throw std::runtime_error("cannot write the memo file");
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string MemoTitle(int n) {
  return "Memo " + std::to_string(n) + " " + std::string(kWords[n % 7]);
}

MemoFileFacts WriteMemoFile(const std::string& path, int memos) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  MemoFileFacts facts;
  facts.path = path;
  facts.memos = memos;
  facts.first_title = MemoTitle(1);
  facts.last_title = MemoTitle(memos);
  std::string chunk;
  chunk.reserve(size_t{4} << 20);
  for (int n = 1; n <= memos; ++n) {
    // Must come before the append: bytes flushed plus bytes waiting, plus 1. Of two memos the
    // first takes 64 bytes, so the last title is at 65.
    if (n == memos) facts.last_title_position = facts.bytes + chunk.size() + 1;
    AppendMemo(chunk, n);
    if (n == 1) facts.first_memo_bytes = chunk.size();
    // A memo takes at most 230 bytes, so the chunk stays within its reserve.
    if (chunk.size() >= (size_t{4} << 20) - 256 || n == memos) {
      WriteAll(fd, chunk);
      facts.bytes += chunk.size();
      chunk.clear();
    }
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot sync " + path);
  return facts;
}

MemoFileFacts WriteDataFile(const std::string& dir, int memos, std::string* copy) {
  *copy = dir + "/master.txt";
  MemoFileFacts facts = WriteMemoFile(*copy, memos);
  facts.path = dir + "/Zimvel.Txt";
  PutBack(*copy, facts.path);
  return facts;
}

}  // namespace zimvel::bench
