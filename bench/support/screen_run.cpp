#include "support/screen_run.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/plain_io.h"

namespace zimvel::bench {
namespace {

// F1 on the main menu enters a plain function, so what it runs is handed over here; one run
// at a time.
ScreenFn g_screen = nullptr;
std::function<void(Program&)>* g_setup = nullptr;
std::chrono::steady_clock::time_point g_entered;

void TimedEntry(Program& program) {
  if (*g_setup) (*g_setup)(program);
  g_entered = std::chrono::steady_clock::now();
  g_screen(program);
}

}  // namespace

ScreenRun::ScreenRun(ScreenFn screen, const std::string& data_file,
                     std::function<void(zimvel::Program&)> setup)
    : screen_(screen),
      setup_(std::move(setup)),
      headless_(std::make_unique<testing::Headless>(ScreenEntries{TimedEntry, nullptr, nullptr})) {
  if (data_file.empty()) return;
  const std::string target = DataFilePath();
  if (::link(data_file.c_str(), target.c_str()) != 0) {
    std::filesystem::copy_file(data_file, target);
  }
  // As a data file that has been there a while: a first sync after a link costs more.
  SyncFileAndDirectory(target);
}

double ScreenRun::TimeUntilShown(const std::string& stop_text,
                                 const std::vector<KeyStroke>& later) {
  testing::ScriptedTerminal& terminal = headless_->terminal;
  terminal.PressAtNextWait(KeyStroke::Function(1));
  for (KeyStroke key : later) terminal.PressAtNextWait(key);
  // The clock stops as the program waits with the text shown, before the run is wound up.
  std::chrono::steady_clock::time_point shown{};
  terminal.DoWhenShown(stop_text, [&shown] { shown = std::chrono::steady_clock::now(); });
  terminal.StopWhenShown(stop_text);
  g_screen = screen_;
  g_setup = &setup_;
  g_entered = {};
  const testing::RunResult result = headless_->Run();
  if (result.ended || g_entered == std::chrono::steady_clock::time_point{} ||
      shown == std::chrono::steady_clock::time_point{}) {
    throw std::runtime_error("the screen did not reach \"" + stop_text + "\": " + result.why);
  }
  return std::chrono::duration<double>(shown - g_entered).count();
}

}  // namespace zimvel::bench
