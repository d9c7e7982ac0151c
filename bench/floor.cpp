// The floors the program's commands and screens are measured against: the plainest process
// that moves the same bytes with the same system calls on one thread, and nothing else.
//
// Usage: zimvel_bench_floor count FILE [--emit=N]
//          reads FILE into a page-aligned buffer and counts its end lines (CR LF "**" CR LF)
//          with a vector scan; prints the count, or with --emit writes N bytes of output
//          instead as it reads (a command's output into a pipe costs at least its writes)
//        zimvel_bench_floor append FILE BYTES
//          what a save of the bytes in the file BYTES must do at least: FILE read and its
//          Ctrl-Z counted the same way, a rollback record written and synced beside FILE (and
//          its folder synced), the bytes appended in one write and synced, the record removed
//          (and the folder synced); prints the Ctrl-Z count
//        zimvel_bench_floor copy FILE
//          what a rewrite must do at least: FILE copied by copy_file_range() into a new file
//          beside it, handed to the disk every 8 MiB as it goes (sync_file_range), synced,
//          renamed over FILE, the folder synced; prints the bytes copied
// With ZIMVEL_FLOOR_TIMES=PATH in the environment it also writes to PATH the wall time and the
// processor time of its work, from main() on (for a floor beside a key press in a running
// program, which pays no start of a process).
// Exit status 0 when done, 1 on any failure (with a message).
#include <fcntl.h>
#include <immintrin.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBuffer = size_t{256} << 10;  // the fastest read of 128 KiB to 1 MiB here
constexpr size_t kPage = 4096;
constexpr size_t kCarry = 5;  // an end line's bytes but one
constexpr uint64_t kWriteBackEvery = uint64_t{8} << 20;
constexpr size_t kEmitPiece = size_t{64} << 10;  // a pipe's buffer: the fastest into one

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "zimvel_bench_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

int Open(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open", path);
  return fd;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
  if (::fsync(fd) != 0) Fail("cannot sync", folder);
  ::close(fd);
}

__attribute__((target("avx2"))) uint64_t CountByteAvx2(const char* p, size_t n, char byte) {
  uint64_t count = 0;
  const __m256i wanted = _mm256_set1_epi8(byte);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    count += static_cast<uint64_t>(__builtin_popcount(
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)))));
  }
  for (; i < n; ++i) count += p[i] == byte;
  return count;
}

uint64_t CountByteSse2(const char* p, size_t n, char byte) {
  uint64_t count = 0;
  const __m128i wanted = _mm_set1_epi8(byte);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    count += static_cast<uint64_t>(__builtin_popcount(
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))));
  }
  for (; i < n; ++i) count += p[i] == byte;
  return count;
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

inline bool EndLineAt(const char* star) {
  return star[-2] == '\r' && star[-1] == '\n' && star[2] == '\r' && star[3] == '\n';
}

// The end lines among the pairs of '*' starting in [p, p + 64), `stars` the mask of the '*'
// there; reads p[64].
inline uint64_t EndLinesIn(const char* p, uint64_t stars) {
  uint64_t count = 0;
  for (uint64_t pairs = stars & ((stars >> 1) | (static_cast<uint64_t>(p[64] == '*') << 63));
       pairs != 0; pairs &= pairs - 1) {
    count += EndLineAt(p + __builtin_ctzll(pairs));
  }
  return count;
}

// End lines whose "**" starts in [from, to); every byte from from - 2 to to + 3 readable. The
// '*' are found 64 bytes at a time, and only a pair of them is looked at more closely.
__attribute__((target("avx2"))) uint64_t CountEndLinesAvx2(const char* from, const char* to) {
  uint64_t count = 0;
  const __m256i star = _mm256_set1_epi8('*');
  const char* p = from;
  for (; p + 64 <= to; p += 64) {
    const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), star)));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), star)));
    count += EndLinesIn(p, low | (static_cast<uint64_t>(high) << 32));
  }
  for (; p < to; ++p) count += p[0] == '*' && p[1] == '*' && EndLineAt(p);
  return count;
}

uint64_t CountEndLinesSse2(const char* from, const char* to) {
  uint64_t count = 0;
  const __m128i star = _mm_set1_epi8('*');
  const char* p = from;
  for (; p + 64 <= to; p += 64) {
    uint64_t stars = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      stars |= static_cast<uint64_t>(
                   static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, star))))
               << (16 * i);
    }
    count += EndLinesIn(p, stars);
  }
  for (; p < to; ++p) count += p[0] == '*' && p[1] == '*' && EndLineAt(p);
  return count;
}

uint64_t CountEndLines(const char* from, const char* to) {
  return kAvx2 ? CountEndLinesAvx2(from, to) : CountEndLinesSse2(from, to);
}

// Reads the whole file once; `scan` sees each buffer, the last kCarry bytes of the one before
// just ahead of it.
template <typename Scan>
uint64_t ReadFile(const std::string& path, Scan scan) {
  const int fd = Open(path, O_RDONLY);
  char* storage = static_cast<char*>(std::aligned_alloc(kPage, kPage + kBuffer + kPage));
  if (storage == nullptr) Fail("no memory for", path);
  char* const block = storage + kPage;
  size_t carried = 0;
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, kBuffer);
    if (n < 0) Fail("cannot read", path);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    const char* begin = block - carried;
    const size_t have = carried + static_cast<size_t>(n);
    scan(begin, have, carried);
    carried = have < kCarry ? have : kCarry;
    std::memmove(block - carried, begin + have - carried, carried);
  }
  std::free(storage);
  ::close(fd);
  return total;
}

