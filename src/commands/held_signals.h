// The commands' side of a change to the data file: while it runs whole, the signals that end a
// command (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are blocked, and one that came meanwhile acts as
// soon as the change is over, as the screens hold them. So a change completes or never starts.
#pragma once

#include <signal.h>

#include "store/memos.h"

namespace zimvel {

class SignalHoldingChange final : public ChangeHost {
 public:
  void BeginWhole() override;
  void EndWhole() override;

 private:
  int depth_ = 0;  // changes run whole inside one another
  sigset_t before_{};
};

}  // namespace zimvel
