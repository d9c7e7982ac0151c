// zimvel merge in-process over a temporary directory: a table of three-way cases (each with the
// result's bytes, the exit status and what standard error says), the union, the odd things a
// file holds beyond whole memos, and how a merge fails (OURS untouched, no scratch file left).
#include "commands/merge_command.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/exit_status.h"
#include "commands/held_signals.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "store/memos.h"
#include "support/memo_model.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// Whole memos: each "Title" or "Title|line|line" becomes its lines, each ending CR LF, and "**".
std::string Memos(std::initializer_list<const char*> memos) {
  std::string bytes;
  // Each title text becomes a std::string from a C string, which ends at the first NUL, so a memo
  // holding a NUL byte cannot be made here; the case that needs one writes its bytes as an ""s
  // literal instead.
  for (const std::string memo : memos) {
    size_t at = 0;
    // Each bar closes one line. "A|x|more" gives "A\r\n" with at = 2, then "x\r\n" with at = 4; no
    // bar is left, so "more" falls to the statement after the loop, which also adds the end line.
    for (size_t bar; (bar = memo.find('|', at)) != std::string::npos; at = bar + 1) {
      bytes += memo.substr(at, bar - at) + "\r\n";
    }
    bytes += memo.substr(at) + "\r\n**\r\n";
  }
  return bytes;
}

// One directory with what MergeFiles needs to work in it. An object can run several merges in a
// row: Run writes its files afresh and RunOn clears the messages of the run before. A "base" file
// left by an earlier run does no harm, since the names passed on decide what is merged, not what
// the directory holds.
struct Merging {
  // Merges with the files written first: BASE (unless null), OURS, THEIRS.
  int Run(const std::string* base, const std::string& ours, const std::string& theirs) {
    // The order is that of the command line: BASE first if there is one, then OURS, then THEIRS.
    // Two names instead of three ask for the union.
    std::vector<std::string> names;
    if (base != nullptr) {
      dir.Write("base", *base);
      names.push_back("base");
    }
    dir.Write("ours", ours);
    dir.Write("theirs", theirs);
    names.push_back("ours");
    names.push_back("theirs");
    return RunOn(names);
  }
  // Merges files that are already in the directory, or are missing from it, which is how the
  // failure tests use it. The messages go to a temporary stream and are read back into `said` once
  // the merge has returned.
  int RunOn(const std::vector<std::string>& names) {
    std::FILE* messages = std::tmpfile();
    const int status = MergeFiles(files, names, host, TextForm::kUnicode, messages);
    // A stream open for both writing and reading needs a flush or a repositioning between the two;
    // the rewind does that and also puts the reading at the first message byte.
    std::rewind(messages);
    said.clear();
    for (int c; (c = std::fgetc(messages)) != EOF;) said.push_back(static_cast<char>(c));
    std::fclose(messages);
    return status;
  }
  std::string Ours() const { return dir.Read("ours"); }
  // Every name in the directory: no scratch file may stay.
  std::set<std::string> Names(const std::string& folder = "") const {
    // readdir gives names in no fixed order; the set sorts them, so that a test can compare the
    // whole directory with a literal set.
    std::set<std::string> names;
    DIR* d = opendir((dir.path() + "/" + folder).c_str());
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
  }

  // Members are initialized in the order they are declared: directory takes the path of dir, and
  // files takes directory. Moving one above what it is made from would use an object that does not
  // exist yet.
  TempDir dir;
  Directory directory{dir.path()};
  FileTable files{directory};
  SignalHoldingChange host;
  std::string said;
};

// The cases fill these fields by position, so their order matters. `result` is what OURS holds
// after the merge, and `said` is the whole of the messages, empty where the merge must be silent.
struct ThreeWayCase {
  const char* what;
  std::string base, ours, theirs, result, said;
};

