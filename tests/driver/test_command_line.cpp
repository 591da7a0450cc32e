// The command line and the ini file, end to end: the built binary in a fresh
// directory per case, its messages and exit status.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// One run of the binary: args and ini go in, status and output texts come out. MessagesAndStatus
// runs once for each row of this type, so a new startup check normally needs only a new row. Rows
// are filled by position, so a field added or moved here shifts the meaning of every initializer
// below.
struct startup_case {
  // Becomes the last part of the gtest name, so it must be unique and hold only letters, digits
  // and underscores; gtest rejects other names when it registers the tests.
  const char *name;
  std::vector<std::string> args;
  // Presence is what counts, not content: an empty string would still write an empty file, while
  // nullopt leaves the directory without one, which is how NoIniFile reaches the defaults.
  std::optional<std::string> ini;  // content of ruzo.ini; none: no file
  // The directory holds no work, so a run that accepts its options and ini settings ends with
  // EXIT_STATUS_NO_WORK. That status in a row therefore means startup got through, not that
  // something was refused.
  int status;
  // Matched byte for byte, column padding included. Separate elements may appear in any order;
  // literals joined without a comma form one element, so their lines must follow each other
  // directly. ClampedValues uses this to tie a warning to the value line printed after it.
  std::vector<std::string> present;  // texts the output must hold
  // An empty list checks nothing. An empty string as an element would always fail, since it is
  // found in any output.
  std::vector<std::string> absent;   // texts it must not hold
};

// Listed as absent in rows where the program must stop while reading its options, before it prints
// anything else. The Version row spells the version number out again, so both texts change
// together.
const char *const banner = "ruzo v0.28 (64bit built)\n\n";
const char *const usage = "Usage: ";

// Except for GPUSievePrimes, whose value equals the default, each value here differs from what a
// missing key gives, so an ignored key shows up in the settings list. For GPUSievePrimes it is the
// ban on "WARNING" in EveryKeyRead that proves the key was read. It must stay above the table,
// whose rows copy it during initialization in order of definition.
const std::string full_ini =

    "GPUSievePrimes=82486\nGPUSieveSize=64\nGPUSieveProcessSize=16\nWorkFile=work.txt\n"
    "Checkpoints=0\nCheckpointDelay=60\nStopAfterFactor=2\nPrintMode=1\nV5UserID=alice\n"
    "ComputerID=box\nGPUProgressHeader=head\nProgressFormat=%C %p\nTimeStampInResults=1\nJSONResults=0\n";

