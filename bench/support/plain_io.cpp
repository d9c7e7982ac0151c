/*
 * Moves or scans a file's bytes with little more than bare system calls, and times some of these
 * moves on the steady clock. The read timers repeat the read, keep the fastest time and compare
 * the bytes seen with the size the caller gave. Writers end with an fsync, so the cost of reaching
 * the disk falls inside the call. A failed open, read, write or sync throws, except that a failed
 * pread only leaves its bytes out of the total.
 */
#include "support/plain_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zimvel::bench {
namespace {

constexpr size_t kBufferSize = size_t{1} << 20;
constexpr std::string_view kEndLine = "\r\n**\r\n";

// The mode 0644 matters only when `flags` has O_CREAT; without it a file that does not exist is an
// error.
int OpenOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

void WriteAll(int fd, const char* p, size_t count) {
  while (count > 0) {
    // write() may take fewer bytes than asked, so the rest is offered again until none is left.
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    p += n;
    count -= static_cast<size_t>(n);
  }
}

}  // namespace

uint64_t CountEndLinesPlain(const std::string& path) {
  const int fd = OpenOrThrow(path, O_RDONLY);
  // Each block is read to a page (read() copies into a buffer 16 bytes past one, where a plain
  // allocation of a megabyte lands, several times slower), and the last few bytes of the one
  // before go just ahead of it, so that a match across two blocks is seen once, in the second.
  constexpr size_t kCarry = kEndLine.size() - 1;
  constexpr size_t kPage = 4096;
  std::vector<char> storage(kPage + kBufferSize + kPage);
  // Rounds up to the next page boundary, a whole page on if storage is already aligned. With the
  // usual 16-byte alignment of allocations this leaves at least 16 bytes ahead of the block, room
  // for the 5 carried ones.
  char* const block = storage.data() + kPage - reinterpret_cast<uintptr_t>(storage.data()) % kPage;
  size_t carried = 0;
  uint64_t count = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, kBufferSize);
    if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    const size_t have = carried + static_cast<size_t>(n);
    const char* begin = block - carried;
    // Every match starting before have - kCarry lies whole in the buffer; find its "**".
    const char* last_star = begin + (have > 3 ? have - 3 : 0);
    // A match needs two bytes before its first star and three after it, which sets both bounds;
    // with fewer than 6 bytes in hand the loop does not run.
    for (const char* p = begin + 2; p < last_star;) {
      const char* star = static_cast<const char*>(std::memchr(p, '*', last_star - p));
      if (star == nullptr) break;
      // The second star of a pair fails here, since the bytes before it are LF and '*', so a pair
      // counts once. Going on from star + 1 lets two end lines share a CR LF: CR LF ** CR LF ** CR
      // LF counts 2.
      if (std::memcmp(star - 2, kEndLine.data(), kEndLine.size()) == 0) ++count;
      p = star + 1;
    }
    carried = have < kCarry ? have : kCarry;
    // Five bytes are one short of a match, so nothing counted is seen again. The ranges can
    // overlap, hence memmove: after a read of 2 bytes with 5 carried, the source starts at block -
    // 3 and the target at block - 5.
    std::memmove(block - carried, begin + have - carried, carried);
  }
  ::close(fd);
  return count;
}

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// fsync through a descriptor of its own also writes out what another process, such as cp, left in
// the page cache for this file.
void SyncOrThrow(const std::string& path) {
  const int fd = OpenOrThrow(path, O_RDONLY);
  if (::fsync(fd) != 0) throw std::runtime_error("cannot sync " + path);
  ::close(fd);
}

}  // namespace

double BareReadSeconds(const std::string& path, uint64_t size) {
  double best = 1e30;
  for (const size_t buffer_size :
       {size_t{128} << 10, size_t{256} << 10, size_t{512} << 10, size_t{1} << 20}) {
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, buffer_size)), &std::free);
    // The clock starts after the buffer is allocated and stops after the close, so opening and
    // closing count in the time but the allocation does not.
    const auto start = std::chrono::steady_clock::now();
    const int fd = OpenOrThrow(path, O_RDONLY);
    uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.get(), buffer_size)) != 0; total += n) {
      if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    }
    ::close(fd);
    best = std::min(best, SecondsSince(start));
    if (total != size) throw std::runtime_error("the bare read saw another size");
  }
  return best;
}

// `piece` must be above 0, or `next` would never move on and the loops would not end.
uint64_t ReadBareOnThreads(const std::string& path, uint64_t size, int threads, uint64_t piece) {
  const int fd = OpenOrThrow(path, O_RDONLY);
  std::atomic<uint64_t> next{0}, total{0};
  const auto read_pieces = [&] {
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, piece)), &std::free);
    // fetch_add hands each offset to one thread only. For a file of 300 KiB in pieces of 256 KiB,
    // the offsets 0 and 256 KiB are read, the second giving 44 KiB, and a thread that draws 512
    // KiB or more stops.
    for (uint64_t at; (at = next.fetch_add(piece)) < size;) {
      const ssize_t n = ::pread(fd, buffer.get(), piece, static_cast<off_t>(at));
      if (n > 0) total += static_cast<uint64_t>(n);
    }
  };
  std::vector<std::thread> others;
  // Starts at 1 because the calling thread reads too. All are joined before the descriptor is
  // closed and the total returned.
  for (int t = 1; t < threads; ++t) others.emplace_back(read_pieces);
  read_pieces();
  for (std::thread& other : others) other.join();
  ::close(fd);
  return total;
}

