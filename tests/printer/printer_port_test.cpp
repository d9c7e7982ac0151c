// The ports the printer is reached through: a file standing in for it, a device that refuses,
// a command that takes the bytes on its standard input, and the failures of each.
#include "printer/printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_port.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

// Opens, sends `bytes` and closes; the code of the first failure, if any.
std::optional<int> RunJob(PrinterPort& port, const std::string& bytes) {
  // Close() stands inside the try because a command's failure may show only when it is closed.
  // After a failure CloseUnreported() shuts the port without raising a second one, so callers can
  // expect it closed. An exception that is not a Failure passes through.
  try {
    port.Open();
    port.Write(bytes);
    port.Close();
  } catch (const Failure& failure) {
    port.CloseUnreported();
    return failure.Code();
  }
  return std::nullopt;
}

int Code(FailureCode code) {
  return static_cast<int>(code);
}

// More than any pipe holds, so that a reader that does not read leaves the writer waiting.
const std::string kMoreThanAPipeHolds(4 << 20, 'x');

TEST(PrinterPort, AFileStandingInForThePrinterCollectsEverythingSent) {
  TempDir dir;
  dir.Write("printer.prn", "old\r\n");
  const std::string fresh = dir.path() + "/fresh.prn";
  // A fixed umask makes the mode of the new file predictable: 0666 less 027 is 0640. It belongs to
  // the whole process, so it is put back before the checks, one of which may end the test early.
  const mode_t previous = umask(027);
  for (const std::string& path : {dir.path() + "/printer.prn", fresh}) {
    const std::unique_ptr<PrinterPort> port = PrinterPortFor(path.c_str());
    EXPECT_EQ(RunJob(*port, "one\r\n"), std::nullopt) << path;
    EXPECT_EQ(RunJob(*port, "\f"), std::nullopt) << path;
  }
  umask(previous);
  EXPECT_EQ(dir.Read("printer.prn"), "old\r\none\r\n\f");
  EXPECT_EQ(dir.Read("fresh.prn"), "one\r\n\f");
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "created as 0666 less the umask";
}

TEST(PrinterPort, APrinterThatCannotBeOpenedIsUnavailable) {
  TempDir dir;
  // Opening a pipe for writing normally waits until somebody reads it, so this case would hang,
  // not fail, if Open() waited.
  const std::string fifo = dir.path() + "/nobody-reads";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string settings[] = {
      dir.path() + "/missing/printer.prn",  // a directory that is not there
      dir.path(),                           // a directory
      fifo,                                 // a pipe without a reader
      "|",                                  // no command
      "|   ",
  };
  for (const std::string& setting : settings) {
    const std::unique_ptr<PrinterPort> port = PrinterPortFor(setting.c_str());
    EXPECT_EQ(RunJob(*port, "x"), Code(FailureCode::kDeviceUnavailable)) << setting;
    EXPECT_FALSE(port->IsOpen()) << setting;
  }
}

// The failure's line on standard error says which printer and why, and how to choose another
// when it was the default one.
TEST(PrinterPort, AFailureNamesThePrinterAndTheReason) {
  TempDir dir;
  const std::string missing = dir.path() + "/missing/printer.prn";
  struct Case {
    const char* setting;
    std::string bytes;
    std::string detail;
  };
  // In the last two cases the shell itself starts, so the reason comes from its exit status: 127
  // is what a shell gives for a command it cannot find, 3 is the command's own.
  std::vector<Case> cases = {
      {missing.c_str(), "x", "printer " + missing + ": No such file or directory"},
      {"|", "x", "printer command '': no command after the |"},
      {"|zimvel-no-such-command", "x",
       "printer command 'zimvel-no-such-command': /bin/sh could not find it (status 127)"},
      {"|cat > /dev/null; exit 3", "x",
       "printer command 'cat > /dev/null; exit 3': it ended with status 3"},
  };
  if (access("/dev/lp0", F_OK) != 0) {
    cases.push_back({nullptr, "x",
                     "printer /dev/lp0: No such file or directory; set ZIMVEL_PRINTER to a file, "
                     "a device or |command"});
  }
  for (const Case& c : cases) {
    const std::unique_ptr<PrinterPort> port = PrinterPortFor(c.setting);
    std::string detail = "(none)";
    try {
      port->Open();
      port->Write(c.bytes);
      port->Close();
    } catch (const Failure& failure) {
      port->CloseUnreported();
      detail = failure.Detail();
    }
    EXPECT_EQ(detail, c.detail) << (c.setting ? c.setting : "unset");
  }
}

