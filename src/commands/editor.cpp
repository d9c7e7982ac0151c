#include "commands/editor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "commands/read_to_end.h"

namespace zimvel {
namespace {

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

PrivateFile WritePrivateFile(std::string_view text, std::string& why) {
  const char* folder = Setting("TMPDIR");
  std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/zimvel-memo-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    why = Reason(path);
    return {};
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) {
    why = Reason(path);
    ::close(fd);
    ::unlink(path.c_str());
    return {};
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      why = Reason(path);
      ::close(fd);
      ::unlink(path.c_str());
      return {};
    }
    done += static_cast<size_t>(written);
  }
  if (::close(fd) != 0) {
    why = Reason(path);
    ::unlink(path.c_str());
    return {};
  }
  return {path, made.st_dev, made.st_ino};
}

bool ReadBackPrivateFile(const PrivateFile& file, std::string& text, std::string& why) {
  const std::string replaced = file.path +
                               " is no longer the file made for the editor (something else was "
                               "put in its place); it was not read";
  // Without following a link, and without waiting on a pipe put there.
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? replaced : Reason(file.path);
    return false;
  }
  // The descriptor's own file, so that nothing can be swapped in between the look and the read.
  // The owner as well: a file of another user's may come to have the same inode number once the
  // one made is removed.
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    why = Reason(file.path);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(now.st_mode) || now.st_dev != file.device || now.st_ino != file.inode ||
      now.st_uid != ::geteuid()) {
    why = replaced;
    ::close(fd);
    return false;
  }
  const bool read = ReadToEnd(fd, text);
  if (!read) why = Reason(file.path);
  ::close(fd);
  return read;
}

std::string EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    if (const char* editor = Setting(name)) return editor;
  }
  return "vi";
}

int RunEditor(const std::string& editor, const std::string& path) {
  const std::string script = editor + " \"$@\"";
  // While the editor runs, Ctrl+C and Ctrl+\ are the editor's to take: they must not end the
  // command and leave the editor behind.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t child = ::fork();
  if (child == 0) {
    // The editor starts as any program does: what this one ignores it does not.
    for (const int number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(number, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), editor.c_str(), path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  int result = 127;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace zimvel
