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
#include <utility>

#include "commands/read_to_end.h"

namespace zimvel {
namespace {

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Reads errno, so it must run before a close or unlink that could change it.
std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The file's name in the private folder.
constexpr const char* kFileName = "memo.txt";

// Whether the folder held is still a folder of this user's that no other user may enter.
bool StillPrivate(int folder_fd) {
  struct stat folder {};
  return ::fstat(folder_fd, &folder) == 0 && S_ISDIR(folder.st_mode) &&
         folder.st_uid == ::geteuid() && (folder.st_mode & 077) == 0;
}

std::string NotPrivate() {
  return " is no longer a folder only this user may enter";
}

}  // namespace

PrivateFile::PrivateFile(std::string folder, int folder_fd)
    : folder_(std::move(folder)), path_(folder_ + "/" + kFileName), folder_fd_(folder_fd) {}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      folder_fd_(std::exchange(other.folder_fd_, -1)) {}

PrivateFile::~PrivateFile() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

PrivateFile WritePrivateFile(std::string_view text, std::string& why) {
  const char* temp = Setting("TMPDIR");
  std::string folder = std::string(temp != nullptr ? temp : "/tmp") + "/zimvel-memo-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    why = Reason(folder);
    return PrivateFile();
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) {
    why = Reason(folder);
    ::rmdir(folder.c_str());
    return PrivateFile();
  }
  PrivateFile made(folder, folder_fd);
  // The folder opened may already be another than the one made, in a shared $TMPDIR.
  if (!StillPrivate(folder_fd)) {
    why = made.folder() + NotPrivate();
    return PrivateFile();
  }
  const int fd =
      ::openat(folder_fd, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = Reason(made.path());
    RemovePrivateFile(made);
    return PrivateFile();
  }
  size_t done = 0;
  bool written = true;
  while (written && done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote >= 0;
    if (written) done += static_cast<size_t>(wrote);
  }
  if (!written) why = Reason(made.path());
  if (::close(fd) != 0 && written) {
    why = Reason(made.path());
    written = false;
  }
  if (!written) {
    RemovePrivateFile(made);
    return PrivateFile();
  }
  return made;
}

bool ReadBackPrivateFile(const PrivateFile& file, std::string& text, std::string& why) {
  const std::string replaced = file.path() +
                               " is no longer the file made for the editor (something else was "
                               "put in its place); it was not read";
  if (!StillPrivate(file.folder_fd())) {
    why = file.folder() + NotPrivate() + "; the editor's file was not read";
    return false;
  }
  // Without following a link, and without waiting on a pipe put there.
  const int fd =
      ::openat(file.folder_fd(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? replaced : Reason(file.path());
    return false;
  }
  // The descriptor's own file, so that nothing can be swapped in between the look and the read.
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    why = Reason(file.path());
    ::close(fd);
    return false;
  }
  if (!S_ISREG(now.st_mode) || now.st_uid != ::geteuid()) {
    why = replaced;
    ::close(fd);
    return false;
  }
  const bool read = ReadToEnd(fd, text);
  if (!read) why = Reason(file.path());
  ::close(fd);
  return read;
}

void RemovePrivateFile(const PrivateFile& file) {
  if (file.folder_fd() < 0) return;
  if (::unlinkat(file.folder_fd(), kFileName, 0) != 0 && errno == EISDIR) {
    ::unlinkat(file.folder_fd(), kFileName, AT_REMOVEDIR);
  }
  // The path may name a folder put in place of ours: that one is not ours to remove.
  struct stat held {
  }, named{};
  if (::fstat(file.folder_fd(), &held) == 0 && ::lstat(file.folder().c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    ::rmdir(file.folder().c_str());
  }
}

std::string EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    if (const char* editor = Setting(name)) return editor;
  }
  return "vi";
}

int RunEditor(const std::string& editor, const std::string& path) {
  // The shell splits `editor` into words, while "$@" keeps the path as one, spaces included.
  const std::string script = editor + " \"$@\"";
  // While the editor runs, Ctrl+C and Ctrl+\ are the editor's to take: they must not end the
  // command and leave the editor behind.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the fork, so Ctrl+C cannot end this program just as the editor starts.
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
    // Signal 9, for example, gives 137.
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace zimvel
