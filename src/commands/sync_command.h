// sync: the data file carried between machines by git, memo-wise merged by `zimvel merge`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zimvel {

class Directory;

// What changed from the data file `before` to `after` (their bytes), memo by memo, as a
// commit message: "Added 2 memos, edited 1, removed 1". A memo is compared whole (its title,
// lines and end line as the file holds them, read up to the first Ctrl-Z as every reader reads
// it); memos present on both sides anchor the comparison, and between two anchors a memo gone
// and a memo come with the same title pair off as edited. "Reordered the memos" when the same
// memos stand in another order, "Changed the data file outside its memos" when they are the
// same.
std::string ChangeSummary(std::string_view before, std::string_view after);

// The current directory (the data directory) must lie in a git work tree. Sets up the
// memo-wise merge for the data file there on first use (a .gitattributes line and the
// repository's own config, nothing global), commits the data file when it changed (and
// .gitattributes, nothing else), pulls with a merge and pushes: to the upstream, or, with no
// upstream and exactly one remote, to that remote's branch of the same name, set as the
// upstream. With no remote it commits and says nothing was sent. Each step is said on
// `messages`; git's own output goes there as git prints it. Status 0, or 1 with the failed
// git command named after git's output.
int SyncDataFile(const Directory& directory, std::FILE* messages);

}  // namespace zimvel
