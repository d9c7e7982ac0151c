/*
 * Opens the terminal through curses, sets it up for full-screen drawing and raw key reading, and
 * undoes that on close. Open checks the preconditions, then Start claims the signals, creates the
 * pipes, starts curses, and builds the glyph table, colours and key bindings. A failure at any
 * step returns through the destructor, so Close has to cope with a half-started object. Close
 * stops the watcher thread first, then ends curses, gives the signals back and closes the pipes.
 * The helpers at the top handle terminfo strings and raw descriptor output.
 */
#include "terminal/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "base/cp437.h"
#include "terminal/curses_helpers.h"

namespace zimvel {

namespace curses_helpers {

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  // (char*)-1 is how tigetstr says the name is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

// Drops terminfo padding marks, which are delays for curses to carry out and would show as text if
// written raw: "ab$<5>c" becomes "abc". A "$<" with no closing ">" is copied as it stands, and
// null gives an empty string.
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

// Carries on after a short write: if 3 of 10 bytes went out, the next call starts at offset 3 with
// 7 left. Errors other than an interruption drop the rest silently.
void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Needs a non-blocking descriptor; on a blocking one the read after the last byte would hang while
// the write end is open.
void DrainPipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace curses_helpers

using namespace curses_helpers;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reports faults from its own handlers on its own alternate stack.
constexpr bool kCatchFatalSignals = false;
#else
constexpr bool kCatchFatalSignals = true;
#endif

bool MakePipe(int fds[2]) {
  // Non-blocking also keeps a signal handler from hanging on a full pipe.
  return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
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
  if (TerminalSignals::Taken()) {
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
  // Comes before curses touches the terminal, so the modes saved here are the ones found.
  signals_.Claim();
  // The codeset query below reads the locale set here; without it the "C" locale would apply.
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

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

  signals_.InstallHandlers(signal_pipe_[1]);  // before newterm: curses leaves them to us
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

  // A prefix match, so variants such as "linux-16color" count too.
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

  if (kCatchFatalSignals) signals_.InstallFatalHandlers();
  return true;
}

void CursesTerminal::PrepareEmergencyReset() {
  std::string reset;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (const char* value = Capability(name)) reset += Unpadded(value);
  }
  if (!linux_console_) reset += "\x1b[0 q";
  signals_.SetEmergencyReset(reset);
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
  // Follows endwin, so the saved modes have the last word, and precedes closing the pipes, so no
  // handler writes to a closed descriptor.
  signals_.Release();
  ClosePipe(signal_pipe_);
  ClosePipe(control_pipe_);
  ClosePipe(wake_pipe_);
}

}  // namespace zimvel
