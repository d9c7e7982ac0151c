// Keys typed before the program is ready, on a real terminal: whatever waits in the terminal
// when the program starts, and whatever arrives while it starts up, came before the main menu
// enabled its keys, so those are ordinary keystrokes that the menu throws away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "tty/program_on_pty.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::ProgramOnPty;
using testing::TempDir;

// F1, F3, F5 and F7 as xterm sends them.
const std::string kMenuKeys = "\x1bOP\x1bOR\x1b[15~\x1b[18~";
constexpr char kMenuLegend[] = "F7 > Quit";
constexpr char kTitle[] = "Shopping List";  // listed only by the memo list (F1)
constexpr milliseconds kStartLimit{10000};
// How long a key trapped by the menu could take to open its screen, with room to spare.
constexpr milliseconds kSettle{600};

// What the menu's keys would have opened, or "" when it stays on the menu.
std::string WhatOpened(ProgramOnPty& pty) {
  if (std::optional<int> status = pty.Ended()) {
    return "the program ended with status " + std::to_string(*status) + " (F7 quit)";
  }
  if (pty.Shown(kTitle)) return "the memo list (F1)";
  if (pty.Shown("Enter Memo Title")) return "memo entry (F3)";
  if (pty.Shown("You're Absolute Sure")) return "the deletion question (F5)";
  return "";
}

// The program reads the time zone while it starts up, after it has set the terminal up and
// before the main menu enables its keys. A time zone "file" that is a FIFO holds it there,
// so that keys typed meanwhile certainly come before the menu is ready.
class EarlyKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() + "/Zimvel.Txt", std::ios::binary) << kTitle << "\r\nx\r\n**\r\n";
    ASSERT_EQ(mkfifo(zone_.c_str(), 0600), 0);
  }

  // One start of the program with the menu's keys typed before it starts or while it is held
  // in start-up. The menu must keep them out, and F3 typed after them must still open memo
  // entry, so that keys do work.
  void StartWithEarlyKeys(bool before_start) {
    ProgramOnPty pty;
    if (before_start) pty.Type(kMenuKeys);  // while the shell still has the terminal
    pty.Start(ZIMVEL_BINARY, dir_.path(), {{"TZ", ":" + zone_}});
    for (int i = 0; i < 1000 && !pty.InRawMode(); ++i) pty.Watch(milliseconds(5));
    ASSERT_TRUE(pty.InRawMode()) << "the terminal was never set up";
    pty.Watch(milliseconds(20));
    ASSERT_FALSE(pty.Shown(kMenuLegend)) << "not held in start-up";
    if (!before_start) pty.Type(kMenuKeys);
    pty.Watch(milliseconds(20));
    { std::ofstream release(zone_); }  // an empty time zone is UTC

    const auto give_up = std::chrono::steady_clock::now() + kStartLimit;
    while (!pty.Shown(kMenuLegend) && WhatOpened(pty).empty() &&
           std::chrono::steady_clock::now() < give_up) {
      pty.Watch(milliseconds(10));
    }
    pty.Watch(kSettle);
    ASSERT_EQ(WhatOpened(pty), "");
    ASSERT_TRUE(pty.Shown(kMenuLegend)) << "no main menu";
    pty.Type("\x1bOR");
    EXPECT_TRUE(pty.WaitFor("Enter Memo Title", kStartLimit)) << "F3 did not work";
    EXPECT_FALSE(pty.Shown(kTitle) || pty.Shown("You're Absolute Sure")) << "a screen opened late";
  }

  TempDir dir_;
  const std::string zone_ = dir_.path() + "/zone";
};

// Before this was mended a key was taken as trapped at the first start in most runs; each
// start here is a fresh program.
constexpr int kStarts = 6;

TEST_F(EarlyKeys, KeysWaitingInTheTerminalWhenTheProgramStartsOpenNothing) {
  for (int start = 1; start <= kStarts && !HasFatalFailure(); ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    StartWithEarlyKeys(true);
  }
}

TEST_F(EarlyKeys, KeysTypedWhileTheProgramStartsUpOpenNothing) {
  for (int start = 1; start <= kStarts && !HasFatalFailure(); ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    StartWithEarlyKeys(false);
  }
}

}  // namespace
}  // namespace zimvel
