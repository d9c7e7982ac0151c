// Console services beside the screen rules: pauses and the keys that end them, key reads, the
// clock texts, upper-casing, counts, finding a file by name, and painting before a step that can
// wait.
#include "shell/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string_view>

#include "base/failure.h"
#include "support/headless.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::Headless;

// Time on the test's own clock, cut to whole milliseconds, so the pauses can be compared exactly.
milliseconds Elapsed(const Headless& h, MonoTime since) {
  return std::chrono::duration_cast<milliseconds>(h.clock.Monotonic() - since);
}

// One second is 18 ticks, 989 ms; four are 73 ticks, 4010 ms; five are 91 ticks, exactly 5000 ms.
// A pause can therefore be a little shorter or longer than the seconds asked for.
TEST(Pause, CountsTicksOfTheSystemClock) {
  struct Case {
    int seconds;
    int ms;  // 18 ticks a second, one more every five seconds, at 18.2 ticks a second
  };
  for (const Case c : {Case{1, 989}, Case{4, 4010}, Case{5, 5000}}) {
    Headless h;
    const MonoTime start = h.clock.Monotonic();
    h.console.Pause(c.seconds);
    EXPECT_EQ(Elapsed(h, start).count(), c.ms) << c.seconds;
  }
}

// The key comes at the pause's first wait, so no time passes at all. The pause notices it without
// taking it, and the next read still gets it.
TEST(Pause, AKeyPressedDuringItEndsItAndStaysReadable) {
  Headless h;
  h.terminal.PressAtNextWait(KeyStroke::Char('a'));
  const MonoTime start = h.clock.Monotonic();
  h.console.Pause(4);
  EXPECT_EQ(Elapsed(h, start).count(), 0);
  EXPECT_EQ(h.console.ReadKey(), "a");
}

// The key is in the queue before the pause begins. Just a new key ends a pause, so it runs its
// full 73 ticks and leaves the old key to be read.
TEST(Pause, AKeyTypedBeforeItDoesNotShortenIt) {
  Headless h;
  h.terminal.Type("b");
  const MonoTime start = h.clock.Monotonic();
  h.console.Pause(4);
  EXPECT_EQ(Elapsed(h, start).count(), 4010);
  EXPECT_EQ(h.console.ReadKey(), "b");
}

