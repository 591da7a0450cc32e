// The exit status of the built binary, as a script or a service manager
// sees it: each documented status reached by the situation it stands for.
// The numbers are the interface, so they are spelled out here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const quick_ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=0\n";
// The published factor of MM31 lies in this range, which runs in a moment.
const char *const mm31_line = "MMFactor=31,56474844800,56474846800\n";
// Just past that factor: no factor in it.
const char *const factor_free_line = "MMFactor=31,56474846800,56474848800\n";
// Long enough on one worker that a stop lands inside the level.
const char *const long_line = "MMFactor=31,56000000000,56600000000\n";

struct exit_case {
  const char *name;
  std::vector<std::string> args;
  std::string ini;
  std::optional<std::string> worktodo;   // none: no worktodo file
  std::vector<std::string> directories;  // made where the program writes a file
  std::vector<std::pair<int, unsigned long long>> limits;
  bool stop;  // SIGTERM once the first class is reported
  int status;
  std::string screen;  // a text the output (or standard error) holds
};

void PrintTo(const exit_case &c, std::ostream *os) { *os << c.name; }

const exit_case cases[] = {
    {"AllWorkDone", {}, quick_ini, mm31_line, {}, {}, false, 0, "found 1 factor for MM31"},
    {"HelpText", {"-h"}, quick_ini, mm31_line, {}, {}, false, 0, "Usage: "},
    {"BadCommandLine",
     {"-x"},
     quick_ini,
     mm31_line,
     {},
     {},
     false,
     1,
     "ERROR: argument \"-x\" is unrecognized."},
    {"NoSuchDevice", {"-d", "1"}, quick_ini, mm31_line, {}, {}, false, 1, "cudaSetDevice(1) failed"},
    {"StoppedWithWorkLeft", {}, quick_ini, long_line, {}, {}, true, 2, "received signal \"SIGTERM\""},
    {"NoWorktodoFile", {}, quick_ini, std::nullopt, {}, {}, false, 3, "can't open \"worktodo.txt\""},
    {"OnlyInvalidLines",
     {},
     quick_ini,
     "## a comment\nMMFactor=31,60,61\nFermatFactor=300,10,11\n",
     {},
     {},
     false,
     3,
     "no valid assignment found in \"worktodo.txt\""},
    {"ResultsFileUnwritable",
     {},
     quick_ini,
     mm31_line,
     {"results.txt"},
     {},
     false,
     4,
     "ERROR: cannot write to results file \"results.txt\" (Is a directory)"},
    {"WorktodoNotRewritten",
     {},
     quick_ini,
     mm31_line,
     {"__worktodo__.tmp"},
     {},
     false,
     4,
     "__worktodo__.tmp\" to rewrite the worktodo file \"worktodo.txt\" (Is a directory); no work is started"},
    {"CheckpointUnwritable",
     {},
     quick_ini,
     mm31_line,
     {"M31.ckp.tmp"},
     {},
     false,
     4,
     "WARNING, could not write checkpoint file \"M31.ckp\""},
    // Sieve buffers of 2047 Mi bits on each of two workers do not fit.
    {"DeviceOutOfMemory",
     {},
     "GPUSieveSize=2047\n",
     mm31_line,
     {},
     {{RLIMIT_AS, 640ull << 20}},
     false,
     5,
     "out of memory"},
};

class ExitStatus : public testing::TestWithParam<exit_case> {};

TEST_P(ExitStatus, NamesHowTheRunEnded)
{
  const exit_case &c = GetParam();
  scratch_dir dir;
  dir.write("ruzo.ini", c.ini);
  if (c.worktodo) dir.write("worktodo.txt", *c.worktodo);
  for (const std::string &name : c.directories) ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0) << name;
  run_options options{{"RUZO_CPU_THREADS=2"}};
  options.limits = c.limits;
  running_ruzo run(dir.path(), c.args, options);
  if (c.stop) {
    ASSERT_TRUE(run.wait_for("/4620 |")) << run.output();
    run.signal(SIGTERM);
  }
  run_result r = run.finish();
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.screen), std::string::npos) << c.screen << "\n" << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Situations, ExitStatus, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<exit_case> &info) { return info.param.name; });

// A stop that comes as the queue's last level ends leaves no work: the run
// is done, and a script that ran it again would find nothing to do. The
// results file is a pipe, so that the run waits in writing the level's line
// until the stop has arrived.
struct last_level_stop_case {
  const char *name;
  std::string worktodo_after;  // lines behind the one that runs
  int status;
  std::string screen;
};

void PrintTo(const last_level_stop_case &c, std::ostream *os) { *os << c.name; }

class StopAsTheLastLevelEnds : public testing::TestWithParam<last_level_stop_case> {};

TEST_P(StopAsTheLastLevelEnds, IsDoneOnlyWhenTheQueueIsEmpty)
{
  const last_level_stop_case &c = GetParam();
  scratch_dir dir;
  dir.write("ruzo.ini", quick_ini);
  dir.write("worktodo.txt", std::string(factor_free_line) + c.worktodo_after);
  ASSERT_EQ(mkfifo(dir.file("results.txt").c_str(), 0644), 0);
  running_ruzo run(dir.path(), {}, {{"RUZO_CPU_THREADS=2"}});
  ASSERT_TRUE(run.wait_for("no factor for MM31")) << run.output();
  run.signal(SIGTERM);
  std::string results;
  const int fifo = open(dir.file("results.txt").c_str(), O_RDONLY);
  ASSERT_GE(fifo, 0);
  char buffer[512];
  for (ssize_t n; (n = read(fifo, buffer, sizeof buffer)) > 0;) results.append(buffer, static_cast<size_t>(n));
  close(fifo);
  run_result r = run.finish();
  EXPECT_NE(results.find("no factor for MM31"), std::string::npos) << results;
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.out.find(c.screen), std::string::npos) << c.screen << "\n" << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), c.worktodo_after);
}

const last_level_stop_case last_level_stops[] = {
    {"QueueEmpty", "", 0, "stopped after the last bit level: the worktodo file \"worktodo.txt\" holds no more work"},
    {"WorkLeft", mm31_line, 2, "stopped between bit levels: the worktodo file \"worktodo.txt\" holds the work left"},
};

INSTANTIATE_TEST_SUITE_P(Queues, StopAsTheLastLevelEnds, testing::ValuesIn(last_level_stops),
                         [](const testing::TestParamInfo<last_level_stop_case> &info) { return info.param.name; });

}  // namespace
