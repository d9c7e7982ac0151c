// A data file that is a symbolic link (one kept in a synced folder): saving and removing change
// the file it leads to and the link stays; deleting removes the link only; and a leftover of
// any kind under the new data file's name gives way without being written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/headless.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::MemoFile;
using testing::ScriptedTerminal;
using testing::Viewing;

const char kDataFile[] = "Zimvel.Txt";

// Where the link leads, relative to the program's directory, and how the link names it.
struct LinkForm {
  const char* what;
  const char* target;  // the file the memos are in
  // The link's text: relative, absolute (from the program's directory), or through another
  // link, "chain:" and the first link's text.
  std::string (*link_text)(const std::string& root);
};

const LinkForm kForms[] = {
    {"a relative link", "sync/memos.txt",
     [](const std::string&) { return std::string("sync/memos.txt"); }},
    {"an absolute link", "sync/memos.txt",
     [](const std::string& root) { return root + "/sync/memos.txt"; }},
    {"a link to a link", "sync/memos.txt", [](const std::string&) { return std::string("hop"); }},
};

// The program's directory with the data file as a link of `form`, leading to `memos`.
void MakeLinkedDataFile(const Headless& h, const LinkForm& form, const std::string& memos) {
  ASSERT_EQ(mkdir(h.Path("sync").c_str(), 0755), 0);
  h.dir.Write(form.target, memos);
  if (std::string(form.link_text(h.root)) == "hop") {
    ASSERT_EQ(symlink("sync/memos.txt", h.Path("hop").c_str()), 0);
  }
  ASSERT_EQ(symlink(form.link_text(h.root).c_str(), h.Path(kDataFile).c_str()), 0);
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::vector<KeyStroke> Composing(const std::string& typed) {
  std::vector<KeyStroke> keys{KeyStroke::Function(3)};
  for (KeyStroke k : ScriptedTerminal::Keys(typed)) keys.push_back(k);
  return keys;
}

TEST(LinkedDataFile, ASaveAppendsWhereTheLinkLeads) {
  for (const LinkForm& form : kForms) {
    SCOPED_TRACE(form.what);
    Headless h;
    MakeLinkedDataFile(h, form, MemoFile({"Old"}));
    h.terminal.PressAtNextWait(Composing("New\rline\r**\r"));
    h.terminal.PressAtNextWait(KeyStroke::Function(4));
    h.terminal.StopWhenShown("{{ Data Saved In File [ ");
    const testing::RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << h.Text(24);
    EXPECT_EQ(h.dir.Read(form.target), MemoFile({"Old"}) + "New\r\nline\r\n**\r\n");
    EXPECT_TRUE(IsLink(h.Path(kDataFile)));
  }
}

TEST(LinkedDataFile, ASaveThroughALinkLeadingNowhereMakesTheFileThere) {
  Headless h;
  ASSERT_EQ(mkdir(h.Path("sync").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sync/memos.txt", h.Path(kDataFile).c_str()), 0);
  h.terminal.PressAtNextWait(Composing("New\r**\r"));
  h.terminal.PressAtNextWait(KeyStroke::Function(4));
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  const testing::RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << h.Text(24);
  EXPECT_EQ(h.dir.Read("sync/memos.txt"), "New\r\n**\r\n");
  EXPECT_TRUE(IsLink(h.Path(kDataFile)));
  EXPECT_FALSE(Exists(h.Path("sync/.memos.txt.new")));
}

TEST(LinkedDataFile, ARemovalRewritesWhereTheLinkLeads) {
  for (const LinkForm& form : kForms) {
    SCOPED_TRACE(form.what);
    Viewing h("", "1\r");
    ASSERT_EQ(unlink(h.Path(kDataFile).c_str()), 0);
    MakeLinkedDataFile(h, form, MemoFile({"A", "B"}));
    h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(9));
    h.terminal.StopWhenShown("} Removed!");
    const testing::RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << h.Text(24);
    EXPECT_EQ(h.dir.Read(form.target), MemoFile({"B"}));
    EXPECT_TRUE(IsLink(h.Path(kDataFile)));
    EXPECT_FALSE(Exists(h.Path("Memox.Bak")));
    EXPECT_FALSE(Exists(h.Path("sync/Memox.Bak")));
  }
}

// Removing only the link keeps every memo where it led.
TEST(LinkedDataFile, DeletingTheDataFileRemovesTheLinkOnly) {
  Headless h;
  MakeLinkedDataFile(h, kForms[0], MemoFile({"A", "B"}));
  h.terminal.PressAtNextWait(KeyStroke::Function(5));
  h.terminal.PressWhenShown("<< Y / N >>", KeyStroke::Char('y'));
  h.terminal.StopWhenShown("Is Gone!");
  const testing::RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << h.Text(24);
  EXPECT_FALSE(Exists(h.Path(kDataFile)));
  EXPECT_EQ(h.dir.Read("sync/memos.txt"), MemoFile({"A", "B"}));
}

// What a save into a missing data file finds under the new file's name is left from an
// ended program, whatever it is; it goes, and nothing it leads to is touched.
TEST(LinkedDataFile, ALeftoverNewFileOfAnyKindGivesWay) {
  struct Case {
    const char* what;
    int (*plant)(const std::string& path);
  };
  const Case cases[] = {
      {"a link to a file elsewhere",
       [](const std::string& path) { return symlink("victim", path.c_str()); }},
      {"a link leading nowhere",
       [](const std::string& path) { return symlink("nowhere", path.c_str()); }},
      {"a named pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    h.dir.Write("victim", "keep\r\n");
    ASSERT_EQ(c.plant(h.Path(".Zimvel.Txt.new")), 0);
    h.terminal.PressAtNextWait(Composing("New\r**\r"));
    h.terminal.PressAtNextWait(KeyStroke::Function(4));
    h.terminal.StopWhenShown("{{ Data Saved In File [ ");
    const testing::RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << h.Text(24);
    EXPECT_EQ(h.dir.Read(kDataFile), "New\r\n**\r\n");
    EXPECT_FALSE(IsLink(h.Path(kDataFile)));
    EXPECT_EQ(h.dir.Read("victim"), "keep\r\n");
    EXPECT_FALSE(Exists(h.Path(".Zimvel.Txt.new")));
  }
}

}  // namespace
}  // namespace zimvel
