// The user's editor on a private file of the memo's text, the way git runs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zimvel {

// The private folder made for the editor and the file of the text in it. The folder's
// descriptor stays open until this is destroyed, so that the file is read back from this very
// folder whatever is later put under its path.
class PrivateFile {
 public:
  PrivateFile() = default;
  PrivateFile(std::string folder, int folder_fd);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&&) = delete;

  const std::string& folder() const { return folder_; }  // empty when none could be made
  const std::string& path() const { return path_; }      // the file, for the editor
  int folder_fd() const { return folder_fd_; }

 private:
  std::string folder_;
  std::string path_;
  int folder_fd_ = -1;
};

// A new folder only this user may enter (mode 0700, made by mkdtemp) under $TMPDIR, or /tmp,
// holding one file (mode 0600) of `text`. Its folder empty, with `why` set, when it cannot be
// made.
PrivateFile WritePrivateFile(std::string_view text, std::string& why);

// The whole of the file as the editor left it, or false with `why` set. It is read through the
// folder's held descriptor, so a folder put in place of ours under the same path (as another
// user may in a shared $TMPDIR) is never read; as no other user may write into our folder, the
// file may be a new one the editor renamed into place, or a hard link it made, but it must be
// a regular file of this user's: a link is not followed, a pipe not waited on, and anything
// else is left unread.
bool ReadBackPrivateFile(const PrivateFile& file, std::string& text, std::string& why);

// Removes what stands under the file's name in the folder (never following a link, a folder
// only when empty), then the folder, when its path still names the folder made.
void RemovePrivateFile(const PrivateFile& file);

// The editor that $VISUAL names, else $EDITOR, else vi.
std::string EditorCommand();

// Runs `editor` on `path` as /bin/sh -c '<editor> "$@"' <editor> <path>, so that an editor with
// arguments ("code --wait") works, with this program's terminal; waits for it, while Ctrl+C and
// Ctrl+\ are left to the editor. Its exit status, 128+N when signal N ended it, 127 when no
// shell could be run.
int RunEditor(const std::string& editor, const std::string& path);

}  // namespace zimvel