void RunThreeWay(const std::vector<ThreeWayCase>& cases) {
  for (const ThreeWayCase& c : cases) {
    // A new directory for each case, so that neither files nor messages of one case can reach the
    // next.
    Merging merging;
    // The status is kDone even for the cases that keep both versions: a conflict is told in the
    // messages, not by the exit status.
    EXPECT_EQ(merging.Run(&c.base, c.ours, c.theirs), kDone) << c.what;
    EXPECT_EQ(merging.Ours(), c.result) << c.what;
    EXPECT_EQ(merging.said, c.said) << c.what;
    EXPECT_EQ(merging.Names(), (std::set<std::string>{"base", "ours", "theirs"})) << c.what;
  }
}

// Memo numbers in the messages count in the merged result, and the title is that of the first memo
// meant. With one memo from each side the number is that of OURS alone: "Ours" is 3 although
// "Theirs" stands at 4. With O1 and O2 against T1 the range 3-5 takes in all three. Additions that
// are the same on both sides go in once and without a message, while two versions of an edited
// memo stand next to each other, OURS' first.
TEST(MergeCommandTest, ThreeWayCases) {
  const std::string ab = Memos({"A|x", "B"});
  RunThreeWay({
      {"adds on both sides at the end", ab, Memos({"A|x", "B", "Ours"}),
       Memos({"A|x", "B", "Theirs"}), Memos({"A|x", "B", "Ours", "Theirs"}),
       "zimvel: kept both versions of memo 3: Ours\n"},
      {"several adds on both sides at the end", ab, Memos({"A|x", "B", "O1", "O2"}),
       Memos({"A|x", "B", "T1"}), Memos({"A|x", "B", "O1", "O2", "T1"}),
       "zimvel: kept both versions of memos 3-5: O1\n"},
      {"adds in the middle, at two places", Memos({"A", "B", "C"}), Memos({"A", "O", "B", "C"}),
       Memos({"A", "B", "T", "C"}), Memos({"A", "O", "B", "T", "C"}), ""},
      {"adds in the middle, at one place", ab, Memos({"A|x", "O", "B"}), Memos({"A|x", "T", "B"}),
       Memos({"A|x", "O", "T", "B"}), "zimvel: kept both versions of memo 2: O\n"},
      {"the same memo added on both sides", ab, Memos({"A|x", "B", "N|y"}),
       Memos({"A|x", "B", "N|y"}), Memos({"A|x", "B", "N|y"}), ""},
      {"the same memo added on both, one more on THEIRS", ab, Memos({"A|x", "B", "N"}),
       Memos({"A|x", "B", "N", "M"}), Memos({"A|x", "B", "N", "M"}), ""},
      {"a removal on OURS", Memos({"A", "B", "C"}), Memos({"A", "C"}), Memos({"A", "B", "C"}),
       Memos({"A", "C"}), ""},
      {"a removal on THEIRS", Memos({"A", "B", "C"}), Memos({"A", "B", "C"}), Memos({"B", "C"}),
       Memos({"B", "C"}), ""},
      {"the same removal on both", Memos({"A", "B", "C"}), Memos({"A", "C"}), Memos({"A", "C"}),
       Memos({"A", "C"}), ""},
      {"different removals on both", Memos({"A", "B", "C"}), Memos({"A", "C"}), Memos({"A", "B"}),
       Memos({"A"}), ""},
      {"everything removed on one side", ab, "", ab, "", ""},
      {"an edit on THEIRS", ab, ab, Memos({"A|x|more", "B"}), Memos({"A|x|more", "B"}), ""},
      {"edits on both, different memos", ab, Memos({"A|o", "B"}), Memos({"A|x", "B|t"}),
       Memos({"A|o", "B|t"}), ""},
      {"the same edit on both", ab, Memos({"A|y", "B"}), Memos({"A|y", "B"}), Memos({"A|y", "B"}),
       ""},
      {"one memo edited on both sides", ab, Memos({"A|ours", "B"}), Memos({"A|theirs", "B"}),
       Memos({"A|ours", "A|theirs", "B"}), "zimvel: kept both versions of memo 1: A\n"},
      {"removed on OURS, edited on THEIRS", ab, Memos({"B"}), Memos({"A|edited", "B"}),
       Memos({"A|edited", "B"}),
       "zimvel: kept memo 1, edited on one side and removed on the other: A\n"},
      {"edited on OURS, removed on THEIRS", ab, Memos({"A|x", "B|edited"}), Memos({"A|x"}),
       Memos({"A|x", "B|edited"}),
       "zimvel: kept memo 2, edited on one side and removed on the other: B\n"},
      {"duplicate memos: one of two removed, one added", Memos({"A", "A", "B"}),
       Memos({"A", "A", "B", "N"}), Memos({"A", "B"}), Memos({"A", "B", "N"}), ""},
      {"duplicate memos added on both", ab, Memos({"A|x", "B", "D", "D"}), Memos({"A|x", "B", "D"}),
       Memos({"A|x", "B", "D", "D"}), ""},
      {"an empty base", "", Memos({"A", "B"}), Memos({"B", "C"}), Memos({"A", "B", "C"}),
       "zimvel: kept both versions of memos 1-3: A\n"},
      {"an empty base and THEIRS", "", Memos({"A", "B"}), "", Memos({"A", "B"}), ""},
      {"titles said in UTF-8", Memos({"A"}), Memos({"A", "Caf\x82"}), Memos({"A", "Z"}),
       Memos({"A", "Caf\x82", "Z"}), "zimvel: kept both versions of memo 2: Caf\xC3\xA9\n"},
  });
}

