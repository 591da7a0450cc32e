// Bad files and places against the built binary: a working directory the
// program may not write, directories in place of its files, worktodo files
// of binary garbage, very long lines, a last line without line end, CRLF
// line ends, and what a crash leaves behind. The program says what is
// wrong, keeps every byte of work and every finding, and does not crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "e2e/fault_workload.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=0\nStopAfterFactor=0\n";
const std::string mm31_line = "MMFactor=31,56474844800,56474846800";
const std::string two_levels = "FermatFactor=54,33553000,33556000 # two levels";
const std::string two_levels_moved = "FermatFactor=54,79,33556000 # two levels";
const std::string mm31_factor = "MM31 has a factor: 242557615644693265201";
const std::string mm31_result = mm31_factor + " [TF:67:68:ruzo 0.28 virlan_barrett89_M31gs]";
const std::string no_more_work =
    "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n";

// Bytes of every value, line ends and NULs among them, the same each run.
std::string garbage(size_t size)
{
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

struct worktodo_case {
  const char *what;
  std::string ini;
  std::string worktodo;
  std::string after_first_level;  // the worktodo file once the first bit level is retired
  std::string at_end;
  std::vector<std::string> screen;  // texts the screen holds over both runs
  bool finds_mm31;                  // the work holds the published factor of MM31
  int first_status, rest_status;
};

// The first run is stopped once it has retired a bit level, which shows
// the rewritten line; the second does the rest.
TEST(WorktodoFile, OddContentIsKeptByteForByte)
{
  const std::string junk = garbage(4096);
  const std::string long_comment = "## " + std::string(300000, 'x') + "\n";
  const std::string long_assignment = mm31_line + " # " + std::string(5000, 'y') + "\n";
  const std::string long_junk = std::string(200000, 'z') + "\n";
  const worktodo_case cases[] = {
      {"binary garbage",
       ini,
       junk,
       junk,
       junk,
       {no_more_work},
       false,
       EXIT_STATUS_NO_WORK,
       EXIT_STATUS_NO_WORK},
      {"garbage behind the work",
       ini,
       mm31_line + "\n" + junk,
       junk,
       junk,
       {mm31_factor + "\n"},
       true,
       EXIT_STATUS_DONE,  // the stop came as the last valid line was retired
       EXIT_STATUS_NO_WORK},
      {"very long lines",
       "# " + std::string(100000, 'c') + "\n" + ini,
       long_comment + long_assignment + mm31_line + "\n" + long_junk,
       long_comment + long_assignment + long_junk,
       long_comment + long_assignment + long_junk,
       {"  GPUSieveSize              4M bits\n", "  CheckpointDelay           0s\n",
        "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: line is too long\n", mm31_factor + "\n"},
       true,
       EXIT_STATUS_DONE,
       EXIT_STATUS_NO_WORK},
      {"last line without line end",
       ini,
       "## queue\n" + two_levels + "\n" + mm31_line,
       "## queue\n" + two_levels_moved + "\n" + mm31_line,
       "## queue\n",
       {mm31_factor + "\n"},
       true,
       EXIT_STATUS_STOPPED,
       EXIT_STATUS_DONE},
      {"only line, without line end",
       ini,
       two_levels,
       two_levels_moved,
       "",
       {"(80-bit factors) [ruzo"},
       false,
       EXIT_STATUS_STOPPED,
       EXIT_STATUS_DONE},
      {"CRLF line ends",
       ini,
       "## queue\r\n" + two_levels + "\r\n\r\n" + mm31_line + "\r\n## end\r\n",
       "## queue\r\n" + two_levels_moved + "\r\n\r\n" + mm31_line + "\r\n## end\r\n",
       "## queue\r\n\r\n## end\r\n",
       {mm31_factor + "\n"},
       true,
       EXIT_STATUS_STOPPED,
       EXIT_STATUS_DONE},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    dir.write("ruzo.ini", c.ini);
    dir.write("worktodo.txt", c.worktodo);
    run_result first = run_ruzo(
        dir.path(), {},
        workload_options(fault_shim_env({"RUZO_FAULT_AT=rename:__worktodo__.tmp", "RUZO_FAULT_RAISE=15"})));
    EXPECT_EQ(first.status, c.first_status) << c.what << "\n" << first.out;
    EXPECT_EQ(dir.read("worktodo.txt"), c.after_first_level) << c.what;
    run_result rest = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_EQ(rest.status, c.rest_status) << c.what << "\n" << rest.out;
    EXPECT_EQ(dir.read("worktodo.txt"), c.at_end) << c.what;
    EXPECT_NE(rest.out.find(no_more_work), std::string::npos) << c.what;
    for (const std::string &text : c.screen)
      EXPECT_NE((first.out + rest.out).find(text), std::string::npos) << c.what << ": " << text;
    // Nothing of the garbage reaches the screen; only the shim speaks on standard error.
    EXPECT_EQ((first.out + rest.out).find('\0'), std::string::npos) << c.what;
    EXPECT_EQ(count_of(first.err + rest.err, "\n"), count_of(first.err + rest.err, "fault shim: ")) << c.what;
    if (c.finds_mm31) {
      EXPECT_EQ(count_of(dir.read("results.txt"), mm31_result + "\n"), 1u) << c.what;
    }
  }
}

// The program may read its working directory but not write there: it cannot
// take its lock there, so it refuses to start and leaves everything alone.
TEST(WorkingDirectory, UnwritableRefusesToStartAndKeepsTheWork)
{
  scratch_dir dir;
  prepare_workload(dir);
  dir.write("worktodo.txt", workload_worktodo_states[2]);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  run_options options = workload_options();
  options.unprivileged = true;
  run_result r = run_ruzo(dir.path(), {}, options);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "ERROR: can't open the lock file \"ruzo.lock\": Permission denied\n") << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), workload_worktodo_states[2]);
  EXPECT_EQ(dir.read("results.txt"), workload_earlier_results);
  EXPECT_EQ(leftovers_in(dir), "");
}

