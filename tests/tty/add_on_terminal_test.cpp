// `add` with a terminal for its standard input: the memo is written in the user's editor, which
// gets the terminal, as `edit` runs it; the text refused or not written is kept and named.
// The real program on a pseudo-terminal, with small editor scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "tty/program_on_pty.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::ProgramOnPty;
using testing::TempDir;

constexpr milliseconds kLimit{10000};

// The path at the end of "the text is kept in PATH", or empty.
std::string KeptPath(const std::string& drawn) {
  constexpr std::string_view kKept = "the text is kept in ";
  const size_t at = drawn.find(kKept);
  if (at == std::string::npos) return "";
  const size_t from = at + kKept.size();
  return drawn.substr(from, drawn.find_first_of("\r\n", from) - from);
}

TEST(AddOnTerminal, TheMemoIsWrittenInTheEditor) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* writes;  // what the editor puts in the file, after what it was given
    int exit;            // the editor's status
    int status;
    std::string said;     // a part of what the program writes on the terminal
    std::string written;  // what the data file then holds
    bool kept;            // the editor's file kept and named
  };
  const Case cases[] = {
      {"no title",
       {"add"},
       "Groceries\\nmilk\\n\\342\\211\\241\\n",
       0,
       0,
       "Added memo 2: Groceries",
       "Old\r\n**\r\nGroceries\r\nmilk\r\n\xF0\r\n**\r\n",
       false},
      {"a title given",
       {"add", "Call back"},
       "ask about the invoice\\n",
       0,
       0,
       "Added memo 2: Call back",
       "Old\r\n**\r\nCall back\r\nask about the invoice\r\n**\r\n",
       false},
      {"a refused line",
       {"add"},
       "T\\n**\\n",
       0,
       1,
       "the text, line 2: a line that is exactly \"**\" would end the memo early; nothing was "
       "written; the text is kept in ",
       "Old\r\n**\r\n",
       true},
      {"nothing written",
       {"add"},
       "",
       0,
       1,
       "no text written in the editor; nothing was written",
       "Old\r\n**\r\n",
       false},
      {"the title left alone",
       {"add", "T"},
       "",
       0,
       1,
       "the text was left as it was; nothing was written",
       "Old\r\n**\r\n",
       false},
      {"an editor that fails after writing",
       {"add"},
       "T\\nx\\n",
       3,
       1,
       "the editor ended with status 3; nothing was written; the text is kept in ",
       "Old\r\n**\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const TempDir temp;
    dir.Write("Zimvel.Txt", "Old\r\n**\r\n");
    // The editor notes what it was given and whether it has the terminal, then writes.
    const std::string seen = dir.path() + "/seen";
    const std::string editor = "sh -c ': >" + seen +
                               "; if test -t 0 && test -t 1; then echo terminal >" + seen +
                               "; fi; cat \"$1\" >>" + seen + "; printf \"" + c.writes +
                               "\" >>\"$1\"; exit " + std::to_string(c.exit) + "' sh";
    ProgramOnPty pty;
    pty.Start(ZIMVEL_BINARY, dir.path(),
              {{"VISUAL", ""}, {"EDITOR", editor}, {"TMPDIR", temp.path()}}, c.args);
    const std::optional<int> status = pty.WaitForEnd(kLimit);
    ASSERT_TRUE(status.has_value()) << pty.Drawn();
    EXPECT_EQ(*status, c.status) << pty.Drawn();
    EXPECT_NE(pty.Drawn().find(c.said), std::string::npos) << pty.Drawn();
    EXPECT_EQ(dir.Read("seen"), c.args.size() > 1 ? "terminal\n" + c.args[1] + "\n" : "terminal\n")
        << "the editor had the terminal and the title to start from";
    EXPECT_EQ(dir.Read("Zimvel.Txt"), c.written);
    const std::string kept = KeptPath(pty.Drawn());
    EXPECT_EQ(!kept.empty(), c.kept);
    if (!kept.empty()) {
      EXPECT_EQ(kept.rfind(temp.path(), 0), 0u) << "under $TMPDIR";
      EXPECT_EQ(access(kept.c_str(), F_OK), 0) << "the file named is there";
      unlink(kept.c_str());
      rmdir(kept.substr(0, kept.rfind('/')).c_str());  // the private folder it lies in
    }
    EXPECT_EQ(rmdir(temp.path().c_str()), 0) << "nothing else left in $TMPDIR";
    mkdir(temp.path().c_str(), 0700);
  }
}

TEST(AddOnTerminal, ALinkInPlaceOfTheEditorsFileIsNotReadANewFileRenamedThereIs) {
  // A symbolic link to another file holds a memo that would be added if it were read; a new
  // file the editor renames into place in its private folder (as sed -i saves) is its text.
  const TempDir elsewhere;
  elsewhere.Write("secret", "Secret\nstolen\n");
  struct Case {
    std::string editor;
    int status;
    std::string said;
    std::string data;  // the data file afterwards
  };
  const Case cases[] = {
      {"ln -sf " + elsewhere.path() + "/secret", 1,
       " is no longer the file made for the editor (something else was put in its place); it "
       "was not read; nothing was written",
       "Old\r\n**\r\n"},
      {"sh -c 'printf \"Mine\\nnew\\n\" >\"$1.new\" && mv \"$1.new\" \"$1\"' sh", 0,
       "Added memo 2: Mine", "Old\r\n**\r\nMine\r\nnew\r\n**\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    const TempDir dir;
    const TempDir temp;
    dir.Write("Zimvel.Txt", "Old\r\n**\r\n");
    ProgramOnPty pty;
    pty.Start(ZIMVEL_BINARY, dir.path(),
              {{"VISUAL", ""}, {"EDITOR", c.editor}, {"TMPDIR", temp.path()}}, {"add"});
    const std::optional<int> status = pty.WaitForEnd(kLimit);
    ASSERT_TRUE(status.has_value()) << pty.Drawn();
    EXPECT_EQ(*status, c.status) << pty.Drawn();
    EXPECT_NE(pty.Drawn().find(c.said), std::string::npos) << pty.Drawn();
    EXPECT_EQ(KeptPath(pty.Drawn()), "") << "nothing is kept";
    EXPECT_EQ(dir.Read("Zimvel.Txt"), c.data);
    EXPECT_EQ(rmdir(temp.path().c_str()), 0) << "nothing left in $TMPDIR";
    mkdir(temp.path().c_str(), 0700);
    EXPECT_EQ(elsewhere.Read("secret"), "Secret\nstolen\n");
  }
}

}  // namespace
}  // namespace zimvel