// What a file holds beyond whole memos is kept byte for byte while it is not part of a memo
// that changed; a memo that did not end whole gets what completes it once a memo follows it.
TEST(MergeCommandTest, OddTails) {
  const std::string open_last = "A\r\n**\r\nB\r\nx";  // a last memo without its end line
  // What completes an open memo depends on how it ends: "O\r\nx" gets "\r\n**\r\n", "O\r\nx\r\n"
  // gets "**\r\n", "O\r\n**" gets "\r\n", and "O\r\n**\r" gets just "\n". After a bare line feed a
  // line holding one blank goes in first, because a CR right after a line feed would be read as
  // text of the line. Where a Ctrl-Z cuts the memo short, both the completion and the memo that
  // follows go in before the Ctrl-Z.
  RunThreeWay({
      {"a last memo without its end line, kept while last", open_last, "Q\r\n**\r\n" + open_last,
       open_last, "Q\r\n**\r\n" + open_last, ""},
      {"the same, completed and followed on THEIRS as an append writes it", open_last, open_last,
       open_last + "\r\n**\r\nN\r\n**\r\n", open_last + "\r\n**\r\nN\r\n**\r\n", ""},
      {"an open last memo of OURS followed by THEIRS' addition", Memos({"A"}),
       Memos({"A"}) + "O\r\nx", Memos({"A", "T"}), Memos({"A"}) + "O\r\nx\r\n**\r\nT\r\n**\r\n",
       "zimvel: kept both versions of memo 2: O\n"},
      {"an open memo whose last line ends in CR LF", Memos({"A"}), Memos({"A"}) + "O\r\nx\r\n",
       Memos({"A", "T"}), Memos({"A"}) + "O\r\nx\r\n**\r\nT\r\n**\r\n",
       "zimvel: kept both versions of memo 2: O\n"},
      {"LF-only lines, one memo of one line, completed with a blank", "", "A\nx\n**\n",
       Memos({"T"}), "A\nx\n**\n \r\n**\r\nT\r\n**\r\n",
       "zimvel: kept both versions of memo 1: A\u25d9x\u25d9**\u25d9\n"},
      {"LF-only lines kept as they are where THEIRS adds before them", "Q\r\n**\r\nA\nx\n**\n",
       "Q\r\n**\r\nA\nx\n**\n", "Q\r\n**\r\nN\r\n**\r\nA\nx\n**\n",
       "Q\r\n**\r\nN\r\n**\r\nA\nx\n**\n", ""},
      {"an end line without its line end, followed", Memos({"A"}), Memos({"A"}) + "O\r\n**",
       Memos({"A", "T"}), Memos({"A"}) + "O\r\n**\r\nT\r\n**\r\n",
       "zimvel: kept both versions of memo 2: O\n"},
      {"an end line ending in a lone CR, before a title that starts with a LF", "", "O\r\n**\r",
       "\nT\r\n**\r\n", "O\r\n**\r\n\nT\r\n**\r\n", "zimvel: kept both versions of memo 1: O\n"},
      {"bytes after a Ctrl-Z kept when a memo is added", Memos({"A"}) + "\x1aold",
       Memos({"A", "O"}) + "\x1aold", Memos({"A"}) + "\x1aold", Memos({"A", "O"}) + "\x1aold", ""},
      {"THEIRS' change after the Ctrl-Z taken", Memos({"A"}) + "\x1aold",
       Memos({"A", "O"}) + "\x1aold", Memos({"A"}) + "\x1anew", Memos({"A", "O"}) + "\x1anew", ""},
      {"both changed after the Ctrl-Z: OURS' kept", Memos({"A"}) + "\x1aold",
       Memos({"A"}) + "\x1aours", Memos({"A"}) + "\x1atheirs", Memos({"A"}) + "\x1aours",
       "zimvel: kept OURS' bytes after the Ctrl-Z; THEIRS' differ\n"},
      {"a memo cut short by a Ctrl-Z, then followed", "", "O\r\nx\x1a", Memos({"T"}),
       "O\r\nx\r\n**\r\nT\r\n**\r\n\x1a", "zimvel: kept both versions of memo 1: O\n"},
      {"NUL bytes kept in a memo as the file holds them", Memos({"A"}),
       Memos({"A"}) + "O\0\r\n**\r\n"s, Memos({"A"}), Memos({"A"}) + "O\0\r\n**\r\n"s, ""},
  });
}