// Some rows pin rules that are easy to miss. Options act from left to right: "-x" before "-h" is
// an error, but "--help" before "-x" still prints the help. For a repeated ini key the first
// usable value wins: 24 stands against a later 8, while "abc" or an empty text gives way to the
// next line. A process size of 20 drops to 16, the next lower multiple of 8. With 24K bits, a
// sieve of 99M bits divides evenly (99 * 1024 / 24 = 4224) but one of 100M does not, so 8 is used.
// A text of 60 characters is cut to 49.
const startup_case cases[] = {
    {"UnknownArgument", {"-x"}, std::nullopt, 1, {"ERROR: argument \"-x\" is unrecognized.\n"}, {banner}},
    {"UnknownBeforeHelp", {"-x", "-h"}, std::nullopt, 1, {"is unrecognized"}, {usage}},
    {"HelpAfterNocheck",
     {"-nocheck", "-h"},
     std::nullopt,
     0,
     {"Usage: ", "  -h                     display this help and exit\n",
      "  -d <device number>     specify the device number used by this program\n",
      "  -v <number>            set verbosity (min = 0, default = 1, max = 3)\n"},
     {banner, "-nocheck", "-gs", "--timertest"}},
    {"VerbosityNotANumber",
     {"-v", "2x"},
     std::nullopt,
     1,
     {"ERROR: can't parse verbosity level for option \"-v\"\n"},
     {banner}},
    {"VerbosityMissing",
     {"-v"},
     std::nullopt,
     1,
     {"ERROR: no verbosity level specified for option \"-v\"\n"},
     {}},
    {"DeviceMissing", {"-d"}, std::nullopt, 1, {"ERROR: no device number specified for option \"-d\"\n"}, {}},
    {"DeviceOutOfRange",
     {"-d", "4294967296"},
     std::nullopt,
     1,
     {"ERROR: can't parse <device number> for option \"-d\"\n"},
     {}},
    {"DeviceNotPresent",
     {"-d", "1"},
     std::nullopt,
     1,
     {"cudaSetDevice(1) failed\n  cudaGetLastError() returned 101: invalid device ordinal\n"},
     {}},
    {"FullHelp",
     {"-v", "2", "--help", "-x"},
     std::nullopt,
     EXIT_STATUS_DONE,
     {"Usage: ", "\n  -h ", "\n  --help ", "\n  --version ", "\n  -d <device number> ", "\n  -v <number> ",
      "\n  -t <number> ", "\n  -nocheck ", "\n  -gs ", "\n  -st, --selftest ", "\n  -st2, --selftest=long ",
      "\n  --timertest ", "\n  -e, --estimate ", "\nExit status:\n  0  all work done\n",
      "\n  2  stopped by a signal with work left", "\n  5  the device failed during the run\n"},
     {banner, "is unrecognized"}},
    {"Version",
     {"--version"},
     std::nullopt,
     EXIT_STATUS_DONE,
     {"ruzo 0.28 (cpu backend, 64bit built)\n",
      "double Mersenne numbers MMp, factors q = 2k(2^p - 1) + 1 with k below 2^63:\n"
      "  MM31   bit levels 64 to 95 (2^64 <= q < 2^95)\n"
      "  MM61   bit levels 96 to 125 (2^96 <= q < 2^125)\n",
      "  MM127  bit levels 160 to 188 (2^160 <= q < 2^188)\n"
      "Fermat numbers, factors q = k*2^n + 1 with k below 2^64:\n"
      "  n = 28 to 31: bit levels 64 to 96, and at most n + 64\n",
      "  n = 192 to 223: bit levels 224 to 252, and at most n + 64\n"},
     {banner, "Usage"}},
    {"WorkerThreads", {"-t", "2"}, std::nullopt, EXIT_STATUS_NO_WORK, {"CPU executor (2 threads)\n"}, {}},
    {"WorkerThreadsMissing",
     {"-t"},
     std::nullopt,
     1,
     {"ERROR: no number of threads specified for option \"-t\"\n"},
     {banner}},
    {"WorkerThreadsZero",
     {"-t", "0"},
     std::nullopt,
     1,
     {"ERROR: the number of threads for option \"-t\" must be from 1 to 4096\n"},
     {banner}},
    {"WorkerThreadsAboveTheLimit", {"-t", "4097"}, std::nullopt, 1, {"must be from 1 to 4096\n"}, {banner}},
    {"WorkerThreadsNotANumber", {"-t", "2x"}, std::nullopt, 1, {"must be from 1 to 4096\n"}, {banner}},
    {"EmptyDeviceIsZero", {"-d", ""}, full_ini, EXIT_STATUS_NO_WORK, {"CUDA device info"}, {"cudaSetDevice"}},
    {"VerbosityAboveMax",
     {"-v", "5"},
     std::nullopt,
     EXIT_STATUS_NO_WORK,
     {"WARNING: maximum verbosity level is 3\n",
      "  ProgressFormat            \"%C/4620 |    %n | %ts | %e | %rM/s |     %s\"\n"},
     {}},
    {"VerbosityBelowMin",
     {"-v", "-2"},
     std::nullopt,
     EXIT_STATUS_NO_WORK,
     {"WARNING: minumum verbosity level is 0\n", banner},
     {"Compiletime options", "Runtime options", "CUDA version info", "CUDA device info"}},
    {"LaterVerbosityWins",
     {"-v", "0", "-v", "88"},
     std::nullopt,
     EXIT_STATUS_NO_WORK,
     {"  GPUProgressHeader         \"", "CUDA device info"},
     {"WARNING: maximum"}},
    {"NoIniFile",
     {},
     std::nullopt,
     EXIT_STATUS_NO_WORK,
     {"WARNING: Cannot read GPUSievePrimes from ruzo.ini, using default value (82486)\n"
      "  GPUSievePrimes            depends on worktodo entry\n"
      "WARNING: Cannot read GPUSieveSize from ruzo.ini, using default value (128)\n"
      "  GPUSieveSize              128M bits\n"
      "WARNING: Cannot read GPUSieveProcessSize from ruzo.ini, using default value (8)\n"
      "  GPUSieveProcessSize       8K bits\n"
      "WARNING: can't read WorkFile from ruzo.ini, using default (worktodo.txt)\n"
      "  WorkFile                  worktodo.txt\n"
      "WARNING: Cannot read Checkpoints from ruzo.ini, enabled by default\n"
      "  Checkpoints               enabled\n"
      "WARNING: Cannot read CheckpointDelay from ruzo.ini, set to 30s by default\n"
      "  CheckpointDelay           30s\n"
      "WARNING: Cannot read StopAfterFactor from ruzo.ini, set to 1 by default\n"
      "  StopAfterFactor           bitlevel\n"
      "WARNING: Cannot read PrintMode from ruzo.ini, set to 0 by default\n"
      "  PrintMode                 full\n"
      "  V5UserID                  (none)\n"
      "  ComputerID                (none)\n"
      "WARNING, no GPUProgressHeader specified in ruzo.ini, using default\n"
      "WARNING, no ProgressFormat specified in ruzo.ini, using default\n"
      "WARNING: Cannot read TimeStampInResults from ruzo.ini, set to 0 by default\n"
      "  TimeStampInResults        no\n"
      "  JSONResults               yes\n"},
     {"GPUProgressHeader         \"", "JSONResults from"}},
    {"EveryKeyRead",
     {"-v", "2"},
     full_ini,
     EXIT_STATUS_NO_WORK,
     {"  GPUSievePrimes            82486\n  GPUSieveSize              64M bits\n"
      "  GPUSieveProcessSize       16K bits\n  WorkFile                  work.txt\n"
      "  Checkpoints               disabled\n  CheckpointDelay           60s\n"
      "  StopAfterFactor           class\n  PrintMode                 compact\n"
      "  V5UserID                  alice\n  ComputerID                box\n"
      "  GPUProgressHeader         \"head\"\n  ProgressFormat            \"%C %p\"\n"
      "  TimeStampInResults        yes\n  JSONResults               no\n"},
     {"WARNING"}},
    {"ClampedValues",
     {},
     "GPUSievePrimes=2000000\nGPUSieveSize=2048\nCheckpointDelay=901\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Read GPUSievePrimes=2000000 from ruzo.ini, using max value (1075000)\n  GPUSievePrimes       "
      "     1075000\n",
      "WARNING: Read GPUSieveSize=2048 from ruzo.ini, using max value (2047)\n  GPUSieveSize              "
      "2047M bits\n",
      "WARNING: Maximum value for CheckpointDelay is 900s\n  CheckpointDelay           900s\n"},
     {}},
    {"ValuesBelowMinimum",
     {},
     "GPUSievePrimes=-5\nGPUSieveSize=3\nGPUSieveProcessSize=4\nCheckpointDelay=-1\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Read GPUSievePrimes=-5 from ruzo.ini, using min value (0)\n  GPUSievePrimes            0\n",
      "WARNING: Read GPUSieveSize=3 from ruzo.ini, using min value (4)\n",
      "WARNING: Read GPUSieveProcessSize=4 from ruzo.ini, using min value (8)\n",
      "WARNING: Minimum value for CheckpointDelay is 0s\n  CheckpointDelay           0s\n"},
     {}},
    {"ProcessSizeRoundedDown",
     {},
     "GPUSieveProcessSize=20\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Read GPUSieveProcessSize=20 from ruzo.ini.  It must be a multiple of 8, using 16 instead\n"
      "  GPUSieveProcessSize       16K bits\n"},
     {}},
    {"ProcessSizeMustDivide",
     {},
     "GPUSieveSize=100\nGPUSieveProcessSize=24\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: GPUSieveProcessSize (24) must evenly divide GPUSieveSize.  Using 8 instead\n"
      "  GPUSieveProcessSize       8K bits\n"},
     {}},
    {"ProcessSizeDivides",
     {},
     "GPUSieveSize=99\nGPUSieveProcessSize=24\nGPUSieveProcessSize=8\n",
     EXIT_STATUS_NO_WORK,
     {"  GPUSieveProcessSize       24K bits\n"},
     {"must evenly divide"}},
    {"ProcessSizeAboveMax",
     {},
     "GPUSieveProcessSize=72\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Read GPUSieveProcessSize=72 from ruzo.ini, using max value (64)\n"},
     {}},
    {"ChoicesOutOfRange",
     {},
     "Checkpoints=-1\nStopAfterFactor=3\nPrintMode=2\nTimeStampInResults=-1\nJSONResults=2\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Checkpoints must be 0 or 1, enabled by default\n  Checkpoints               enabled\n",
      "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n  StopAfterFactor           "
      "bitlevel\n",
      "WARNING: PrintMode must be 0 or 1, set to 0 by default\n  PrintMode                 full\n",
      "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n  TimeStampInResults        no\n",
      "WARNING: JSONResults must be 0 or 1, set to 1 by default\n  JSONResults               yes\n"},
     {}},
    {"NumbersWithTextAfter",
     {},
     "CheckpointDelay=abc\nCheckpointDelay=60s\n",
     EXIT_STATUS_NO_WORK,
     {"  CheckpointDelay           60s\n"},
     {"Cannot read CheckpointDelay"}},
    {"UnreadableNumberIsMissing",
     {},
     "CheckpointDelay=abc\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Cannot read CheckpointDelay from ruzo.ini, set to 30s by default\n"},
     {}},
    {"KeysMustStartTheLine",
     {},
     " PrintMode=1\nPrintMode =1\nprintmode=1\n#PrintMode=1\n",
     EXIT_STATUS_NO_WORK,
     {"WARNING: Cannot read PrintMode from ruzo.ini, set to 0 by default\n"},
     {}},
    {"EmptyTextThenLaterValue",
     {},
     "WorkFile=\nWorkFile=later.txt\n",
     EXIT_STATUS_NO_WORK,
     {"  WorkFile                  later.txt\n"},
     {"can't read WorkFile"}},
    {"LongTextCut",
     {},
     "WorkFile=123456789012345678901234567890123456789012345678901234567890\n",
     EXIT_STATUS_NO_WORK,
     {"  WorkFile                  1234567890123456789012345678901234567890123456789\n"},
     {"12345678901234567890\n"}},
    {"WindowsLineEnds",
     {},
     "ComputerID=box\r\nCheckpointDelay=45\r\n",
     EXIT_STATUS_NO_WORK,
     {"  ComputerID                box\n", "  CheckpointDelay           45s\n"},
     {}},
    {"LastLineWithoutLineEnd",
     {},
     "CheckpointDelay=45\nComputerID=boxes",
     EXIT_STATUS_NO_WORK,
     {"  ComputerID                boxes\n"},
     {}},
    {"LastLineIntegerKept",
     {},
     "ComputerID=box\nCheckpointDelay=45",
     EXIT_STATUS_NO_WORK,
     {"  CheckpointDelay           45s\n"},
     {}},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// startup_case. Without it a failing case would be shown as a dump of the struct's bytes instead
