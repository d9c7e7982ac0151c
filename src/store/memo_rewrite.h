// The rewrite every change but the append takes: a memo file copied into a scratch file beside
// it, the copy made durable, then put in the file's place in one step.
#pragma once

#include <functional>
#include <string_view>

namespace zimvel {

class ChangeHost;
class FileTable;
class TextFile;

// Writes the new text into `to`, reading the old from `from`; false to change nothing.
using RewriteCopy = std::function<bool(TextFile& from, TextFile& to)>;

// The file `name` (where it leads, when it is a link) rewritten through the scratch file
// `scratch_leaf` made beside it, `copy` writing the new text: made afresh with the file's owner,
// attributes and mode bits, synced, renamed over the file, the folder synced, all under the
// writers' lock on the file and whole (the Rewrite invariants of store/memos.h). False, with
// nothing changed and the scratch file gone, when `copy` says so or the name no longer leads to
// the file copied; a failure removes the scratch file too and goes on up.
bool RewriteThrough(FileTable& files, std::string_view name, std::string_view scratch_leaf,
                    ChangeHost& host, const RewriteCopy& copy);

}  // namespace zimvel