TEST(MergeCommandTest, OddTailsReadAsTheyWereRead) {
  // A last line whose text ends in a LF and a CR (the CR kept as text) takes a CR LF of its
  // own before the end line that completes it; an end line at the end of the file takes one
  // before the memo that follows.
  Merging merging;
  // Empty but not null: this is a three-way merge in which both sides added all they hold, not a
  // union.
  const std::string base;
  ASSERT_EQ(merging.Run(&base, "A\r\nx\n\r", "T\r\n**\r\nU\r\n**"), kDone);
  // The merged bytes are split by the test support's own model, so the check is on how the result
  // reads, line by line, rather than on its exact bytes.
  const auto memos = model::ModelMemos(merging.Ours());
  // The lines below index the memos, so a wrong count has to end the test here.
  ASSERT_EQ(memos.size(), 3u);
  EXPECT_EQ(memos[0].lines, (std::vector<std::string>{"A", "x\n\r", "**"}));
  EXPECT_EQ(memos[1].lines, (std::vector<std::string>{"T", "**"}));
  EXPECT_EQ(memos[2].lines, (std::vector<std::string>{"U", "**"}));
}

// Without a BASE nothing shows that a memo was removed or edited, so what OURS lacks is taken from
// THEIRS: merging A, C with A, B, C brings B back. Memos present on both sides are not doubled,
// even in another order, and then OURS' order stands.
TEST(MergeCommandTest, Union) {
  struct Case {
    const char* what;
    std::string ours, theirs, result;
  };
  const Case cases[] = {
      {"THEIRS' addition placed after what it follows", Memos({"A", "B"}), Memos({"A", "N", "B"}),
       Memos({"A", "N", "B"})},
      {"a removal comes back", Memos({"A", "C"}), Memos({"A", "B", "C"}), Memos({"A", "B", "C"})},
      {"both added at one place: OURS' first", Memos({"A", "O", "B"}), Memos({"A", "T", "B"}),
       Memos({"A", "O", "T", "B"})},
      {"the same memos in another order", Memos({"A", "B"}), Memos({"B", "A"}), Memos({"A", "B"})},
      {"an empty OURS", "", Memos({"A"}), Memos({"A"})},
      {"THEIRS' tail when OURS has none", Memos({"A"}), Memos({"A"}) + "\x1at",
       Memos({"A"}) + "\x1at"},
      {"OURS' tail first", Memos({"A"}) + "\x1ao", Memos({"A"}) + "\x1at", Memos({"A"}) + "\x1ao"},
  };
  for (const Case& c : cases) {
    Merging merging;
    EXPECT_EQ(merging.Run(nullptr, c.ours, c.theirs), kDone) << c.what;
    EXPECT_EQ(merging.Ours(), c.result) << c.what;
    // The union is silent also where the sides differ in one place or after the Ctrl-Z, cases for
    // which the three-way merge has a message.
    EXPECT_EQ(merging.said, "") << c.what;
  }
}