struct directory_case {
  const char *name;  // of the file a directory stands in place of
  std::vector<std::string> screen;
  size_t worktodo_state;  // of the workload at the end
  int status;
};

TEST(DirectoryInPlaceOf, FileIsReportedAndLeftAlone)
{
  const directory_case cases[] = {
      {"worktodo.txt",
       {"Can't read workfile worktodo.txt (Is a directory)\nERROR: get_next_assignment(): can't open "
        "\"worktodo.txt\"\n"},
       0,
       EXIT_STATUS_NO_WORK},
      {"results.txt",
       {mm31_factor + "\n",
        "ERROR: cannot write to results file \"results.txt\" (Is a directory): " + mm31_result + "\n",
        "ERROR: the results of this bit level could not all be written to \"results.txt\""},
       2,  // the level whose lines were not written stays
       EXIT_STATUS_FILE_ERROR},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    dir.write("ruzo.ini", ini);
    dir.write("worktodo.txt", workload_worktodo_states[2]);
    std::filesystem::remove(dir.file(c.name));
    ASSERT_EQ(mkdir(dir.file(c.name).c_str(), 0755), 0);
    dir.write(std::string(c.name) + "/inside", "kept\n");
    run_result r = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    for (const std::string &text : c.screen)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(dir.read(std::string(c.name) + "/inside"), "kept\n") << c.name;
    if (c.worktodo_state != 0) {
      EXPECT_EQ(dir.read("worktodo.txt"), workload_worktodo_states[c.worktodo_state]) << c.name;
    }
  }
}

// A crash leaves a torn checkpoint (of a program without the temporary
// file) and half-written temporary files: they are ignored, replaced or
// removed, and the work is done as if they were not there. The line's bit
// levels find no factor, so no new checkpoint replaces the temporary one.
TEST(CrashLeftovers, AreIgnoredAndCleared)
{
  scratch_dir dir;
  dir.write("ruzo.ini", ini);
  dir.write("worktodo.txt", two_levels + "\n");
  dir.write("F54.ckp", "54 78 79 33553000 3355");
  dir.write("F54.ckp.tmp", "54 78 79 33553000 33554431 4620 0.28: 9");
  dir.write("__worktodo__.tmp", "MMFactor=31,");
  run_result r = run_ruzo(dir.path(), {}, workload_options());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("found a valid checkpoint file"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(dir.read("results.txt"), "no factor for k*2^54+1 in "), 2u);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_EQ(leftovers_in(dir), "");
}

}  // namespace
