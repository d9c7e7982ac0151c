// The threads a pass starts beside the program's own handle no signal: the program's handlers
// run on the thread it expects them on, between its own steps.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace zimvel {

// A thread running `body` with every signal blocked. Throws what std::thread throws when no
// thread can be started; the caller's own signal mask is as it was either way.
template <class Body>
std::thread ThreadWithoutSignals(Body&& body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{old};
  return std::thread(std::forward<Body>(body));
}

}  // namespace zimvel