TEST(MergeCommandTest, AFailureLeavesOursAsItWas) {
  const std::string ours = Memos({"A", "O"});
  {
    Merging merging;
    merging.dir.Write("ours", ours);
    merging.dir.Write("theirs", Memos({"A", "T"}));
    EXPECT_EQ(merging.RunOn({"missing", "ours", "theirs"}), kRefused);
    EXPECT_EQ(merging.said, "zimvel: missing: File not found; nothing was written\n");
    EXPECT_EQ(merging.Ours(), ours);
    // Two names, so here it is THEIRS that is missing; the call before lacked BASE.
    EXPECT_EQ(merging.RunOn({"ours", "missing"}), kRefused);
    EXPECT_EQ(merging.said, "zimvel: missing: File not found; nothing was written\n");
    EXPECT_EQ(merging.RunOn({"ours", "ours", "nothere"}), kRefused);
    // Looked at once after all three refusals: neither a scratch file nor a file under one of the
    // missing names may have been made.
    EXPECT_EQ(merging.Names(), (std::set<std::string>{"ours", "theirs"}));
  }
  // Root may write to a file whatever its mode, so the refusal expected below would not come.
  if (geteuid() != 0) {
    Merging merging;
    merging.dir.Write("theirs", Memos({"A", "T"}));
    merging.dir.Write("ours", ours);
    // The directory itself stays writable, so a new file could still be renamed over this one. The
    // refusal must therefore come from the mode of OURS itself.
    chmod((merging.dir.path() + "/ours").c_str(), 0444);
    EXPECT_EQ(merging.RunOn({"ours", "theirs"}), kRefused);
    EXPECT_EQ(merging.Ours(), ours);
    EXPECT_EQ(merging.Names(), (std::set<std::string>{"ours", "theirs"}));
  }
}

