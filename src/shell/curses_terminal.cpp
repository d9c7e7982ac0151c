#include "shell/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>

#include "shell/child_group.h"
#include "shell/cp437.h"

namespace zimvel {
namespace {

// Besides the usual four, every signal whose default would end the program without a word
// (leaving the terminal raw): each ends it as a request to terminate does.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM, SIGPWR,  SIGSTKFLT};
constexpr int kTerminationCount = static_cast<int>(std::size(kTerminationSignals));
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalCount = static_cast<int>(std::size(kFatalSignals));

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reports faults from its own handlers on its own alternate stack.
constexpr bool kCatchFatalSignals = false;
#else
constexpr bool kCatchFatalSignals = true;
#endif

// What the signal handlers reach. Handlers can take no argument, so this one place is
// file-wide; it only ever describes the single open terminal.
struct SignalState {
  volatile sig_atomic_t termination = 0;  // the first termination signal's number
  volatile sig_atomic_t holding = 0;      // a change to the data file is under way
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t notify_fd = -1;  // write end of the watcher's signal pipe
  volatile sig_atomic_t open = 0;
  // Written out by a crashing program: sgr0, cnorm, rmkx, rmcup, cursor shape reset.
  char reset[512] = {};
  volatile sig_atomic_t reset_length = 0;
  termios saved_termios = {};
  volatile sig_atomic_t have_termios = 0;
  struct sigaction previous_fatal[kFatalCount] = {};
};
SignalState signal_state;

void Notify() {
  const int fd = signal_state.notify_fd;
  if (fd >= 0) {
    const char byte = 's';
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
}

void EmergencyRestore() {
  if (signal_state.reset_length > 0) {
    [[maybe_unused]] ssize_t ignored =
        write(STDOUT_FILENO, signal_state.reset, static_cast<size_t>(signal_state.reset_length));
  }
  if (signal_state.have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &signal_state.saved_termios);
}

void OnTermination(int signo) {
  const int saved_errno = errno;
  if (signal_state.termination != 0 && signal_state.holding == 0) {
    // A second request while the first is still unanswered: the program is stuck somewhere
    // that never reads keys. Leave the terminal sane and die of the signal. (Not while a change
    // to the data file is under way: it ends the program as soon as it is whole.)
    EmergencyRestore();
    EndChildGroup();
    signal(signo, SIG_DFL);
    raise(signo);
  } else if (signal_state.termination == 0) {
    signal_state.termination = signo;
    Notify();
  }
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  signal_state.resized = 1;
  Notify();
  errno = saved_errno;
}

void OnFatal(int signo, siginfo_t* info, void*) {
  EmergencyRestore();
  EndChildGroup();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signo) sigaction(signo, &signal_state.previous_fatal[i], nullptr);
  }
  // A fault repeats when the handler returns and then meets the previous handler; a signal
  // that was sent must be sent again.
  if (info == nullptr || info->si_code <= 0) raise(signo);
}

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

// A capability string without its $<..> padding, which only tputs understands.
std::string Unpadded(const char* value) {
  std::string out;
  for (const char* p = value; p != nullptr && *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void DrainPipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

bool MakePipe(int fds[2]) {
  return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white)
// to curses' order.
short CursesColour(int pc) {
  static constexpr short kOrder[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kOrder[pc & 7];
}

}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::Open(std::string& why_not) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why_not = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    why_not = "TERM is not set, so the terminal type is unknown";
    return nullptr;
  }
  if (signal_state.open) {
    why_not = "the terminal is already in use";
    return nullptr;
  }
  std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
  if (!terminal->Start(term, why_not)) return nullptr;  // the destructor undoes what was done
  return terminal;
}

CursesTerminal::~CursesTerminal() {
  Close();
}

bool CursesTerminal::Start(const char* term, std::string& why_not) {
  signal_state.open = 1;
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  if (tcgetattr(STDIN_FILENO, &signal_state.saved_termios) == 0) signal_state.have_termios = 1;
  if (!MakePipe(signal_pipe_) || !MakePipe(control_pipe_) || !MakePipe(wake_pipe_)) {
    why_not = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }

  // Ask the terminal database first: newterm leaks what it set up when the type is unknown.
  int lookup = 0;
  if (setupterm(term, STDOUT_FILENO, &lookup) != OK) {
    why_not = std::string("the terminal type '") + term + "' is unknown";
    return false;
  }
  del_curterm(cur_term);

  InstallSignalHandlers();  // before newterm, so that curses leaves these signals to us
  screen_ = newterm(term, stdout, stdin);
  if (screen_ == nullptr) {
    why_not = std::string("the terminal type '") + term + "' is unknown";
    return false;
  }
  if (Capability("cup") == nullptr) {
    why_not = std::string("the terminal type '") + term + "' cannot move the cursor";
    return false;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);

  linux_console_ = std::strncmp(term, "linux", 5) == 0;
  if (const char* ss = Capability("Ss")) cursor_style_ = ss;
  glyphs_.resize(256);
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    glyphs_[byte] = utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(b))
                          : static_cast<wchar_t>(static_cast<unsigned char>(Cp437ToAscii(b)));
  }
  SetUpColours();
  BindKeys();
  PrepareEmergencyReset();

  if (kCatchFatalSignals) InstallFatalHandlers();
  return true;
}