TEST(PrinterPort, ADeviceThatRefusesTheBytesIsAnIoError) {
  // /dev/full can be opened but refuses each write, so the failure comes from Write() and not from
  // Open().
  const std::unique_ptr<PrinterPort> port = PrinterPortFor("/dev/full");
  EXPECT_EQ(RunJob(*port, "x"), Code(FailureCode::kDeviceIoError));
}

TEST(PrinterPort, ADeviceThatStopsTakingBytesTimesOutInsteadOfHanging) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The open reader lets the port open the pipe, and it has to stay open until the job is over: a
  // pipe without readers gives a broken pipe instead of a full one that keeps the writer waiting.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  const std::unique_ptr<PrinterPort> port = PrinterPortFor(fifo.c_str(), milliseconds(20));
  EXPECT_EQ(RunJob(*port, kMoreThanAPipeHolds), Code(FailureCode::kDeviceTimeout));
  close(reader);
}

TEST(PrinterPort, ACommandTakesEachOpeningAsOneRunOfItsOwn) {
  TempDir dir;
  const std::string out = dir.path() + "/spooled";
  const std::string setting = "|cat >> '" + out + "'; echo '<end of job>' >> '" + out + "'";
  const std::unique_ptr<PrinterPort> port = PrinterPortFor(setting.c_str());
  EXPECT_EQ(RunJob(*port, "one\r\n"), std::nullopt);
  EXPECT_EQ(RunJob(*port, "\f"), std::nullopt);
  // The file is read straight after the job, so Close() must have waited for the command to end.
  // The marker after each part shows that every opening started the command afresh.
  EXPECT_EQ(dir.Read("spooled"), "one\r\n<end of job>\n\f<end of job>\n");
}

TEST(PrinterPort, ACommandReadsThePipeAndWritesNowhereNearTheTerminal) {
  TempDir dir;
  const std::string out = dir.path() + "/seen";
  // What the shell running the command has as its input, output and error, and its session.
  const std::string setting =
      "|fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > '" + out +
      "'; cut -d' ' -f1,6 /proc/$$/stat >> '" + out + "'";
  // $$ stays the pid of the main shell even inside $( ), so the links describe that shell and not
  // the substitution, whose own output is a pipe. Fields 1 and 6 of its stat line are the process
  // id and the session id.
  const std::unique_ptr<PrinterPort> port = PrinterPortFor(setting.c_str());
  ASSERT_EQ(RunJob(*port, "x"), std::nullopt);
  const std::string seen = dir.Read("seen");
  EXPECT_EQ(seen.substr(0, 6), "pipe:[") << seen;
  EXPECT_NE(seen.find("]\n/dev/null\n/dev/null\n"), std::string::npos) << seen;
  // Ten is the length of "/dev/null" with its newline, so what is left is the line of two ids,
  // such as "412 412". Equal ids mean that the shell leads its session.
  const std::string ids = seen.substr(seen.rfind("/dev/null\n") + 10);
  const size_t blank = ids.find(' ');
  ASSERT_NE(blank, std::string::npos) << seen;
  EXPECT_EQ(ids.substr(0, blank) + "\n", ids.substr(blank + 1)) << "a session of its own";
}

TEST(PrinterPort, ACommandThatFailsIsReported) {
  struct Case {
    const char* setting;
    std::string bytes;
    FailureCode failure;
  };
  // A command that could not be run is unavailable; one that ran and ended badly, or left bytes
  // unread, is an I/O error. "exit 0" needs the large job, because a single byte could fit in the
  // pipe and go unnoticed.
  const Case cases[] = {
      {"|cat > /dev/null; exit 3", "x", FailureCode::kDeviceIoError},
      {"|kill -9 $$", "x", FailureCode::kDeviceIoError},
      {"|zimvel-no-such-command", "x", FailureCode::kDeviceUnavailable},
      {"|exit 0", kMoreThanAPipeHolds, FailureCode::kDeviceIoError},  // ends without reading
      {"|/dev/null", "x", FailureCode::kDeviceUnavailable},           // cannot be run
  };
  for (const Case& c : cases) {
    const std::unique_ptr<PrinterPort> port = PrinterPortFor(c.setting);
    EXPECT_EQ(RunJob(*port, c.bytes), Code(c.failure)) << c.setting;
    EXPECT_FALSE(port->IsOpen()) << c.setting;
  }
  // Writing to a pipe whose reader has gone raises SIGPIPE. If the port blocks it while writing,
  // it has to take it back as well, or the signal would strike once unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no broken pipe signal is left over";
}

TEST(PrinterPort, ACommandThatStopsReadingTimesOut) {
  const std::unique_ptr<PrinterPort> port = PrinterPortFor("|sleep 30", milliseconds(20));
  EXPECT_EQ(RunJob(*port, kMoreThanAPipeHolds), Code(FailureCode::kDeviceTimeout));
}