TEST(MergeCommandTest, OursElsewhereKeepsItsModeAndALinkStays) {
  Merging merging;
  ASSERT_EQ(mkdir((merging.dir.path() + "/sub").c_str(), 0755), 0);
  merging.dir.Write("sub/ours", Memos({"A"}));
  // Set by chmod after the writing, because the mode of a newly made file also depends on the
  // umask.
  chmod((merging.dir.path() + "/sub/ours").c_str(), 0640);
  merging.dir.Write("theirs", Memos({"A", "T"}));
  // A relative target is resolved from the directory that holds the link, so it leads to sub/ours
  // wherever the test runs.
  ASSERT_EQ(symlink("sub/ours", (merging.dir.path() + "/link").c_str()), 0);
  EXPECT_EQ(merging.RunOn({"link", "theirs"}), kDone);
  EXPECT_EQ(merging.dir.Read("sub/ours"), Memos({"A", "T"}));
  struct stat info {};
  // lstat looks at the link itself where stat would follow it. Had the merge put a plain file in
  // the link's place, the check below would fail.
  ASSERT_EQ(lstat((merging.dir.path() + "/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat((merging.dir.path() + "/sub/ours").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // A scratch file left beside the link's target would show up here, not in the directory that
  // holds the link.
  EXPECT_EQ(merging.Names("sub"), (std::set<std::string>{"ours"}));
}

TEST(MergeCommandTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;  // none: refused
  };
  // Two or three names are taken, one or four refused. After "--" the name "-o" is a file, while
  // "-x" without it is refused as an option.
  const Case cases[] = {
      {{"merge", "b", "o", "t"}, {"b", "o", "t"}},
      {{"merge", "o", "t"}, {"o", "t"}},
      {{"merge", "--", "-o", "t"}, {"-o", "t"}},
      {{"merge", "o"}, {}},
      {{"merge"}, {}},
      {{"merge", "b", "o", "t", "x"}, {}},
      {{"merge", "-x", "o", "t"}, {}},
  };
  for (const Case& c : cases) {
    CommandLine line = ReadCommandLine(c.args);
    TakeDirectoryFromEnvironment(line, "/elsewhere");
    EXPECT_EQ(line.merge_files, c.files) << c.args.size();
    // A line is either refused with a reason or has its files; a refused one must leave
    // merge_files empty as well, which the check before this one sees to.
    EXPECT_EQ(line.refusal.empty(), !c.files.empty()) << c.args.size();
    // Its files are named where it runs, wherever the memos are kept.
    EXPECT_TRUE(c.files.empty() || line.directories.empty());
  }
}

// Random files of odd memos: a side that changed nothing takes the other's file byte for byte.
TEST(MergeCommandTest, ASideUnchangedTakesTheOtherByteForByte) {
  const char* const pieces[] = {"A\r\n**\r\n",   "B\r\nline\r\n**\r\n", "C\r\n\r\n**\r\n",
                                "D\0\r\n**\r\n", "E\r\n  **\r\n**\r",   "F\nG\r\n**\r\n",
                                "**\r\n**\r\n"};
  // A hex escape runs on through every hex digit after it. "\x1atail" works because t is not one;
  // a tail starting with a to f or a digit would need its literal split.
  const char* const endings[] = {"", "H\r\nx", "H\r\n**", "I\n", "\x1atail", "J\r\n\x1a"};
  // The seed is fixed and the standard defines the generator's sequence, so each run draws the
  // same numbers and a failure can be repeated.
  std::mt19937 random(5);
  const auto file = [&] {
    std::string bytes;
    // Zero to four pieces, repeats allowed, so a file may be empty or hold the same memo twice.
    // The 7 here and the 6 below are the lengths of the two arrays and must change with them.
    for (int n = static_cast<int>(random() % 5); n > 0; --n) bytes += pieces[random() % 7];
    const std::string ending = endings[random() % 6];
    return bytes + ending;
  };
  for (int n = 0; n < 150; ++n) {
    const std::string base = file();
    const std::string changed = file();
    // One object serves all four merges. Each Run writes OURS again before it merges, so the
    // result of one is not the input of the next.
    Merging merging;
    ASSERT_EQ(merging.Run(&base, changed, base), kDone);
    ASSERT_EQ(merging.Ours(), changed) << "merge(B, A, B)";
    ASSERT_EQ(merging.Run(&base, base, changed), kDone);
    ASSERT_EQ(merging.Ours(), changed) << "merge(B, B, T)";
    // The same change on both sides is taken once, with no second copy of its memos.
    ASSERT_EQ(merging.Run(&base, changed, changed), kDone);
    ASSERT_EQ(merging.Ours(), changed) << "merge(B, A, A)";
    // The "base" file of the merges above is still in the directory but is not named, so this is a
    // union. A file joined with itself must stay as it is, its own duplicates neither dropped nor
    // multiplied.
    ASSERT_EQ(merging.Run(nullptr, changed, changed), kDone);
    ASSERT_EQ(merging.Ours(), changed) << "union(A, A)";
  }
}

}  // namespace
}  // namespace zimvel
