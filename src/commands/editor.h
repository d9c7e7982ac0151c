// The user's editor on a private file of the memo's text, the way git runs it.
#pragma once

#include <string>
#include <string_view>

namespace zimvel {

// A new file only this user may read (mode 0600, made by mkstemp) under $TMPDIR, or /tmp,
// holding `text`. Its path, or empty with `why` set.
std::string WritePrivateFile(std::string_view text, std::string& why);

// The whole of a file, or false with `why` set.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why);

// The editor that $VISUAL names, else $EDITOR, else vi.
std::string EditorCommand();

// Runs `editor` on `path` as /bin/sh -c '<editor> "$@"' <editor> <path>, so that an editor with
// arguments ("code --wait") works, with this program's terminal; waits for it, while Ctrl+C and
// Ctrl+\ are left to the editor. Its exit status, 128+N when signal N ended it, 127 when no
// shell could be run.
int RunEditor(const std::string& editor, const std::string& path);

}  // namespace zimvel