void CursesTerminal::InstallSignalHandlers() {
  signal_state.notify_fd = signal_pipe_[1];
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_handler = OnTermination;
  static_assert(std::size(decltype(previous_termination_){}) == kTerminationCount);
  for (int i = 0; i < kTerminationCount; ++i) {
    sigaction(kTerminationSignals[i], &action, &previous_termination_[i]);
  }
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previous_winch_);
  sigaction(SIGTSTP, nullptr, &previous_tstp_);  // curses installs its own; put back on close
  handlers_installed_ = true;
}

void CursesTerminal::InstallFatalHandlers() {
  constexpr size_t kStackSize = 64 * 1024;
  alternate_stack_ = std::make_unique<char[]>(kStackSize);
  stack_t stack = {};
  stack.ss_sp = alternate_stack_.get();
  stack.ss_size = kStackSize;
  sigaltstack(&stack, &previous_stack_);
  struct sigaction fatal = {};
  sigfillset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], &fatal, &signal_state.previous_fatal[i]);
  }
  fatal_handlers_installed_ = true;
}

void CursesTerminal::SetUpColours() {
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // so pair 0 and the margins are the PC's
  if (COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16) {
    colours_ = Colours::kSixteen;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(CursesColour(fg) + (fg >= 8 ? 8 : 0)), CursesColour(bg));
      }
    }
  } else if (COLOR_PAIRS >= 64) {
    // Eight colours, brightness as bold. White on black is pair 0, which cannot be set.
    colours_ = Colours::kEight;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        const int pair = bg * 8 + (7 - fg);
        if (pair != 0) init_pair(static_cast<short>(pair), CursesColour(fg), CursesColour(bg));
      }
    }
  }
}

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

void CursesTerminal::PrepareEmergencyReset() {
  std::string reset;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (const char* value = Capability(name)) reset += Unpadded(value);
  }
  if (!linux_console_) reset += "\x1b[0 q";
  const size_t length = std::min(reset.size(), sizeof signal_state.reset);
  std::memcpy(signal_state.reset, reset.data(), length);
  signal_state.reset_length = static_cast<sig_atomic_t>(length);
}

