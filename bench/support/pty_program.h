// The real program on a pseudo-terminal of its own (80 x 25, xterm-256color): keys go in, and
// the text it draws comes out with the terminal's control sequences taken away, so that a
// measurement can wait for a text to appear.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "drawn_text.h"

namespace zimvel::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

class PtyProgram {
 public:
  // Starts `binary` in `directory`.
  PtyProgram(const std::string& binary, const std::string& directory);
  // Ends the program (SIGTERM, then SIGKILL if it lingers).
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Just before the fork.
  SteadyTime Started() const { return started_; }
  pid_t Pid() const { return pid_; }

  // Sends bytes as typed.
  void Type(const std::string& bytes);
  // Reads until `text` shows in what was drawn since the last Forget; the moment it came, or
  // throws after `timeout`.
  SteadyTime WaitFor(const std::string& text, std::chrono::milliseconds timeout);
  // Reads whatever comes for `quiet`, then forgets everything drawn so far.
  void Settle(std::chrono::milliseconds quiet);
  void Forget() { shown_.Clear(); }

 private:
  // Reads what is there, waiting until `deadline` for something; false when nothing came.
  bool ReadSome(SteadyTime deadline);

  int master_ = -1;
  pid_t pid_ = -1;
  SteadyTime started_;
  DrawnText shown_;
};

// A field of /proc/PID/status in kB (VmHWM, VmRSS); -1 when missing.
long StatusKilobytes(pid_t pid, const std::string& field);
// Resets the peak resident size that VmHWM reports (clear_refs 5); false when refused.
bool ResetPeakMemory(pid_t pid);

}  // namespace zimvel::bench
