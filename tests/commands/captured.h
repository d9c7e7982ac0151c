// What the commands write, caught in a file in memory; and the data file read by them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "commands/text_out.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/temp_dir.h"

namespace zimvel::testing {

// Runs `write` with an output over a fresh file in memory, and returns what reached it.
inline std::string Captured(TextForm form, const std::function<void(TextOut&)>& write) {
  const int fd = memfd_create("captured", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  {
    TextOut out(fd, form);
    write(out);
    out.Flush();
  }
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot read back the output");
  }
  close(fd);
  return bytes;
}

// A data file of these bytes, opened for reading as the commands open it.
class DataFile {
 public:
  explicit DataFile(const std::string& bytes) { dir_.Write("Zimvel.Txt", bytes); }
  FileTable& Files() { return files_; }
  TextFile& Open() {
    files_.CloseAllFiles();
    return files_.OpenForReading("Zimvel.Txt");
  }

 private:
  TempDir dir_;
  Directory directory_{dir_.path()};
  FileTable files_{directory_};
};

}  // namespace zimvel::testing
