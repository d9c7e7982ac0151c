// The curses terminal's keyboard: the watcher thread that notices input while the program is
// busy, the keys as curses reads them, the signals acted on at each terminal call, and waiting.
#include <curses.h>
#include <poll.h>
#include <pthread.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "terminal/curses_helpers.h"
#include "terminal/curses_terminal.h"

namespace zimvel {

using namespace curses_helpers;

namespace {
constexpr uint8_t kCtrlC = 3;  // as a terminal in raw mode sends it
}  // namespace

void CursesTerminal::BindKeys() {
  auto code_of = [](const char* name) {
    const char* sequence = Capability(name);
    const int code = sequence != nullptr ? key_defined(sequence) : 0;
    return code > 0 ? code : 0;
  };
  codes_.ctrl_left = code_of("kLFT5");
  codes_.ctrl_right = code_of("kRIT5");
  codes_.ctrl_home = code_of("kHOM5");
  codes_.ctrl_end = code_of("kEND5");
  codes_.ctrl_page_down = code_of("kNXT5");
  const char* f13 = Capability("kf13");
  codes_.linux_function_keys = f13 != nullptr && std::strcmp(f13, "\x1b[25~") == 0;
  codes_.single_byte_input = !utf8_;
  const char* mouse = Capability("kmous");
  if (mouse != nullptr && std::strcmp(mouse, "\x1b[<") == 0) {
    codes_.mouse_tail = RuntimeKeyCodes::MouseTail::kSgr;
  } else if (mouse != nullptr && std::strcmp(mouse, "\x1b[M") == 0) {
    codes_.mouse_tail = RuntimeKeyCodes::MouseTail::kX10;
  }

  // Codes of our own, one per key, above everything curses hands out.
  std::map<int, int> own_code;  // key (code << 8 | scan) -> key number
  int next_free = 0x3000;
  for (const KeySequence& sequence : CommonKeySequences()) {
    const int existing = key_defined(sequence.bytes.c_str());
    if (existing > 0 && !DecodeKey(true, static_cast<uint32_t>(existing), codes_).key) {
      codes_.bound.emplace(existing, sequence.key);  // e.g. an extended terminfo key like kUP3
    }
    if (existing != 0) continue;  // known to curses already, or in conflict with a known one
    const int id = sequence.key.code << 8 | sequence.key.scan;
    auto [slot, added] = own_code.emplace(id, 0);
    if (added) {
      for (;;) {
        char* taken = keybound(next_free, 0);
        if (taken == nullptr) break;
        std::free(taken);
        ++next_free;
      }
      slot->second = next_free++;
      codes_.bound.emplace(slot->second, sequence.key);
    }
    define_key(sequence.bytes.c_str(), slot->second);
  }
  // On the Linux console Shift+F1 and Shift+F2 send what terminfo calls F11 and F12, so they
  // cannot be told from those keys; nothing here can change that.
}

void CursesTerminal::StartWatcher() {
  if (watcher_.joinable() || screen_ == nullptr) return;
  // The watcher takes no signal that the program thread handles, or a handler might run
  // there; faults stay deliverable so a crash in it still restores the terminal.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  TerminalSignals::LeaveFatal(all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  watcher_ = std::thread([this] { Watch(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void CursesTerminal::Watch() {
  bool armed = true;
  for (;;) {
    pollfd fds[3] = {{signal_pipe_[0], POLLIN, 0},
                     {control_pipe_[0], POLLIN, 0},
                     {armed ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      DrainPipe(signal_pipe_[0]);
      const char byte = 's';
      [[maybe_unused]] ssize_t ignored = write(wake_pipe_[1], &byte, 1);
      RaiseAttention();
    }
    if (fds[1].revents != 0) {
      char buffer[16];
      const ssize_t n = read(control_pipe_[0], buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == 'q') return;
        armed = true;
      }
    }
    if (armed && fds[2].revents != 0) {
      if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hung_up_ = true;
      // poll reports a readable terminal until the program reads it: stop watching until
      // TakeKeys says it has.
      armed = false;
      watcher_waiting_ = true;
      RaiseAttention();
    }
  }
}

void CursesTerminal::HoldEnding(bool hold) {
  TerminalSignals::HoldEnding(hold);
  // What waited must act at the very next step.
  if (!hold && (TerminalSignals::Termination() != 0 || hung_up_ || quit_from_notice_)) {
    RaiseAttention();
  }
}

void CursesTerminal::ThrowIfEnding() const {
  if (TerminalSignals::EndingHeld()) return;
  if (const int signo = TerminalSignals::Termination(); signo != 0) throw EndOfProgram{128 + signo};
  if (hung_up_) throw EndOfProgram{128 + SIGHUP};
}

void CursesTerminal::HandleSignals() {
  ThrowIfEnding();
  // A quit from the notice ends as F7 on the main menu does: a clear screen, status 0.
  if (quit_from_notice_ && !TerminalSignals::EndingHeld()) {
    werase(stdscr);
    wnoutrefresh(stdscr);
    doupdate();
    throw EndOfProgram{0};
  }
  if (TerminalSignals::TakeResize()) ApplyResize();
}

void CursesTerminal::TakeKeys(std::vector<KeyStroke>& keys) {
  StartWatcher();
  HandleSignals();
  DrainPipe(wake_pipe_[0]);
  bool rang = false;
  const auto deliver = [&](const DecodedKey& decoded) {
    if (decoded.ring_bell && !rang) {
      Bell();
      rang = true;  // one bell for the bytes of one unshowable character
    }
    if (decoded.key) {
      // Ctrl+L repaints the whole terminal, as in other full-screen programs; the key itself
      // still goes to the program, whose prompts answer it with the bell.
      if (*decoded.key == KeyStroke::Char(12)) Redraw();
      // The notice's way out: every other key pressed meanwhile the console throws away.
      if (showing_notice_ &&
          (decoded.key->FunctionNumber() == 7 || *decoded.key == KeyStroke::Char(kCtrlC))) {
        quit_from_notice_ = true;
      }
      keys.push_back(*decoded.key);
    }
  };
  std::vector<DecodedKey> decoded;
  // curses reads one byte at a time and keeps what it has not matched yet: read until it has
  // nothing left, or keys would stay behind.
  for (;;) {
    bool is_key_code = false;
    uint32_t value = 0;
    if (utf8_) {
      wint_t ch = 0;
      const int status = wget_wch(stdscr, &ch);
      if (status == ERR) break;
      is_key_code = status == KEY_CODE_YES;
      value = static_cast<uint32_t>(ch);
    } else {
      // Byte by byte: wget_wch under a single-byte locale would take a non-ASCII byte as the
      // start of a character and swallow the keys after it.
      const int ch = wgetch(stdscr);
      if (ch == ERR) break;
      is_key_code = ch >= KEY_MIN;
      value = static_cast<uint32_t>(ch);
    }
    if (is_key_code && value == KEY_RESIZE) continue;  // resizes come through SIGWINCH
    decoded.clear();
    key_reader_.Take(is_key_code, value, decoded);
    for (const DecodedKey& key : decoded) deliver(key);
  }
  decoded.clear();
  key_reader_.EndOfInput(decoded);
  for (const DecodedKey& key : decoded) deliver(key);
  if (watcher_waiting_.exchange(false)) {
    const char drained = 'd';
    [[maybe_unused]] ssize_t ignored = write(control_pipe_[1], &drained, 1);
  }
  HandleSignals();
}

void CursesTerminal::WaitForInput(std::optional<MonoTime> deadline) {
  StartWatcher();
  for (;;) {
    HandleSignals();
    int timeout_ms = -1;
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeout_ms = static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) return;
    if (ready == 0) return;  // the deadline
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) throw EndOfProgram{128 + SIGHUP};
    if ((fds[0].revents & POLLIN) != 0) return;
    if (fds[1].revents != 0) DrainPipe(wake_pipe_[0]);  // a signal: dealt with above
  }
}

}  // namespace zimvel
