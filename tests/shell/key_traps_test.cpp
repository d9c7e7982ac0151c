// The function-key traps: the state table of one trap, the waiting line and its order, and
// what the console's trap check does with them in a running program.
#include "shell/key_traps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless.h"

namespace zimvel {
namespace {

using State = KeyTrapTable::State;
// The one key the state table drives. The tests of line order use two other keys, since order
// needs a pair.
constexpr int kKey = 4;

// A handler that does nothing and is told apart only by its name, which HandlerName gives back.
// The last field, true, makes it a returning one; the tests of non-returning handlers pass false
// there.
Handler Named(std::string name) {
  return {std::move(name), [] {}, true};
}

// One key press followed by a collection. Intercept alone only notes the press; Collect is what
// enters it in the waiting line, so tests that need several presses in one collection call the two
// separately.
void Press(KeyTrapTable& traps, int key) {
  traps.Intercept(key);
  traps.Collect();
}

// Counts the entries instead of stopping at the first, so that a key entered twice fails the test.
// The rule matters because a second entry would run the handler once too often.
bool InLine(const KeyTrapTable& traps, int key) {
  int count = 0;
  for (int k : traps.WaitingLine()) count += k == key;
  EXPECT_LE(count, 1) << "a key stands in the line at most once";
  return count == 1;
}

// The starting points of the table, each a state joined with whether a press is remembered.
// Failure messages print the position in this list and in Event: "from 2 on event 3" is kOnWaiting
// with kTake.
enum class From { kOff, kOn, kOnWaiting, kHeld, kHeldWaiting };
enum class Event { kPress, kEnable, kBind, kTake, kReturn, kRestart };

// Builds the starting point by walking through the ones before it, so each early return leaves the
// table exactly at the stage asked for. For kOff nothing is called, so no handler is bound there
// either.
void Reach(KeyTrapTable& traps, From from) {
  if (from == From::kOff) return;
  traps.Enable(kKey);
  traps.Bind(kKey, Named("first"));
  if (from == From::kOn) return;
  Press(traps, kKey);
  if (from == From::kOnWaiting) return;
  // A fatal assertion leaves only Reach, not the test that called it, so a failure here is
  // followed by further ones from the caller.
  ASSERT_EQ(traps.TakeDue(), kKey);
  if (from == From::kHeldWaiting) Press(traps, kKey);
}

void Apply(KeyTrapTable& traps, Event event) {
  switch (event) {
    case Event::kPress:
      Press(traps, kKey);
      break;
    case Event::kEnable:
      traps.Enable(kKey);
      break;
    case Event::kBind:
      // Named differently from the "first" bound in Reach, so the test can see that the binding
      // was replaced.
      traps.Bind(kKey, Named("second"));
      break;
    case Event::kTake:
      // Expects a key to be due, so this event can only be paired with a starting point that has
      // the key in line, which is kOnWaiting.
      EXPECT_EQ(traps.TakeDue(), kKey);
      break;
    case Event::kReturn:
      traps.ReturnFrom(kKey);
      break;
    case Event::kRestart:
      traps.DropAll();
      break;
  }
}

TEST(KeyTrapTable, StateTableOfOneTrap) {
  struct Row {
    From from;
    Event event;
    State state;
    // Kept apart from in_line because a held trap remembers a press without entering it in the
    // line. In the table, kHeld with kPress gives true and false; kHeldWaiting with kReturn then
    // gives true for both.
    bool waiting;
    bool in_line;
  };
  const Row rows[] = {
      {From::kOff, Event::kPress, State::kOff, false, false},
      {From::kOff, Event::kEnable, State::kOn, false, false},
      {From::kOff, Event::kBind, State::kOff, false, false},
      {From::kOn, Event::kPress, State::kOn, true, true},
      {From::kOn, Event::kEnable, State::kOn, false, false},
      {From::kOn, Event::kBind, State::kOn, false, false},
      {From::kOnWaiting, Event::kPress, State::kOn, true, true},
      {From::kOnWaiting, Event::kEnable, State::kOn, true, true},
      {From::kOnWaiting, Event::kBind, State::kOn, true, true},
      {From::kOnWaiting, Event::kTake, State::kHeld, false, false},
      {From::kHeld, Event::kPress, State::kHeld, true, false},
      {From::kHeld, Event::kReturn, State::kOn, false, false},
      {From::kHeld, Event::kEnable, State::kOn, false, false},
      {From::kHeld, Event::kBind, State::kHeld, false, false},
      {From::kHeldWaiting, Event::kPress, State::kHeld, true, false},
      {From::kHeldWaiting, Event::kReturn, State::kOn, true, true},
      {From::kHeldWaiting, Event::kEnable, State::kOn, true, true},
      {From::kHeldWaiting, Event::kBind, State::kHeld, true, false},
      {From::kOnWaiting, Event::kRestart, State::kOff, false, false},
      {From::kHeldWaiting, Event::kRestart, State::kOff, false, false},
  };
  for (const Row& row : rows) {
    KeyTrapTable traps;
    Reach(traps, row.from);
    Apply(traps, row.event);
    const std::string where = "from " + std::to_string(static_cast<int>(row.from)) + " on event " +
                              std::to_string(static_cast<int>(row.event));
    EXPECT_EQ(traps.StateOf(kKey), row.state) << where;
    EXPECT_EQ(traps.IsWaiting(kKey), row.waiting) << where;
    EXPECT_EQ(InLine(traps, kKey), row.in_line) << where;
    // Binding replaces the handler from each starting point, even while the trap is off or held,
    // and the rows show that it leaves the state alone.
    if (row.event == Event::kBind) {
      EXPECT_EQ(traps.HandlerName(kKey), "second") << where;
    }
  }
}

TEST(KeyTrapTable, OnlyTrappedFunctionKeysAreIntercepted) {
  KeyTrapTable traps;
  // No handler is bound: enabling alone is enough for the key to be taken from the keyboard.
  traps.Enable(7);
  EXPECT_TRUE(traps.Intercept(7));
  EXPECT_FALSE(traps.Intercept(2));   // off: an ordinary keystroke
  EXPECT_FALSE(traps.Intercept(0));   // not a function key
  EXPECT_FALSE(traps.Intercept(11));  // F11 and F12 are never trapped
}

TEST(KeyTrapTable, KeysArrivedBeforeInterceptionStartsAreTakenWhileTheTrapIsOff) {
  for (const From from : {From::kOff, From::kOn, From::kHeld}) {
    KeyTrapTable traps;
    Reach(traps, from);
    std::vector<bool> intercepted;  // what the arrived press was taken for, each time it ran
    // Set only after Reach, whose own Enable would otherwise run the callback and add an entry.
    traps.SetBeforeInterceptionStarts([&] { intercepted.push_back(traps.Intercept(kKey)); });
    traps.Enable(kKey);
    // From off, Enable runs the callback once, before the trap counts as on, so the press is
    // refused. From on or held, interception has already started and the callback must not run at
    // all.
    const std::vector<bool> expected =
        from == From::kOff ? std::vector<bool>{false} : std::vector<bool>{};
    EXPECT_EQ(intercepted, expected) << static_cast<int>(from);
  }
}

TEST(KeyTrapTable, AKeyPressedBetweenEnablingAndBindingActsAtTheBinding) {
  KeyTrapTable traps;
  traps.Enable(kKey);
  Press(traps, kKey);
  EXPECT_TRUE(traps.IsWaiting(kKey));
  EXPECT_FALSE(InLine(traps, kKey));
  // Bind itself enters the remembered press in the line; no further collection takes place before
  // the check.
  traps.Bind(kKey, Named("late"));
  EXPECT_TRUE(InLine(traps, kKey));
}

TEST(KeyTrapTable, LineOrderFollowsCollection) {
  KeyTrapTable traps;
  for (int key : {3, 5}) {
    traps.Enable(key);
    traps.Bind(key, Named("h"));
  }
  // Collected one by one (as a prompt does while it waits): in the order pressed.
  Press(traps, 5);
  Press(traps, 3);
  EXPECT_EQ(traps.WaitingLine(), (std::deque<int>{5, 3}));

  // Collected together at one trap check: in ascending key number.
  KeyTrapTable together;
  for (int key : {3, 5}) {
    together.Enable(key);
    together.Bind(key, Named("h"));
  }
  together.Intercept(5);
  together.Intercept(3);
  // Both presses are noted before this single collection, so the order in which they came is lost
  // and 3 goes ahead of 5.
  together.Collect();
  EXPECT_EQ(together.WaitingLine(), (std::deque<int>{3, 5}));
}

TEST(KeyTrapTable, SuspendedChecksEnterNothingUntilResumed) {
  KeyTrapTable traps;
  traps.Enable(kKey);
  traps.Bind(kKey, Named("h"));
  traps.Suspend();
  Press(traps, kKey);
  // Suspending holds back only the taking. The press is still collected and keeps its place in the
  // line.
  EXPECT_EQ(traps.TakeDue(), std::nullopt);
  EXPECT_TRUE(InLine(traps, kKey));
  traps.Resume();
  // No key is pressed after Resume, yet a check must stand requested, and the key kept in line
  // must be due.
  EXPECT_TRUE(traps.CheckRequested());
  EXPECT_EQ(traps.TakeDue(), kKey);
}

// --- Through the console's trap check, in a running program --------------------------------

using testing::Headless;

TEST(TrapCheck, AKeyPressedTwiceDuringAReturningHandlerRunsItOnceMore) {
  Headless h;
  int runs = 0;
  h.traps.Enable(5);
  h.traps.Bind(5, {"print",
                   [&] {
                     // Only the first run presses keys; otherwise each run would cause another.
                     if (++runs == 1) {
                       h.terminal.PressFunction(5);
                       h.terminal.PressFunction(5);
                       h.console.SetColour(7, 0);  // a step inside: the presses are remembered
                       EXPECT_EQ(h.traps.StateOf(5), State::kHeld);
                     }
                   },
                   true});
  h.terminal.PressFunction(5);
  // The first step runs the handler, whose two presses merge into one remembered press. Its return
  // puts the key back in line for the second run. The remaining steps would show a third run if
  // there were one.
  for (int step = 0; step < 5; ++step) h.console.SetColour(10, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(h.traps.StateOf(5), State::kOn);
}

TEST(TrapCheck, NonReturningHandlersTransferAndTheSecondKeyEntersAtTheFirstsFirstCheck) {
  std::vector<std::string> log;
  Headless h;
  h.traps.Enable(3);
  h.traps.Bind(3, {"F3", [] {}, false});
  h.traps.Enable(5);
  h.traps.Bind(5, {"F5", [] {}, false});
  // F5 is pressed first, but both presses are collected at the same check, so the lower number,
  // F3, is entered first.
  h.terminal.PressFunction(5);
  h.terminal.PressFunction(3);
  try {
    h.console.SetColour(7, 0);
    FAIL() << "the due key should have been entered";
  } catch (const EnterScreen& first) {
    EXPECT_EQ(first.handler.name, "F3");
    // The first step of F3's screen enters F5 before anything of F3 runs.
    try {
      // Run inside the catch block, this stands for the first step of the F3 screen. F3 is held,
      // yet that does not keep F5 from being entered.
      h.console.SetColour(7, 0);
      FAIL() << "the second key should have been entered";
    } catch (const EnterScreen& second) {
      EXPECT_EQ(second.handler.name, "F5");
    }
  }
  // Neither handler has returned, so both traps stay held.
  EXPECT_EQ(h.traps.StateOf(3), State::kHeld);
  EXPECT_EQ(h.traps.StateOf(5), State::kHeld);
}

TEST(TrapCheck, TrappedKeysNeverReachTheKeyboardQueue) {
  Headless h;
  h.traps.Enable(1);
  h.traps.Bind(1, {"F1", [] {}, true});
  h.terminal.PressFunction(1);
  h.terminal.PressFunction(2);
  h.terminal.Type("y");
  // The length is given because the string starts with a zero byte, which would otherwise end it
  // at once; '<' is byte 60. F1 was pressed earlier but does not show up.
  EXPECT_EQ(h.console.ReadKey(), std::string("\0<", 2));  // F2 is scan code 60
  EXPECT_EQ(h.console.ReadKey(), "y");
  EXPECT_EQ(h.console.ReadKey(), "");
}

}  // namespace
}  // namespace zimvel
