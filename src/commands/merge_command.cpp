/*
 * Merges two or three memo files into OURS and words the result for the user. MergeFiles picks out
 * the roles of the paths, runs MergeMemoFiles, and turns a thrown Failure or an unmerged outcome
 * into one message and kRefused. Only a merged outcome has its stretches reported, each worded by
 * Said, which leans on Numbers for the memo numbers.
 */
#include "commands/merge_command.h"

#include <string>

#include "base/failure.h"
#include "commands/change_commands.h"
#include "commands/exit_status.h"
#include "store/memos.h"

namespace zimvel {
namespace {

std::string Numbers(const MergedStretch& stretch) {
  if (stretch.first == stretch.last) return "memo " + std::to_string(stretch.first);
  return "memos " + std::to_string(stretch.first) + "-" + std::to_string(stretch.last);
}

std::string Said(const MergedStretch& stretch, TextForm form) {
  const std::string title = TextInForm(stretch.title, form);
  if (stretch.kind == MergeNote::Kind::kKeptBoth) {
    // Both versions of one memo are two memos: the one memo the user knows is named.
    const std::string what = stretch.last == stretch.first + 1
                                 ? "memo " + std::to_string(stretch.first)
                                 : Numbers(stretch);
    return "kept both versions of " + what + ": " + title;
  }
  return "kept " + Numbers(stretch) + ", edited on one side and removed on the other: " + title;
}

}  // namespace

int MergeFiles(FileTable& table, const std::vector<std::string>& files, ChangeHost& host,
               TextForm form, std::FILE* messages) {
  // The caller must pass two or three paths, as nothing here checks the count: with three, OURS
  // and THEIRS are at 1 and 2; with two, at 0 and 1, and the base is null.
  const bool three_way = files.size() == 3;
  const std::string* base = three_way ? &files[0] : nullptr;
  const std::string& ours = files[three_way ? 1 : 0];
  const std::string& theirs = files[three_way ? 2 : 1];
  // Starts as OURS so that the message in the catch has a file to name even if the merge throws
  // before it sets another.
  std::string failing = ours;
  MergeOutcome outcome;
  try {
    outcome = MergeMemoFiles(table, base, ours, theirs, host, failing);
  } catch (const Failure& failure) {
    Say(messages, failing + ": " + failure.Message() + "; nothing was written");
    return kRefused;
  }
  if (!outcome.merged) {
    Say(messages, ours + ": deleted or replaced by another program meanwhile; nothing was written");
    return kRefused;
  }
  for (const MergedStretch& stretch : outcome.stretches) Say(messages, Said(stretch, form));
  if (outcome.tails_differ) Say(messages, "kept OURS' bytes after the Ctrl-Z; THEIRS' differ");
  return kDone;
}

}  // namespace zimvel
