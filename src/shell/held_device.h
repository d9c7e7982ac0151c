// A device the program may hold open across steps (the printer, while a print runs). A restart
// and every end of the program close it; nothing can be reported any more by then.
#pragma once

namespace zimvel {

class HeldDevice {
 public:
  // Closes the device when it is open, swallowing any failure.
  virtual void CloseUnreported() noexcept = 0;

 protected:
  ~HeldDevice() = default;
};

}  // namespace zimvel
