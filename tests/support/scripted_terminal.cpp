/*
 * Plays scripted triggers against a running program. They are checked only when the program waits
 * or reads a key: both go through Release, which puts the keys that are due into the arrived
 * queue, and TakeKeys empties that queue into the program's own. A wait that finds no key moves
 * the fake clock to its deadline. ScriptDone, thrown out of these calls, ends the run when a stop
 * text is met or waiting brings no more keys.
 */
#include "support/scripted_terminal.h"

#include <algorithm>

namespace zimvel::testing {
namespace {

constexpr int kStalledWaits = 2000;

}  // namespace

void ScriptedTerminal::Deliver(KeyStroke key) {
  arrived_.push_back(key);
  // A key restarts the count of quiet waits, so only waits in a row without one can end the run.
  quiet_waits_ = 0;
  RaiseAttention();
}

void ScriptedTerminal::Press(KeyStroke key) {
  Deliver(key);
}

void ScriptedTerminal::PressUnnoticed(std::vector<KeyStroke> keys) {
  // Neither raises attention nor restarts the quiet count, but a wait still returns at once while
  // these keys are in the queue.
  arrived_.insert(arrived_.end(), keys.begin(), keys.end());
}

void ScriptedTerminal::Type(const std::string& text) {
  // The cast keeps bytes above 0x7F positive where char is signed: 0xE4 goes in as 228, not -28.
  for (char c : text) Deliver(KeyStroke::Char(static_cast<uint8_t>(c)));
}

void ScriptedTerminal::PressAtNextWait(std::vector<KeyStroke> keys) {
  pending_.push_back({Pending::When::kNextWait, std::move(keys), 0, {}, false, {}});
}

void ScriptedTerminal::DoAtNextWait(std::function<void()> action, std::vector<KeyStroke> keys) {
  pending_.push_back({Pending::When::kNextWait, std::move(keys), 0, {}, false, std::move(action)});
}

void ScriptedTerminal::PressAtKeyRead(int n, KeyStroke key) {
  // Stored as an absolute count. After 5 reads, n = 1 gives 6, which NoteKeyRead reaches before it
  // releases.
  pending_.push_back({Pending::When::kKeyRead, {key}, key_reads_ + n, {}, false, {}});
}

void ScriptedTerminal::PressWhenShown(std::string text, std::vector<KeyStroke> keys) {
  pending_.push_back({Pending::When::kShown, std::move(keys), 0, std::move(text), false, {}});
}

void ScriptedTerminal::DoWhenShown(std::string text, std::function<void()> action,
                                   std::vector<KeyStroke> keys) {
  pending_.push_back(
      {Pending::When::kShown, std::move(keys), 0, std::move(text), false, std::move(action)});
}

std::vector<KeyStroke> ScriptedTerminal::Keys(const std::string& typed) {
  std::vector<KeyStroke> keys;
  for (char c : typed) keys.push_back(KeyStroke::Char(static_cast<uint8_t>(c)));
  return keys;
}

void ScriptedTerminal::TimeWhenShown(std::string text) {
  timed_.emplace_back(std::move(text), std::nullopt);
}

std::optional<MonoTime> ScriptedTerminal::ShownAt(const std::string& text) const {
  for (const auto& [watched, at] : timed_) {
    if (watched == text) return at;
  }
  return std::nullopt;
}

void ScriptedTerminal::StopWhenShown(std::string text) {
  pending_.push_back({Pending::When::kStop, {}, 0, std::move(text), false, {}});
}

void ScriptedTerminal::StopWhenGone(std::string text) {
  pending_.push_back({Pending::When::kStopGone, {}, 0, std::move(text), false, {}});
}

bool ScriptedTerminal::Shown(const std::string& text) const {
  if (screen_ == nullptr) return false;
  for (int row = 1; row <= kRows; ++row) {
    if (screen_->RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool ScriptedTerminal::ShownAnew(std::vector<Pending>::iterator trigger) {
  // Only the first trigger on a text is live, and once one has pressed, the next waits for
  // the text to go and come back: a text that stays on the screen presses once.
  for (auto earlier = pending_.begin(); earlier != trigger; ++earlier) {
    if (earlier->when == Pending::When::kShown && earlier->text == trigger->text) return false;
  }
  const bool shown = Shown(trigger->text);
  // With two presses scripted on one text, the first leaves the text in this set and the second is
  // held until a check finds it gone. A text that goes and returns between two checks counts as
  // never having left.
  if (seen_since_press_.count(trigger->text) != 0) {
    if (shown) return false;
    seen_since_press_.erase(trigger->text);
  }
  return shown;
}

// The moment only holds back the "next wait" entries; the other kinds are tested on every call,
// whatever the moment.
void ScriptedTerminal::Release(Pending::When moment) {
  // Presses leave in the order they were scripted; each wait releases one "next wait" press,
  // so a series of them acts one wait apart.
  bool wait_released = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    bool due = false;
    switch (it->when) {
      case Pending::When::kNextWait:
        due = moment == Pending::When::kNextWait && !wait_released;
        wait_released = wait_released || due;
        break;
      case Pending::When::kKeyRead:
        due = key_reads_ >= it->key_read;
        break;
      case Pending::When::kShown:
        due = ShownAnew(it);
        break;
      case Pending::When::kStop:
        // Holds off while any press or action is pending, so a stop text already on the screen
        // cannot cut the script short.
        if (OnlyStopsLeft() && Shown(it->text)) throw ScriptDone{"shown: " + it->text};
        break;
      case Pending::When::kStopGone:
        if (Shown(it->text)) {
          // Absence counts only after the text has been seen, or the run would end before it first
          // appeared.
          it->seen = true;
        } else if (it->seen) {
          throw ScriptDone{"gone: " + it->text};
        }
        break;
    }
    if (due) {
      // Noted before the entry is erased, so that a later trigger on the same text, reached in
      // this same pass, does not fire too.
      if (it->when == Pending::When::kShown) seen_since_press_.insert(it->text);
      // Moved out first, because erasing the entry destroys its keys and action.
      const std::vector<KeyStroke> keys = std::move(it->keys);
      const std::function<void()> action = std::move(it->action);
      it = pending_.erase(it);
      if (action) action();
      for (const KeyStroke key : keys) Deliver(key);
    } else {
      ++it;
    }
  }
}

bool ScriptedTerminal::OnlyStopsLeft() const {
  // Also true of an empty list, so a script with nothing left counts as having only stops.
  return std::all_of(pending_.begin(), pending_.end(), [](const Pending& p) {
    return p.when == Pending::When::kStop || p.when == Pending::When::kStopGone;
  });
}

void ScriptedTerminal::Show(const ScreenModel& screen) {
  ++shows_;
  // A model given to Watch stays; otherwise the first one shown is adopted.
  if (screen_ == nullptr) screen_ = &screen;
}

void ScriptedTerminal::TakeKeys(std::vector<KeyStroke>& keys) {
  keys.insert(keys.end(), arrived_.begin(), arrived_.end());
  arrived_.clear();
}

void ScriptedTerminal::NoteKeyRead() {
  ++key_reads_;
  NoteTimes();
  Release(Pending::When::kKeyRead);
  Release(Pending::When::kShown);
}

void ScriptedTerminal::NoteTimes() {
  for (auto& [text, at] : timed_) {
    if (!at && Shown(text)) at = clock_.Monotonic();
  }
}

void ScriptedTerminal::WaitForInput(std::optional<MonoTime> deadline) {
  ++waits_;
  NoteTimes();
  Release(Pending::When::kNextWait);
  Release(Pending::When::kShown);
  // Keys that are already here end the wait without moving the clock.
  if (!arrived_.empty()) return;
  const bool only_stops = OnlyStopsLeft();
  // Without a deadline there is no time to advance to, and no key has come, so waiting on would
  // hang the test.
  if (!deadline) {
    throw ScriptDone{only_stops ? "waiting for a key with none left to press"
                                : "waiting for a key that no trigger can press"};
  }
  clock_.AdvanceTo(*deadline);
  Release(Pending::When::kShown);
  if (!arrived_.empty()) return;
  ++quiet_waits_;
  // With a stop text scripted, that text ends the run instead.
  if (pending_.empty() && quiet_waits_ > quiet_waits_limit_) {
    throw ScriptDone{"the script is spent"};
  }
  // A press whose moment never comes must not idle the test for ever.
  if (quiet_waits_ > kStalledWaits) throw ScriptDone{"no scripted press came due"};
}

}  // namespace zimvel::testing
