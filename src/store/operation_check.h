// What runs first in every file operation: the program's trap check, passed over while the
// file table closes its files without one (a restart, the end of the program). Kept in one
// place that every open file refers to, so that a file operation pays one call for it.
#pragma once

#include <functional>
#include <utility>

namespace zimvel {

class OperationCheck {
 public:
  explicit OperationCheck(std::function<void()> check) : check_(std::move(check)) {}

  void operator()() const {
    if (!passed_over_ && check_) check_();
  }
  void PassOver(bool pass_over) { passed_over_ = pass_over; }

 private:
  const std::function<void()> check_;
  bool passed_over_ = false;
};

}  // namespace zimvel
