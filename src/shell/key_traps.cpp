/*
 * Carries a function-key press in stages: Intercept marks it, Collect turns marks into waiting
 * keys and queues those that are on and bound, and TakeDue hands out the front key for Enter to
 * run. A key taken stays held, so its handler does not come due again until ReturnFrom or Enable
 * turns it back on. New presses start waiting only in Collect, so it has to run before TakeDue.
 */
#include "shell/key_traps.h"

#include <algorithm>

#include "shell/transfers.h"

namespace zimvel {

bool KeyTrapTable::Intercept(int function_key) {
  if (function_key < 1 || function_key > kKeys) return false;
  TrapEntry& entry = Entry(function_key);
  if (entry.state == State::kOff) return false;
  entry.pressed = true;
  RequestCheck();
  return true;
}

void KeyTrapTable::JoinLine(int key) {
  if (std::find(line_.begin(), line_.end(), key) == line_.end()) line_.push_back(key);
  RequestCheck();
}

void KeyTrapTable::Enable(int key) {
  TrapEntry& entry = Entry(key);
  if (entry.state == State::kOff && before_interception_starts_) before_interception_starts_();
  const bool was_held = entry.state == State::kHeld;
  entry.state = State::kOn;
  if (was_held && entry.waiting && entry.handler.run) JoinLine(key);
  RequestCheck();
}

void KeyTrapTable::Bind(int key, Handler handler) {
  TrapEntry& entry = Entry(key);
  entry.handler = std::move(handler);
  if (entry.state == State::kOn && entry.waiting) JoinLine(key);
}

void KeyTrapTable::Collect() {
  for (int key = 1; key <= kKeys; ++key) {
    TrapEntry& entry = Entry(key);
    if (!entry.pressed) continue;
    entry.pressed = false;
    // Presses of a key already waiting merge into one: F3 hit twice before its handler starts runs
    // it once.
    if (entry.state == State::kOff || entry.waiting) continue;
    entry.waiting = true;
    if (entry.state == State::kOn && entry.handler.run) JoinLine(key);
  }
}

std::optional<int> KeyTrapTable::TakeDue() {
  if (line_.empty()) return std::nullopt;
  RequestCheck();  // the next step checks once more
  if (suspended_) return std::nullopt;
  const int key = line_.front();
  line_.pop_front();
  TrapEntry& entry = Entry(key);
  entry.waiting = false;
  entry.state = State::kHeld;
  return key;
}

void KeyTrapTable::Enter(int key) {
  // Copied: the handler may bind its own key anew while it runs.
  Handler handler = Entry(key).handler;
  // The throw skips ReturnFrom, so the key stays held until Enable turns it on.
  if (!handler.returns) throw EnterScreen{std::move(handler)};
  handler.run();
  ReturnFrom(key);
}

void KeyTrapTable::ReturnFrom(int key) {
  TrapEntry& entry = Entry(key);
  // A key that DropAll turned off while its handler ran must stay off.
  if (entry.state != State::kOff) entry.state = State::kOn;
  if (entry.state == State::kOn && entry.waiting && entry.handler.run) JoinLine(key);
}

void KeyTrapTable::Resume() {
  suspended_ = false;
  if (!line_.empty()) RequestCheck();
}

void KeyTrapTable::DropAll() {
  entries_.fill(TrapEntry{});
  line_.clear();
  suspended_ = false;
}

}  // namespace zimvel