double BareReadOnThreadsSeconds(const std::string& path, uint64_t size, int threads,
                                uint64_t piece) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t total = ReadBareOnThreads(path, size, threads, piece);
    best = std::min(best, SecondsSince(start));
    // A failed or short pread shows up here, as a total below `size`.
    if (total != size) throw std::runtime_error("the bare read on threads saw another size");
  }
  return best;
}

uint64_t ReadBare(const std::string& path) {
  constexpr size_t kSize = size_t{256} << 10;
  const std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char*>(std::aligned_alloc(4096, kSize)), &std::free);
  const int fd = OpenOrThrow(path, O_RDONLY);
  uint64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.get(), kSize)) != 0; total += n) {
    if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
  }
  ::close(fd);
  return total;
}

double CpThenSyncSeconds(const std::string& from, const std::string& to) {
  // The time includes starting the shell and cp, as well as the copy and its sync.
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "cp '" + from + "' '" + to + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
  SyncOrThrow(to);
  return SecondsSince(start);
}

double CopyRangeThenSyncSeconds(const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  const int in = OpenOrThrow(from, O_RDONLY);
  const int out = OpenOrThrow(to, O_WRONLY | O_CREAT | O_TRUNC);
  // Null offsets make the call use and advance both files' own positions, so each round goes on
  // where the last one stopped; it may copy less than the 1 GiB asked, and 0 means the end.
  for (ssize_t n; (n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0)) != 0;) {
    if (n < 0) throw std::runtime_error(std::string("copy_file_range: ") + std::strerror(errno));
  }
  if (::fsync(out) != 0) throw std::runtime_error(std::string("fsync: ") + std::strerror(errno));
  ::close(out);
  ::close(in);
  return SecondsSince(start);
}

void CopyPlain(const std::string& from, const std::string& to) {
  const int in = OpenOrThrow(from, O_RDONLY);
  const int out = OpenOrThrow(to, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    WriteAll(out, buffer.data(), static_cast<size_t>(n));
  }
  if (::fsync(out) != 0) throw std::runtime_error(std::string("fsync: ") + std::strerror(errno));
  ::close(out);
  ::close(in);
}

void AppendPlain(const std::string& path, std::string_view bytes) {
  // Without O_CREAT the file must already exist.
  const int fd = OpenOrThrow(path, O_WRONLY | O_APPEND);
  WriteAll(fd, bytes.data(), bytes.size());
  if (::fsync(fd) != 0) throw std::runtime_error(std::string("fsync: ") + std::strerror(errno));
  ::close(fd);
}

void AppendPlainWithRecord(const std::string& path, std::string_view bytes) {
  // `path` needs a slash: without one, rfind finds nothing and the whole path is taken for the
  // directory.
  const std::string directory = path.substr(0, path.rfind('/'));
  const std::string record = directory + "/.plain.undo";
  const auto sync_directory = [&directory] {
    const int fd = OpenOrThrow(directory, O_RDONLY);
    if (::fsync(fd) != 0) throw std::runtime_error("cannot sync " + directory);
    ::close(fd);
  };
  const int record_fd = OpenOrThrow(record, O_WRONLY | O_CREAT | O_TRUNC);
  const std::string smallest_record(64, 'r');  // the program's own is at least this long
  WriteAll(record_fd, smallest_record.data(), smallest_record.size());
  if (::fsync(record_fd) != 0) throw std::runtime_error("cannot sync " + record);
  ::close(record_fd);
  // Syncing a file does not make its name in the directory durable. The name must be on disk
  // before the append starts, so that a crash midway still finds the record.
  sync_directory();
  AppendPlain(path, bytes);
  // The record goes only once AppendPlain has synced the new bytes; removed earlier, it could be
  // gone while the append was still incomplete.
  if (::unlink(record.c_str()) != 0) throw std::runtime_error("cannot remove " + record);
  sync_directory();
}

void SyncFileAndDirectory(const std::string& path) {
  const std::string directory = path.substr(0, path.rfind('/'));
  // A directory can be opened read-only and synced like a file, so one loop serves both; `path`
  // needs a slash here too.
  for (const std::string& name : {path, directory}) {
    const int fd = OpenOrThrow(name, O_RDONLY);
    if (::fsync(fd) != 0) throw std::runtime_error("cannot sync " + name);
    ::close(fd);
  }
}

void TruncateDurably(const std::string& path, uint64_t size) {
  const int fd = OpenOrThrow(path, O_WRONLY);
  // The fsync runs only if the cut succeeded. A `size` beyond the end would lengthen the file with
  // zero bytes.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) {
    throw std::runtime_error("cannot cut back " + path);
  }
  ::close(fd);
}

}  // namespace zimvel::bench
