// One screen of the real program, run headless on a copy of a data file and timed from the
// moment the screen is entered (F1 on the main menu) to the moment a text appears on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/headless.h"

namespace zimvel::bench {

class ScreenRun {
 public:
  // `data_file` (when not empty) becomes the program's Zimvel.Txt, hard-linked so that no
  // copy is made; `setup` gives the screen what earlier screens would have.
  ScreenRun(ScreenFn screen, const std::string& data_file,
            std::function<void(Program&)> setup = {});

  // Presses F1, then `later` one wait apart, and returns the seconds from the screen's entry
  // until `stop_text` is shown. Throws when the run ends any other way.
  double TimeUntilShown(const std::string& stop_text, const std::vector<KeyStroke>& later = {});

  testing::Headless& Program() { return *headless_; }
  std::string DataFilePath() const { return headless_->Path("Zimvel.Txt"); }

 private:
  ScreenFn screen_;
  std::function<void(zimvel::Program&)> setup_;
  std::unique_ptr<testing::Headless> headless_;
};

}  // namespace zimvel::bench
