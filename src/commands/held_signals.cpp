#include "commands/held_signals.h"

namespace zimvel {

void SignalHoldingChange::BeginWhole() {
  if (depth_++ > 0) return;
  sigset_t ending;
  sigemptyset(&ending);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

void SignalHoldingChange::EndWhole() {
  if (--depth_ > 0) return;
  // A signal held meanwhile is delivered here, and ends the command as it would have.
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace zimvel
