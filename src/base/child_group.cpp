#include "base/child_group.h"

#include <signal.h>

namespace zimvel {
namespace {

// Read by signal handlers, so a plain word: 0 when no command runs.
volatile sig_atomic_t child_group = 0;

}  // namespace

void KeepChildGroup(pid_t leader) noexcept {
  child_group = leader;
}

void ForgetChildGroup(pid_t leader) noexcept {
  if (child_group == leader) child_group = 0;
}

void EndChildGroup() noexcept {
  if (const pid_t leader = child_group; leader > 0) kill(-leader, SIGKILL);
}

}  // namespace zimvel