// of its name.
void PrintTo(const startup_case &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own: each case creates its directory and result inside the test body, so
// cases do not depend on their order.
class StartupTest : public testing::TestWithParam<startup_case> {};

// Uses only EXPECT checks, so one run reports the wrong status and every missing or unexpected
// text together, each with the full output beside it.
TEST_P(StartupTest, MessagesAndStatus)
{
  const startup_case &c = GetParam();
  scratch_dir dir;
  // Has to happen before the run, under the same file name that the expected warnings quote.
  if (c.ini) dir.write("ruzo.ini", *c.ini);
  run_result r = run_ruzo(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status) << r.out;
  for (const auto &text : c.present)
    EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.out;
  for (const auto &text : c.absent)
    EXPECT_EQ(r.out.find(text), std::string::npos) << "unexpected: " << text << "\n" << r.out;
  // Holds for the failing cases too: error messages are expected on standard output, where the
  // checks above look for them.
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLineAndIni, StartupTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<startup_case> &info) { return info.param.name; });

// The table can only ask whether a text occurs somewhere. Here the whole output is accounted for
// by cutting it in three: the banner at the start, the work file messages at the end, and between
// them nothing but lines that begin with WARNING.
TEST(Startup, OnlyBannerAndWarningsAtVerbosityZero)
{
  scratch_dir dir;
  // 3 is below the minimum of 4, so an out-of-range warning joins those for the missing keys.
  dir.write("ruzo.ini", "GPUSieveSize=3\n");
  run_result r = run_ruzo(dir.path(), {"-v", "0"});
  EXPECT_EQ(r.status, EXIT_STATUS_NO_WORK);
  // These closing lines do not begin with WARNING, so they are matched as a block and cut off
  // before the line check.
  const std::string queue_end =
      "Can't open workfile worktodo.txt (No such file or directory)\nERROR: get_next_assignment(): can't "
      "open "
      "\"worktodo.txt\"\n";
  // ASSERT rather than EXPECT, because the subtraction below is unsigned: with a shorter output it
  // would wrap to a huge position and substr would throw.
  ASSERT_GE(r.out.size(), queue_end.size());
  // rfind with position 0 can match only at the very start, which makes it a prefix test. It also
  // shows that no settings heading stands between the banner and the first warning.
  EXPECT_EQ(r.out.rfind(std::string(banner) + "WARNING: Cannot read GPUSievePrimes", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - queue_end.size()), queue_end) << r.out;
  const std::string middle = r.out.substr(0, r.out.size() - queue_end.size());
  // The banner is still part of middle, so the walk starts behind its 26 characters, at the first
  // warning. From there at is always the start of a line.
  for (std::string::size_type at = std::string(banner).size(); at < middle.size();) {
    std::string::size_type end = middle.find('\n', at);
    std::string line = middle.substr(at, end - at);
    // The prefix has no colon because the messages for GPUProgressHeader and ProgressFormat read
    // "WARNING, no ...".
    EXPECT_EQ(line.rfind("WARNING", 0), 0u) << line;
    at = end + 1;
  }
}

// The measured figures differ from run to run, so only the fixed labels around them are compared.
TEST(Startup, TimerTest)
{
  scratch_dir dir;
  run_result r = run_ruzo(dir.path(), {"--timertest"});
  EXPECT_EQ(r.status, 0);
  // Anchored at position 0, so nothing may be printed ahead of the timer report; the text stops at
  // the indent because a varying number can follow.
  EXPECT_EQ(r.out.rfind("checking timer functions\n  ", 0), 0u) << r.out;
  for (const char *text :
       {" time measurements within ten seconds\n", "  negative steps: 0\n", "  zero steps:     ",
        "  positive steps: ", "  smallest (non-zero) time step: ", "  biggest time step:             "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // Searches the whole output for just the start of the banner, without the version number, so the
  // check keeps its force when the version changes.
  EXPECT_EQ(r.out.find("ruzo v"), std::string::npos);
}

}  // namespace