// A trapped key goes to its handler and not to the queue, yet it still cuts the pause short. The
// handler has run by the time Pause returns.
TEST(Pause, ATrappedKeyEndsItAndItsHandlerRunsAfterIt) {
  Headless h;
  int runs = 0;
  h.traps.Enable(5);
  h.traps.Bind(5, {"print", [&] { ++runs; }, true});
  h.terminal.PressAtNextWait(KeyStroke::Function(5));
  const MonoTime start = h.clock.Monotonic();
  h.console.Pause(4);
  EXPECT_EQ(Elapsed(h, start).count(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(h.console.ReadKey(), "") << "the trapped key never reaches the queue";
}

TEST(ReadKey, ReturnsCharactersAndExtendedKeysWithoutWaiting) {
  Headless h;
  EXPECT_EQ(h.console.ReadKey(), "");
  h.terminal.PressFunction(2);
  h.terminal.Type("y");
  const std::string f2 = h.console.ReadKey();
  // An extended key reads as two bytes, the first of them zero. The length is given because a
  // plain literal would end at that zero and compare as empty.
  EXPECT_EQ(f2, std::string("\0\x3c", 2));
  // Even upper-cased, the two bytes match neither letter, so a function key cannot pass for an
  // answer to a yes or no question.
  EXPECT_NE(h.console.UpperCase(f2), "Y");
  EXPECT_NE(h.console.UpperCase(f2), "N");
  EXPECT_EQ(h.console.UpperCase(h.console.ReadKey()), "Y");
  EXPECT_EQ(h.terminal.Waits(), 0);
}

TEST(Text, UpperCaseAndCounts) {
  Headless h;
  EXPECT_EQ(h.console.UpperCase("y"), "Y");
  EXPECT_EQ(h.console.UpperCase("Y"), "Y");
  EXPECT_EQ(h.console.UpperCase("abz09 {}"), "ABZ09 {}");
  // Small accented letters of the PC character set with a capital there; the rest stay.
  EXPECT_EQ(h.console.UpperCase("\x81\x82\x84\x86\x87\x91\x94\xA4"),
            "\x9A\x90\x8E\x8F\x80\x92\x99\xA5");
  EXPECT_EQ(h.console.UpperCase("\x85\x8A\xA0"), "\x85\x8A\xA0");
  EXPECT_EQ(h.console.Blanks(3), "   ");
  EXPECT_EQ(h.console.RepeatChar(2, '*'), "**");
  EXPECT_EQ(h.console.Blanks(0), "");
  // A negative count is refused as a Failure and not turned into a huge length; zero is allowed
  // and gives an empty text.
  EXPECT_THROW(h.console.Blanks(-1), Failure);
  EXPECT_THROW(h.console.RepeatChar(-2, '*'), Failure);
}

// The time text rounds to the nearest second with the carry running into minutes and hours, and at
// the day's end it gives 24:00:00 without moving the date. The seconds are cut to hundredths
// instead: 09:05:07.499999 is 32707.49, not 32707.50.
TEST(Clock, TimeDateAndSecondsTexts) {
  struct Case {
    LocalTime now;
    const char* time;
    float seconds;
  };
  const Case cases[] = {
      {{2024, 5, 7, 9, 5, 7, 499999}, "09:05:07", 32707.49f},
      {{2024, 5, 7, 9, 5, 7, 500000}, "09:05:08", 32707.50f},
      {{2024, 5, 7, 12, 59, 59, 700000}, "13:00:00", 46799.70f},
      {{2024, 5, 7, 23, 59, 59, 500000}, "24:00:00", 86399.50f},
      {{2024, 5, 7, 0, 0, 0, 0}, "00:00:00", 0.0f},
  };
  for (const Case& c : cases) {
    Headless h(Headless::DefaultScreens(), c.now);
    EXPECT_EQ(h.console.TimeText(), c.time);
    // The comparison allows four float steps, under 0.008 at 32707, so it still tells .49 from
    // .50.
    EXPECT_FLOAT_EQ(h.console.SecondsSinceMidnight(), c.seconds) << c.time;
    EXPECT_EQ(h.console.DateText(), "05-07-2024");
  }
}

// There are two such moments in each second, the half and the whole, so from .2 and from .7 alike
// the next is 300 ms away. The extra millisecond makes sure the moment has passed when the caller
// wakes.
TEST(Clock, WakesAtTheNextMomentTheTimeTextCanChange) {
  struct Case {
    LocalTime now;
    int wait_ms;  // 1 ms past the moment
    const char* then;
  };
  const Case cases[] = {
      {{2024, 5, 7, 9, 5, 7, 200000}, 301, "09:05:08"},     // the rounded second turns over
      {{2024, 5, 7, 9, 5, 7, 700000}, 301, "09:05:08"},     // a whole second: local time may jump
      {{2024, 5, 7, 23, 59, 59, 200000}, 301, "24:00:00"},  // rounded up to the day's end
      {{2024, 5, 7, 23, 59, 59, 700000}, 301, "00:00:00"},  // midnight
  };
  for (const Case& c : cases) {
    Headless h(Headless::DefaultScreens(), c.now);
    const MonoTime next = h.console.NextTimeTextChange();
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(next - h.clock.Monotonic()).count(),
              c.wait_ms)
        << c.then;
    // Moves the test clock to the returned moment, to show that the text there is the new one.
    h.clock.AdvanceTo(next);
    EXPECT_EQ(h.console.TimeText(), c.then);
  }
}

// The result is the bare name in capitals, without its directory, although the match itself minds
// the case. A hidden file is not found even by its full name, and an empty pattern finds nothing.
TEST(FindFile, MatchesOrdinaryFilesByExactNameOrPattern) {
  Headless h;
  EXPECT_EQ(h.console.FindFile("Zimvel.Txt"), "");
  h.dir.Write("Zimvel.Txt", "Title\r\n**\r\n");
  h.dir.Write(".hidden.Txt", "");
  // ASSERT, because the rows about directories would prove nothing if these were not created.
  ASSERT_EQ(mkdir(h.Path("Folder.Txt").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(h.Path("sub").c_str(), 0755), 0);
  h.dir.Write("sub/Note.Txt", "");
  struct Case {
    const char* pattern;
    const char* found;
  };
  const Case cases[] = {
      {"Zimvel.Txt", "ZIMVEL.TXT"}, {"zimvel.txt", ""},  // names match exactly as given
      {"Folder.Txt", ""},                                // directories never match
      {".hidden.Txt", ""},          {"*.Txt", "ZIMVEL.TXT"}, {"Zim?el.*", "ZIMVEL.TXT"},
      {"sub/*.Txt", "NOTE.TXT"},    {"missing/*.Txt", ""},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(h.console.FindFile(c.pattern), c.found) << c.pattern;
}

// Every step that can wait (a file operation, a printer write or close, a look in the
// directory) first paints what was written since the last paint, once, and nothing when
// nothing is new. The fake clock stands still, so the console's paint every few milliseconds
// never comes.
TEST(BeforeWaiting, EachFileAndPrinterStepPaintsWhatWasWrittenFirst) {
  // Each step on the data file (open for reading) and the scratch file (open for writing).
  struct Case {
    const char* step;
    std::function<void(Headless&, TextFile& data, TextFile& scratch)> run;
  };
  const Case cases[] = {
      {"read", [](Headless&, TextFile& data, TextFile&) { data.ReadLine(); }},
      {"at end", [](Headless&, TextFile& data, TextFile&) { data.AtEnd(); }},
      {"write", [](Headless&, TextFile&, TextFile& scratch) { scratch.WriteLine("x"); }},
      {"sync", [](Headless&, TextFile&, TextFile& scratch) { scratch.Sync(); }},
      {"close", [](Headless& h, TextFile&, TextFile&) { h.files.CloseAllFiles(); }},
      {"open",
       [](Headless& h, TextFile&, TextFile&) {
         h.files.CloseAllFilesUnchecked();  // passes over the step before each operation
         h.files.OpenForReading("Zimvel.Txt");
       }},
      {"rename",
       [](Headless& h, TextFile&, TextFile&) { h.files.RenameFile("Memox.Bak", "Other.Bak"); }},
      {"find", [](Headless& h, TextFile&, TextFile&) { h.console.FindFile("Zimvel.Txt"); }},
      {"print", [](Headless& h, TextFile&, TextFile&) { h.printer.PrintText("x", true); }},
      {"printer closed", [](Headless& h, TextFile&, TextFile&) { h.program.ClosePrinter(); }},
  };
  for (const Case& c : cases) {
    Headless h;
    h.dir.Write("Zimvel.Txt", "Title\r\nline\r\n**\r\n");
    TextFile& data = h.files.OpenForReading("Zimvel.Txt");
    TextFile& scratch = h.files.OpenForWriting("Memox.Bak");
    h.printer_port.Open();  // a printer command, say, that closing waits for
    h.console.Flush();
    const int shows = h.terminal.Shows();
    h.console.MoveCursor(10, 28);
    h.console.WriteText("<< Wait", false);
    h.console.WriteText(" Please >>", true);
    EXPECT_EQ(h.terminal.Shows(), shows) << c.step << ": writes are not painted one by one";
    c.run(h, data, scratch);
    EXPECT_EQ(h.terminal.Shows(), shows + 1) << c.step << ": the writes are painted before it";
    if (std::string_view(c.step) == "rename") continue;  // the scratch file has gone
    c.run(h, data, scratch);
    EXPECT_EQ(h.terminal.Shows(), shows + 1) << c.step << ": with nothing new, nothing is painted";
  }
}

// A bell rung just before a wait is heard before it, though no cell changed.
TEST(BeforeWaiting, ABellRungBeforeAFileStepRingsBeforeIt) {
  Headless h;
  h.dir.Write("Zimvel.Txt", "Title\r\n**\r\n");
  h.console.Flush();
  h.console.WriteText("\a", false);
  ASSERT_EQ(h.terminal.Bells(), 0);
  h.files.OpenForReading("Zimvel.Txt");
  EXPECT_EQ(h.terminal.Bells(), 1);
}

}  // namespace
}  // namespace zimvel
