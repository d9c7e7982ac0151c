// The physical limit of the commands' passes: the file read with read() into a page-aligned
// buffer of 1 MiB (the size the store reads in), every byte, nothing done with them.
// Usage: zimvel_bench_bare_read FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  constexpr size_t kSize = size_t{1} << 20;
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kSize));
  if (fd < 0 || buffer == nullptr) return 1;
  size_t total = 0;
  for (ssize_t n; (n = read(fd, buffer, kSize)) != 0; total += static_cast<size_t>(n)) {
    if (n < 0) return 1;
  }
  std::printf("%zu\n", total);
  return 0;
}
