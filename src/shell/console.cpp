#include "shell/console.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/date_line.h"
#include "base/failure.h"
#include "base/text.h"

namespace zimvel {
namespace {

// The console draws at most this often while output keeps coming.
constexpr auto kFlushInterval = std::chrono::milliseconds(8);

// A pause counts 18 ticks a second plus one every five seconds, at 18.2 ticks a second.
Duration PauseLength(int seconds) {
  const long ticks = 18L * seconds + std::lround(seconds / 5.0);
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(ticks / 18.2));
}

}  // namespace

Console::Console(Terminal& terminal, const Clock& clock, KeyTrapTable& traps, FileFinder find_file)
    : terminal_(terminal), clock_(clock), traps_(traps), find_file_(std::move(find_file)) {
  terminal_.SetAttentionFlag(traps_.CheckRequestFlag());
  traps_.SetBeforeInterceptionStarts([this] { PumpInput(); });
}

void Console::CheckTraps() {
  traps_.ClearCheckRequest();
  PumpInput();
  traps_.Collect();
  if (const std::optional<int> key = traps_.TakeDue()) traps_.Enter(*key);
}

void Console::PumpInput(bool collect_each) {
  arrived_.clear();
  terminal_.TakeKeys(arrived_);
  // Keys pressed while the terminal asks for more room would act on a screen nobody can see
  // (F3, then typed text, becomes a memo; F5 and y delete the data file): they are thrown
  // away with one bell, so the user hears that they did nothing.
  if (!arrived_.empty() && terminal_.AsksForMoreRoom()) {
    arrived_.clear();
    terminal_.Bell();
    return;
  }
  for (const KeyStroke key : arrived_) {
    pressed_since_pump_ = true;
    if (!traps_.Intercept(key.FunctionNumber())) {
      queue_.push_back(key);
    } else if (collect_each) {
      traps_.Collect();
    }
  }
}

void Console::RingBells() {
  for (int bells = screen_.TakeBells(); bells > 0; --bells) terminal_.Bell();
}

void Console::Flush() {
  RingBells();
  terminal_.Show(screen_);
  painted_version_ = screen_.Version();
  last_flush_ = clock_.Monotonic();
}

void Console::FlushSoon() {
  if (clock_.Monotonic() - last_flush_ >= kFlushInterval) Flush();
}

void Console::SetColour(int foreground, int background) {
  Step();
  screen_.SetColour(foreground, background);
}

void Console::MoveCursor(int row, int column) {
  Step();
  screen_.MoveCursor(row, column);
}

void Console::ClearScreen() {
  Step();
  screen_.ClearScreen();
  FlushSoon();
}

void Console::SetScrollWindow(int top, int bottom) {
  Step();
  screen_.SetScrollWindow(top, bottom);
}

void Console::ResetScrollWindow() {
  Step();
  screen_.ResetScrollWindow();
}

void Console::WriteText(std::string_view text, bool line_end) {
  Step();
  screen_.WriteText(text, line_end);
  FlushSoon();
}

void Console::AdvanceToColumn(int n) {
  Step();
  screen_.AdvanceToColumn(n);
}

void Console::WriteNumberField(std::string_view format, double number) {
  Step();
  screen_.WriteNumberField(format, number);
}

std::string Console::ReadKey() {
  Step();
  terminal_.NoteKeyRead();
  PumpInput();
  std::string text;
  if (!queue_.empty()) {
    text = queue_.front().Text();
    queue_.pop_front();
  }
  Step();
  return text;
}

std::string Console::UpperCase(std::string_view text) {
  Step();
  return zimvel::UpperCase(text);
}

std::string Console::RepeatChar(int n, int character_code) {
  Step();
  return zimvel::RepeatChar(n, character_code);
}

std::string Console::Blanks(int n) {
  Step();
  return zimvel::Blanks(n);
}

void Console::Pause(int seconds) {
  Step();
  if (seconds < 0) throw Failure(FailureCode::kIllegalFunctionCall);
  PumpInput();  // keys typed before the pause began do not end it
  pressed_since_pump_ = false;
  const MonoTime deadline = clock_.Monotonic() + PauseLength(seconds);
  Flush();
  while (!pressed_since_pump_ && clock_.Monotonic() < deadline) {
    terminal_.WaitForInput(deadline);
    PumpInput();
  }
  Step();
}

float Console::SecondsSinceMidnight() {
  Step();
  const LocalTime now = clock_.Now();
  const int hundredths = now.microsecond / 10000;
  return static_cast<float>(now.hour * 3600 + now.minute * 60 + now.second) +
         static_cast<float>(hundredths) / 100.0f;
}

std::string Console::DateText() {
  Step();
  return DateTextOf(clock_.Now());
}

std::string Console::TimeText() {
  Step();
  const LocalTime now = clock_.Now();
  const int seconds =
      now.hour * 3600 + now.minute * 60 + now.second + (now.microsecond >= 500000 ? 1 : 0);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

MonoTime Console::NextTimeTextChange() const {
  // The rounded second turns over at each half second. Local time itself jumps only at whole
  // seconds: at midnight, where 24:00:00 gives way to 00:00:00, and where summer time starts
  // or ends. Waking at both kinds of moment misses no change of the text.
  constexpr int kHalfSecond = 500000;
  const int wait = kHalfSecond - clock_.Now().microsecond % kHalfSecond;
  return clock_.Monotonic() + std::chrono::microseconds(wait + 1000);
}

std::string Console::FindFile(std::string_view pattern) {
  StepBeforeWaiting();  // the directory is read: on a slow disk that is a wait
  return find_file_(pattern);
}

void Console::EndProgram() {
  Step();
  Flush();
  throw EndOfProgram{0};
}

void Console::Idle(std::optional<MonoTime> deadline) {
  Flush();
  if (!queue_.empty() || traps_.CheckRequested()) return;
  terminal_.WaitForInput(deadline);
}

KeyStroke Console::WaitForTypedKey() {
  for (;;) {
    PumpInput(/*collect_each=*/true);  // a prompt lines keys up in the order pressed
    if (!queue_.empty()) {
      const KeyStroke key = queue_.front();
      queue_.pop_front();
      return key;
    }
    Flush();
    terminal_.WaitForInput(std::nullopt);
  }
}

void Console::DiscardTypedKeys() {
  PumpInput();
  queue_.clear();
}

KeyStroke Console::WaitForAnyKeyPress() {
  Flush();
  for (;;) {
    arrived_.clear();
    terminal_.TakeKeys(arrived_);
    if (!arrived_.empty()) return arrived_.front();
    terminal_.WaitForInput(std::nullopt);
  }
}

}  // namespace zimvel