// What a port's wait breaker throws in these tests: the program must end.
struct Ending {};

TEST(PrinterPort, AWaitOnAPrinterThatTakesNothingEndsWhenTheProgramMustEnd) {
  TempDir dir;
  const std::string fifo = dir.path() + "/never-read";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  const std::string pid_file = dir.path() + "/command.pid";
  // exec makes sleep take over the shell's process, so the id in the file is that of the process
  // that stalls.
  const std::string stalled = "|echo $$ > '" + pid_file + "'; exec sleep 30";
  struct Case {
    const char* what;
    std::string setting;
    std::string bytes;
    bool reported;  // closed with Close, else with CloseUnreported
  };
  const Case cases[] = {
      {"a pipe that is never read, while writing", fifo, kMoreThanAPipeHolds, true},
      {"a command that reads nothing, while writing", stalled, kMoreThanAPipeHolds, true},
      {"a command that does not end, when closing", stalled, "x", true},
      {"a command that does not end, when closing unreported", stalled, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise an id left by an earlier case could be read as this one's.
    unlink(pid_file.c_str());
    // The program is told to end a moment after the wait began.
    const auto start = std::chrono::steady_clock::now();
    // The port calls this repeatedly while it waits; it throws only after 200 ms, so the wait is
    // under way by then.
    const auto ending = [start] {
      if (std::chrono::steady_clock::now() - start > milliseconds(200)) throw Ending{};
    };
    const std::unique_ptr<PrinterPort> port =
        PrinterPortFor(c.setting.c_str(), std::chrono::seconds(20), ending);
    bool ended = false;
    try {
      port->Open();
      port->Write(c.bytes);
      // The single byte of the last two cases fits in the pipe, so Write() returns and the wait
      // falls in the closing.
      if (c.reported) port->Close();
      if (!c.reported) port->CloseUnreported();
    } catch (const Ending&) {
      ended = true;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ended, c.reported) << "what the check threw is thrown on, unless unreported";
    EXPECT_LT(took, std::chrono::seconds(2)) << "not the printer's patience of 20 s";
    // After an exception from Write() nobody here closes the port, so it has to close itself
    // before the exception leaves it.
    EXPECT_FALSE(port->IsOpen());
    if (c.setting == stalled) {
      const std::string pid_text = dir.Read("command.pid");
      ASSERT_FALSE(pid_text.empty());
      const pid_t command = static_cast<pid_t>(std::stol(pid_text));
      // Signal 0 is not delivered, it only tests whether the process exists. A command that ended
      // but was not reaped would still be found.
      EXPECT_NE(kill(command, 0), 0) << "the command is ended and reaped";
    }
  }
  close(reader);
}

TEST(PrinterPort, TheParallelPortStatusNamesTheFailure) {
  struct Case {
    int status;
    FailureCode failure;
  };
  // LP_PERRORP is active low: a clear bit means an error. The second row therefore has an error
  // too, but paper out wins; the busy and acknowledge bits in the last row change nothing.
  const Case cases[] = {
      {LP_POUTPA | LP_PSELECD | LP_PERRORP, FailureCode::kOutOfPaper},
      {LP_POUTPA, FailureCode::kOutOfPaper},                   // paper out comes first
      {LP_PERRORP, FailureCode::kDeviceTimeout},               // off line
      {LP_PSELECD, FailureCode::kDeviceFault},                 // the error line is low
      {LP_PSELECD | LP_PERRORP, FailureCode::kDeviceTimeout},  // only busy
      {LP_PSELECD | LP_PERRORP | LP_PBUSY | LP_PACK, FailureCode::kDeviceTimeout},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParallelPortFailure(c.status), c.failure) << std::hex << c.status;
  }
}

TEST(MemoryPort, KeepsEachOpeningAsAJobAndActsOutItsFailures) {
  MemoryPort port;
  EXPECT_EQ(RunJob(port, "one"), std::nullopt);
  EXPECT_EQ(RunJob(port, "two"), std::nullopt);
  EXPECT_EQ(port.Bytes(), "onetwo");
  EXPECT_EQ(port.Jobs(), (std::vector<std::string>{"one", "two"}));
  port.refuse_open = FailureCode::kDeviceUnavailable;
  EXPECT_EQ(RunJob(port, "three"), Code(FailureCode::kDeviceUnavailable));
  // Cleared so that the next job gets past Open() and meets the refusal in Write().
  port.refuse_open.reset();
  port.refuse_write = FailureCode::kOutOfPaper;
  EXPECT_EQ(RunJob(port, "four"), Code(FailureCode::kOutOfPaper));
  EXPECT_EQ(port.Bytes(), "onetwo");
}

}  // namespace
}  // namespace zimvel
