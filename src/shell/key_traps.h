// Function-key traps: every navigation of the program runs through them. A screen enables and
// binds its keys; a press of a bound key is intercepted the moment it is decoded, and its
// handler is entered at the next trap check, between two steps of whatever runs.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zimvel {

// A screen or action a key can be bound to. A handler that returns (printing, page feed) is
// called nested inside the interrupted step; one that never returns is a transfer to the screen
// loop, which unwinds whatever ran and starts the handler from the top.
struct Handler {
  std::string name;
  std::function<void()> run;
  bool returns = false;
};

class KeyTrapTable {
 public:
  static constexpr int kKeys = 10;  // F1..F10
  enum class State { kOff, kOn, kHeld };

  // --- The check request: one flag, raised whenever something may be due -------------------
  // The terminal raises it too when input arrives, so the trap check with nothing due costs
  // one load of this flag.
  std::atomic<bool>* CheckRequestFlag() { return &check_request_; }
  bool CheckRequested() const { return check_request_.load(std::memory_order_acquire); }
  void ClearCheckRequest() { check_request_.store(false, std::memory_order_relaxed); }

  // --- Interception: every key press passes through here as it is decoded ------------------
  // True when the key is one of F1..F10 with its trap on or held: the press is marked and the
  // key must not reach the keyboard queue.
  bool Intercept(int function_key);

  // --- Screens --------------------------------------------------------------------------------
  // Runs just before a trap that is off starts intercepting. A key counts as pressed when it
  // arrived, not when the program first read it, so the console moves in every key that has
  // arrived by then while the trap is still off: those are ordinary keystrokes.
  void SetBeforeInterceptionStarts(std::function<void()> take_arrived_keys) {
    before_interception_starts_ = std::move(take_arrived_keys);
  }
  void Enable(int key);
  void Bind(int key, Handler handler);

  // --- The trap check, after the console has moved new presses in -------------------------
  // Moves marked presses to waiting (ascending key number) and into the waiting line.
  void Collect();
  // The rest of the check: the key whose handler is due now (made held), if any.
  std::optional<int> TakeDue();
  // Enters the key's handler: nested when it returns, else throws EnterScreen.
  void Enter(int key);
  // Ends a returning handler: on again, and once more if it was pressed meanwhile.
  void ReturnFrom(int key);

  // While suspended no handler is entered; presses are still collected and act after.
  void Suspend() { suspended_ = true; }
  void Resume();

  // Every entry off, unbound, not waiting; the line empty; nothing suspended.
  void DropAll();

  // --- For tests and the screens' own questions ----------------------------------------------
  State StateOf(int key) const { return Entry(key).state; }
  bool IsWaiting(int key) const { return Entry(key).waiting; }
  const std::string& HandlerName(int key) const { return Entry(key).handler.name; }
  const std::deque<int>& WaitingLine() const { return line_; }

 private:
  struct TrapEntry {
    State state = State::kOff;
    bool waiting = false;
    bool pressed = false;
    Handler handler;
  };
  TrapEntry& Entry(int key) { return entries_.at(key - 1); }
  const TrapEntry& Entry(int key) const { return entries_.at(key - 1); }
  void JoinLine(int key);
  void RequestCheck() { check_request_.store(true, std::memory_order_release); }

  std::function<void()> before_interception_starts_;
  std::array<TrapEntry, kKeys> entries_{};
  std::deque<int> line_;
  std::atomic<bool> check_request_{false};
  bool suspended_ = false;
};

}  // namespace zimvel
