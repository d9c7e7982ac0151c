// The commit message of a sync: the memos added, edited and removed between two versions of
// the data file, compared memo by memo.
#include <gtest/gtest.h>

#include <string>

#include "commands/sync_command.h"

namespace zimvel {
namespace {

TEST(SyncSummary, CountsTheMemosThatChanged) {
  const std::string a = "A\r\na1\r\n**\r\n", b = "B\r\n**\r\n", c = "C\r\nc1\r\nc2\r\n**\r\n";
  const std::string a_edited = "A\r\na1 and more\r\n**\r\n", d = "D\r\n**\r\n";
  struct Case {
    std::string before, after, summary;
  };
  const Case cases[] = {
      {"", a, "Added 1 memo"},
      {"", a + b + c, "Added 3 memos"},
      {a, a + b + d, "Added 2 memos"},
      {a + b + c, a + c, "Removed 1 memo"},
      {a + b + c, "", "Removed 3 memos"},
      {a + b + c, a_edited + b + c, "Edited 1 memo"},
      // In one place, a memo of another title is another memo, not an edit of the one gone.
      {a, b, "Added 1 memo, removed 1"},
      {a + b, a_edited + d, "Added 1 memo, edited 1, removed 1"},
      {a + b, d + a_edited, "Added 1 memo, edited 1, removed 1"},
      // An edit beside an addition and a removal elsewhere: each counted where it stands.
      {a + b + c, a_edited + c + d, "Added 1 memo, edited 1, removed 1"},
      {a + b, b + a, "Reordered the memos"},  // the same memos, by hand in another order
      // Duplicates are memos of their own: one copy more is one memo added, one fewer removed.
      {a + a, a + a + a, "Added 1 memo"},
      {a + a + b, a + b, "Removed 1 memo"},
      // A memo's bytes are all of it: an end line in LF alone is another line, not the end.
      {a, "A\r\na1\r\n**\n", "Edited 1 memo"},
      // What follows the first Ctrl-Z, or a NUL inside a line, is no memo's.
      {a + "\x1a" + "tail", a + "\x1a" + "other tail", "Changed the data file outside its memos"},
      {a + "\x1a", a + "\x1a" + b, "Changed the data file outside its memos"},
      // A last memo without its end line is a memo; closing it edits it.
      {a + "B\r\nb1", a + "B\r\nb1\r\n**\r\n", "Edited 1 memo"},
      {a, a + "B\r\nb1", "Added 1 memo"},
      // Memos split as the readers split them: a title is never an end line, and a CR right
      // after a line feed stays in the line.
      {"", "**\r\n**\r\n", "Added 1 memo"},
      {a, a + "**\r\nx\r\n**\r\n", "Added 1 memo"},
      {"", "A\r\nx\n\r**\r\nB\r\n**\r\n", "Added 1 memo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangeSummary(c.before, c.after), c.summary)
        << testing::PrintToString(c.before) << " -> " << testing::PrintToString(c.after);
  }
}

}  // namespace
}  // namespace zimvel