void CursesTerminal::Close() {
  if (watcher_.joinable()) {
    const char stop = 'q';
    [[maybe_unused]] ssize_t ignored = write(control_pipe_[1], &stop, 1);
    watcher_.join();
  }
  if (screen_ != nullptr) {
    curs_set(1);
    if (!linux_console_) WriteAll("\x1b[0 q");
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (fatal_handlers_installed_) {
    for (int i = 0; i < kFatalCount; ++i) {
      sigaction(kFatalSignals[i], &signal_state.previous_fatal[i], nullptr);
    }
    sigaltstack(&previous_stack_, nullptr);
    fatal_handlers_installed_ = false;
  }
  if (handlers_installed_) {
    for (int i = 0; i < kTerminationCount; ++i) {
      sigaction(kTerminationSignals[i], &previous_termination_[i], nullptr);
    }
    sigaction(SIGWINCH, &previous_winch_, nullptr);
    sigaction(SIGTSTP, &previous_tstp_, nullptr);
    handlers_installed_ = false;
  }
  if (signal_state.open) {
    if (signal_state.have_termios) {
      tcsetattr(STDIN_FILENO, TCSANOW, &signal_state.saved_termios);
    }
    signal_state.notify_fd = -1;
    signal_state.reset_length = 0;
    signal_state.have_termios = 0;
    signal_state.termination = 0;
    signal_state.resized = 0;
    signal_state.open = 0;
  }
  ClosePipe(signal_pipe_);
  ClosePipe(control_pipe_);
  ClosePipe(wake_pipe_);
}

// --- Waiting for the keyboard -----------------------------------------------------------------

void CursesTerminal::StartWatcher() {
  if (watcher_.joinable() || screen_ == nullptr) return;
  // The watcher takes no signal that the program thread handles, or a handler might run
  // there; faults stay deliverable so a crash in it still restores the terminal.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  for (int signo : kFatalSignals) sigdelset(&all, signo);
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
  signal_state.holding = hold ? 1 : 0;
  // What waited must act at the very next step.
  if (!hold && (signal_state.termination != 0 || hung_up_)) RaiseAttention();
}

void CursesTerminal::ThrowIfEnding() const {
  if (signal_state.holding != 0) return;
  if (const int signo = signal_state.termination; signo != 0) throw EndOfProgram{128 + signo};
  if (hung_up_) throw EndOfProgram{128 + SIGHUP};
}

void CursesTerminal::HandleSignals() {
  ThrowIfEnding();
  if (signal_state.resized) {
    signal_state.resized = 0;
    ApplyResize();
  }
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

// --- Drawing ------------------------------------------------------------------------------------

void CursesTerminal::ApplyResize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  repaint_ = true;
  Paint();
}

void CursesTerminal::Redraw() {
  if (screen_ == nullptr) return;
  clearok(curscr, TRUE);
  repaint_ = true;
  Paint();
}

void CursesTerminal::Show(const ScreenModel& screen) {
  StartWatcher();
  if (have_model_ && !repaint_ && &screen == shown_from_ && screen.Version() == shown_version_) {
    return;
  }
  shown_ = screen;
  shown_from_ = &screen;
  shown_version_ = screen.Version();
  have_model_ = true;
  Paint();
}

void CursesTerminal::Bell() {
  beep();
}

void CursesTerminal::Paint() {
  if (screen_ == nullptr) return;
  const bool small = LINES < kRows || COLS < kColumns;
  if (small) {
    if (showing_notice_ && !repaint_) return;  // the notice depends on the size alone
    PaintNotice();
  } else {
    if (showing_notice_ || repaint_) werase(stdscr);
    if (have_model_) PaintModel();
  }
  showing_notice_ = small;
  repaint_ = false;
  wnoutrefresh(stdscr);
  doupdate();
  UpdateCursor(!small && have_model_ && shown_.Cursor() != CursorShape::kHidden);
}

void CursesTerminal::PaintModel() {
  cchar_t row[kColumns];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell cell = shown_.At(r, c);
      const int fg = cell.attr & 15;
      const int bg = (cell.attr >> 4) & 7;
      attr_t attrs = (cell.attr & 128) != 0 ? A_BLINK : A_NORMAL;
      short pair = 0;
      switch (colours_) {
        case Colours::kSixteen:
          pair = static_cast<short>(1 + bg * 16 + fg);
          break;
        case Colours::kEight:
          pair = static_cast<short>(bg * 8 + (7 - (fg & 7)));
          if (fg >= 8) attrs |= A_BOLD;
          break;
        case Colours::kNone:
          if (bg != 0) attrs |= A_REVERSE;
          if (fg >= 8) attrs |= A_BOLD;
          break;
      }
      const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
      setcchar(&row[c - 1], text, attrs, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, r - 1, 0, row, kColumns);
  }
  const int column = std::min(shown_.Column(), kColumns);  // a pending wrap sits on column 80
  wmove(stdscr, shown_.Row() - 1, column - 1);
}

void CursesTerminal::PaintNotice() {
  werase(stdscr);
  const std::string notice = "Zimvel needs a terminal of at least 80x25; this one is " +
                             std::to_string(COLS) + "x" + std::to_string(LINES) +
                             ". Please enlarge it.";
  // Word-wrapped to the width there is.
  const size_t width = static_cast<size_t>(std::max(COLS, 1));
  int row = 0;
  size_t start = 0;
  while (start < notice.size() && row < LINES) {
    size_t end = std::min(start + width, notice.size());
    if (end < notice.size()) {
      const size_t space = notice.rfind(' ', end);
      if (space != std::string::npos && space > start) end = space;
    }
    mvwaddnstr(stdscr, row++, 0, notice.c_str() + start, static_cast<int>(end - start));
    start = end;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
}

void CursesTerminal::UpdateCursor(bool visible) {
  const CursorShape shape = shown_.Cursor();
  // The Linux console knows no DECSCUSR; its "very visible" cursor is the larger one.
  int visibility = 0;
  if (visible) visibility = linux_console_ && shape == CursorShape::kHalfBlock ? 2 : 1;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  if (!visible || linux_console_ || shape_sent_ == shape) return;
  const int style = shape == CursorShape::kUnderline ? 4 : 2;  // steady underline, steady block
  std::string sequence;
  if (!cursor_style_.empty()) {
    sequence = Unpadded(tiparm(cursor_style_.c_str(), style));
  } else {
    sequence = "\x1b[" + std::to_string(style) + " q";
  }
  std::fflush(stdout);
  WriteAll(sequence);  // after doupdate, which has written out everything curses holds
  shape_sent_ = shape;
}

}  // namespace zimvel
