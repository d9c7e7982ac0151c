// A terminal for headless tests: key presses are queued beforehand or pressed when the program
// reaches a given point (its next wait, its n-th key read, a text appearing on the screen).
// Waits move the fake clock instead of sleeping. When the script is spent and the program has
// waited a few times more, or a stop text appears, the run ends by throwing ScriptDone.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/terminal.h"
#include "support/fake_clock.h"

namespace zimvel::testing {

// Ends a headless run; nothing in the program catches it.
struct ScriptDone {
  std::string why;
};

class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(FakeClock& clock) : clock_(clock) {}

  // The model whose text the "when shown" triggers look for.
  void Watch(const ScreenModel& screen) { screen_ = &screen; }

  // Keys pressed now (typed text becomes one key per byte).
  void Press(KeyStroke key);
  void Type(const std::string& text);
  void PressFunction(int n) { Press(KeyStroke::Function(n)); }
  // Keys that wait in the terminal unnoticed until the program next takes its keys, as on a
  // real terminal before anything has watched it (typed before the program started).
  void PressUnnoticed(std::vector<KeyStroke> keys);
  // Pressed when the program next waits (a pause, an idle loop, a wait for a key); several
  // such presses go one wait apart, in the order scripted.
  void PressAtNextWait(KeyStroke key) { PressAtNextWait(std::vector<KeyStroke>{key}); }
  // Several keys pressed together at one wait, in this order.
  void PressAtNextWait(std::vector<KeyStroke> keys);
  // Runs `action` at the program's next wait, in turn with the presses at a wait, then
  // presses `keys`.
  void DoAtNextWait(std::function<void()> action, std::vector<KeyStroke> keys = {});
  // Makes the terminal too small for the screen, or large enough again.
  void SetTooSmall(bool too_small) { too_small_ = too_small; }
  // Pressed just before the program's n-th key read from now on (1 = the next one).
  void PressAtKeyRead(int n, KeyStroke key);
  // Pressed when the program waits or reads a key with `text` on the screen. Several presses
  // on one text go in the order scripted, each after the text has left the screen and come
  // back.
  void PressWhenShown(std::string text, KeyStroke key) {
    PressWhenShown(std::move(text), std::vector<KeyStroke>{key});
  }
  void PressWhenShown(std::string text, std::vector<KeyStroke> keys);
  // Runs `action` (a change to the world outside the program, such as a file that goes away)
  // when the program waits or reads a key with `text` on the screen, then presses `keys`.
  void DoWhenShown(std::string text, std::function<void()> action,
                   std::vector<KeyStroke> keys = {});
  // Typed text as keys, one character a byte.
  static std::vector<KeyStroke> Keys(const std::string& typed);
  // Notes the fake clock's time when the program first waits or reads a key with `text` on
  // the screen.
  void TimeWhenShown(std::string text);
  // That time, if it came.
  std::optional<MonoTime> ShownAt(const std::string& text) const;
  // Ends the run when the program waits or reads a key with `text` on the screen, once every
  // other scripted press has been made.
  void StopWhenShown(std::string text);
  // Ends the run when `text`, once seen on the screen, is gone from it.
  void StopWhenGone(std::string text);
  // How many waits with nothing left to press end the run (default 3), unless a stop text is
  // scripted.
  void SetQuietWaits(int waits) { quiet_waits_limit_ = waits; }

  int Bells() const { return bells_; }
  int Shows() const { return shows_; }
  int KeyReads() const { return key_reads_; }
  int Waits() const { return waits_; }

  void Show(const ScreenModel& screen) override;
  void Bell() override { ++bells_; }
  void TakeKeys(std::vector<KeyStroke>& keys) override;
  void WaitForInput(std::optional<MonoTime> deadline) override;
  void NoteKeyRead() override;
  bool AsksForMoreRoom() const override { return too_small_; }

 private:
  struct Pending {
    enum class When { kNextWait, kKeyRead, kShown, kStop, kStopGone } when;
    std::vector<KeyStroke> keys;
    int key_read = 0;
    std::string text;
    bool seen = false;
    std::function<void()> action;
  };
  void Deliver(KeyStroke key);
  // Moves every pending press whose moment has come to the arrived keys.
  void Release(Pending::When moment);
  bool Shown(const std::string& text) const;
  bool OnlyStopsLeft() const;
  bool ShownAnew(std::vector<Pending>::iterator trigger);
  void NoteTimes();
  bool ScriptSpent() const { return arrived_.empty() && pending_.empty(); }

  FakeClock& clock_;
  const ScreenModel* screen_ = nullptr;
  std::deque<KeyStroke> arrived_;
  std::vector<Pending> pending_;
  std::vector<std::pair<std::string, std::optional<MonoTime>>> timed_;
  std::set<std::string> seen_since_press_;  // texts that pressed and have not left since
  bool too_small_ = false;
  int bells_ = 0;
  int shows_ = 0;
  int key_reads_ = 0;
  int waits_ = 0;
  int quiet_waits_ = 0;
  int quiet_waits_limit_ = 3;
};

}  // namespace zimvel::testing
