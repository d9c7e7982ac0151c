// zimvel merge: memo files merged memo by memo, the result written over OURS (the form git's
// merge drivers take), or two files' union when there is no base (a file-sync tool's conflict
// copy).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "commands/text_out.h"

namespace zimvel {

class ChangeHost;
class FileTable;

// `files` is BASE OURS THEIRS or OURS THEIRS, each named relative to `table`'s directory.
// Merges them (MergeMemoFiles) and says on `messages`, one line each, every stretch where
// both versions were kept and every edit kept against a removal, titles in `form`. Exit
// status: 0 merged, 1 a file failed or OURS was replaced meanwhile (then OURS is as it was).
int MergeFiles(FileTable& table, const std::vector<std::string>& files, ChangeHost& host,
               TextForm form, std::FILE* messages);

}  // namespace zimvel