// Writes `bytes` bytes of output to standard output, kEmitPiece at a time.
void Emit(uint64_t bytes) {
  static char* const zeros = static_cast<char*>(std::aligned_alloc(kPage, kEmitPiece));
  if (zeros == nullptr) Fail("no memory for", "the output");
  std::memset(zeros, 0, kEmitPiece);
  while (bytes > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, zeros, bytes < kEmitPiece ? bytes : kEmitPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", "the output");
    bytes -= static_cast<uint64_t>(n);
  }
}

int Count(const std::string& path, uint64_t emit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) Fail("cannot look at", path);
  const auto size = static_cast<uint64_t>(info.st_size);
  uint64_t count = 0, read = 0, emitted = 0;
  ReadFile(path, [&](const char* begin, size_t have, size_t carried) {
    // A "**" starting at p is whole here when p + 3 < have; one starting before carried - 3
    // was counted with the buffer before.
    const size_t from = carried >= 3 ? carried - 3 : 2;
    if (have > 3 + from) count += CountEndLines(begin + from, begin + have - 3);
    // The output goes out as the file is read, as a command's does.
    read += have - carried;
    const uint64_t due = size == 0 ? emit : emit / size * read + emit % size * read / size;
    const uint64_t now = (due - emitted) / kEmitPiece * kEmitPiece;  // whole pieces only
    Emit(now);
    emitted += now;
  });
  Emit(emit - emitted);
  if (emit == 0) std::printf("%llu\n", static_cast<unsigned long long>(count));
  return 0;
}

int Append(const std::string& path, const std::string& bytes_path) {
  // The bytes to save, as the program takes them from its input.
  std::string bytes;
  const int in = Open(bytes_path, O_RDONLY);
  char chunk[65536];
  for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) != 0;) {
    if (n < 0) Fail("cannot read", bytes_path);
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(in);
  uint64_t ctrl_z = 0;
  const uint64_t size = ReadFile(path, [&ctrl_z](const char* begin, size_t have, size_t carried) {
    ctrl_z += kAvx2 ? CountByteAvx2(begin + carried, have - carried, '\x1a')
                    : CountByteSse2(begin + carried, have - carried, '\x1a');
  });
  const size_t slash = path.rfind('/');
  const std::string record =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".floor.undo";
  const int record_fd = Open(record, O_WRONLY | O_CREAT | O_EXCL);
  const std::string smallest_record(80, 'r');  // the program's own is as long
  if (::write(record_fd, smallest_record.data(), smallest_record.size()) !=
          static_cast<ssize_t>(smallest_record.size()) ||
      ::fsync(record_fd) != 0) {
    Fail("cannot write", record);
  }
  ::close(record_fd);
  SyncFolderOf(path);
  const int fd = Open(path, O_WRONLY);
  if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(size)) !=
          static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    Fail("cannot append to", path);
  }
  ::close(fd);
  if (::unlink(record.c_str()) != 0) Fail("cannot remove", record);
  SyncFolderOf(path);
  std::printf("%llu\n", static_cast<unsigned long long>(ctrl_z));
  return 0;
}

int Copy(const std::string& path) {
  const std::string scratch = path + ".floor";
  const int in = Open(path, O_RDONLY);
  const int out = Open(scratch, O_WRONLY | O_CREAT | O_EXCL);
  uint64_t copied = 0, written_back = 0;
  for (ssize_t n; (n = ::copy_file_range(in, nullptr, out, nullptr, kWriteBackEvery, 0)) != 0;) {
    if (n < 0) Fail("cannot copy", path);
    copied += static_cast<uint64_t>(n);
    if (copied >= written_back + kWriteBackEvery) {
      ::sync_file_range(out, static_cast<off_t>(written_back),
                        static_cast<off_t>(copied - written_back), SYNC_FILE_RANGE_WRITE);
      written_back = copied;
    }
  }
  if (::fsync(out) != 0) Fail("cannot sync", scratch);
  ::close(out);
  ::close(in);
  if (::rename(scratch.c_str(), path.c_str()) != 0) Fail("cannot rename over", path);
  SyncFolderOf(path);
  std::printf("%llu\n", static_cast<unsigned long long>(copied));
  return 0;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  const double wall = WallSeconds(), cpu = ProcessorSeconds();
  const std::string mode = argc > 1 ? argv[1] : "";
  int status = 2;
  if (mode == "count" && argc == 3) {
    status = Count(argv[2], 0);
  } else if (mode == "count" && argc == 4 && std::strncmp(argv[3], "--emit=", 7) == 0) {
    status = Count(argv[2], std::strtoull(argv[3] + 7, nullptr, 10));
  } else if (mode == "append" && argc == 4) {
    status = Append(argv[2], argv[3]);
  } else if (mode == "copy" && argc == 3) {
    status = Copy(argv[2]);
  } else {
    std::fprintf(stderr, "usage: %s count FILE | append FILE BYTES | copy FILE\n", argv[0]);
    return status;
  }
  if (const char* times = std::getenv("ZIMVEL_FLOOR_TIMES")) {
    const double work_wall = WallSeconds() - wall, work_cpu = ProcessorSeconds() - cpu;
    std::FILE* out = std::fopen(times, "w");
    if (out == nullptr || std::fprintf(out, "%.9f %.6f\n", work_wall, work_cpu) < 0 ||
        std::fclose(out) != 0) {
      Fail("cannot write", times);
    }
  }
  return status;
}
