// The user's editor on a private file of the memo's text, the way git runs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zimvel {

// The private file made for the editor: its path, and which file it is.
struct PrivateFile {
  std::string path;  // empty when none could be made
  dev_t device = 0;
  ino_t inode = 0;
};

// A new file only this user may read (mode 0600, made by mkstemp) under $TMPDIR, or /tmp,
// holding `text`. Its path empty, with `why` set, when it cannot be made.
PrivateFile WritePrivateFile(std::string_view text, std::string& why);

// The whole of `file` as the editor left it, or false with `why` set. A folder such as a
// shared $TMPDIR may let another user put something else under the path while the editor runs
// (a link to a file this user may read, a file of their own): only the very file made is
// read, opened without following a link, and anything else is left unread.
bool ReadBackPrivateFile(const PrivateFile& file, std::string& text, std::string& why);

// The editor that $VISUAL names, else $EDITOR, else vi.
std::string EditorCommand();

// Runs `editor` on `path` as /bin/sh -c '<editor> "$@"' <editor> <path>, so that an editor with
// arguments ("code --wait") works, with this program's terminal; waits for it, while Ctrl+C and
// Ctrl+\ are left to the editor. Its exit status, 128+N when signal N ended it, 127 when no
// shell could be run.
int RunEditor(const std::string& editor, const std::string& path);

}  // namespace zimvel
