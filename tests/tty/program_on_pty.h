// The real program on a pseudo-terminal of its own, 80 x 25, for what only a real terminal
// shows: bytes can be typed into the terminal before the program starts, and the text it draws
// is read back with the terminal's control sequences taken out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drawn_text.h"

namespace zimvel::testing {

class ProgramOnPty {
 public:
  // A terminal as a shell leaves it between programs: canonical, echoing. Throws when the
  // system has no pseudo-terminals to give.
  ProgramOnPty();
  // Ends the program if it still runs (SIGTERM, then SIGKILL).
  ~ProgramOnPty();
  ProgramOnPty(const ProgramOnPty&) = delete;
  ProgramOnPty& operator=(const ProgramOnPty&) = delete;

  // Bytes typed into the terminal, whether or not a program reads it yet.
  void Type(const std::string& bytes);
  // Starts `binary` in `directory` with TERM=xterm-256color, a UTF-8 locale and `environment`,
  // and `args` after its name.
  void Start(const std::string& binary, const std::string& directory,
             const std::vector<std::pair<std::string, std::string>>& environment = {},
             const std::vector<std::string>& args = {});
  // Waits up to `timeout` for the program to end, reading what it draws; its exit status.
  std::optional<int> WaitForEnd(std::chrono::milliseconds timeout);

  // Reads what the program draws until `text` has appeared (true) or `timeout` passes.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout);
  // Reads what the program draws for `period`.
  void Watch(std::chrono::milliseconds period);
  // Whether `text` has appeared in what was read so far.
  bool Shown(const std::string& text) const;
  const std::string& Drawn() const { return drawn_.Text(); }
  // The terminal has been taken out of canonical mode: the program has set it up.
  bool InRawMode() const;
  // The exit status once the program has ended, else nothing.
  std::optional<int> Ended();

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  DrawnText drawn_;
};

}  // namespace zimvel::testing
