// A full disk under the built binary, made by the preloaded fault shim: the
// results file, a checkpoint and the worktodo rewrite meet a disk that takes
// nothing more, or only part of a write. The files keep what they held,
// what could not be written is on the screen in ERROR or WARNING lines, a
// level whose results lines were not written is not retired (the queue
// stops there), and the run ends with the status of a file that could not
// be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "e2e/fault_workload.h"
#include "run/checkpoint.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

const std::string results_full =
    "ERROR: cannot write to results file \"results.txt\" (No space left on device): ";
// A bit level whose lines the results file did not take is not retired.
const std::string queue_stopped =
    "ERROR: the results of this bit level could not all be written to \"results.txt\"; the assignment stays "
    "in \"worktodo.txt\", and no further work is started\n";
const std::string copy_failed =
    "ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\" (No space left on device)\n";

struct full_disk_case {
  const char *what;
  std::vector<std::string> shim;
  std::vector<std::string> screen;  // texts the screen must hold
  size_t worktodo_state;            // of the worktodo file at the end
  bool copy_left;                   // a rename that failed leaves the new copy
};

TEST(FullDisk, KeepsTheFilesAndShowsWhatTheyCouldNotTake)
{
  const full_disk_case cases[] = {
      {"results file full",
       {"RUZO_FAULT_FILE=results.txt"},
       {results_full + workload_results()[0] + "\n", queue_stopped},
       0,
       false},
      {"results file full in the middle of a line",
       {"RUZO_FAULT_FILE=results.txt", "RUZO_FAULT_BYTES=150"},
       {results_full + workload_results()[1] + "\n", queue_stopped},
       1,
       false},
      {"results file full when synced",
       {"RUZO_FAULT_FILE=results.txt", "RUZO_FAULT_CALL=fsync"},
       {results_full + workload_results()[0] + "\n", queue_stopped},
       0,
       false},
      {"worktodo copy full", {"RUZO_FAULT_FILE=__worktodo__.tmp"}, {copy_failed}, 0, false},
      {"worktodo copy full when synced",
       {"RUZO_FAULT_FILE=__worktodo__.tmp", "RUZO_FAULT_CALL=fsync"},
       {copy_failed},
       0,
       false},
      {"worktodo copy that cannot be renamed",
       {"RUZO_FAULT_FILE=__worktodo__.tmp", "RUZO_FAULT_CALL=rename"},
       {"ERROR: clear_assignment() / modify_assignment(): can't rename workfiles (Input/output error)\n"},
       0,
       true},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    prepare_workload(dir);
    run_result r = run_ruzo(dir.path(), {}, workload_options(fault_shim_env(c.shim)));
    EXPECT_EQ(r.status, EXIT_STATUS_FILE_ERROR) << c.what << "\n" << r.out;
    EXPECT_NE(r.err.find("fault shim: "), std::string::npos) << c.what;
    for (const std::string &text : c.screen)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ": " << text;
    if (c.worktodo_state + 1 == workload_worktodo_states.size()) {
      for (const std::string &factor : workload_factors)
        EXPECT_NE(r.out.find(factor + "\n"), std::string::npos) << c.what << ": " << factor;
    }
    workload_progress progress;
    EXPECT_EQ(workload_file_problems(dir, &progress, r.out), "") << c.what;
    EXPECT_EQ(progress.state, c.worktodo_state) << c.what;
    EXPECT_EQ(dir.exists("__worktodo__.tmp"), c.copy_left) << c.what;

    // Once the disk has room again, a new start does all the work left.
    if (!c.copy_left) {
      run_result rest = run_ruzo(dir.path(), {}, workload_options());
      EXPECT_EQ(rest.status, EXIT_STATUS_DONE) << c.what << "\n" << rest.out;
      EXPECT_EQ(workload_done_problems(dir, r.out + rest.out), "") << c.what;
    }
  }
}

// The whole disk fills up after some bytes, at any moment of the run (which
// writes some 1100 bytes).
TEST(FullDisk, FillingUpAnywhereLosesNothing)
{
  for (int bytes = 0; bytes <= 1000; bytes += 100) {
    scratch_dir dir;
    prepare_workload(dir);
    run_result r = run_ruzo(
        dir.path(), {},
        workload_options(fault_shim_env({"RUZO_FAULT_FILE=*", "RUZO_FAULT_BYTES=" + std::to_string(bytes)})));
    const std::string where = "disk full after " + std::to_string(bytes) + " bytes";
    // The run writes some 1100 bytes: one of its writes always fails.
    EXPECT_EQ(r.status, EXIT_STATUS_FILE_ERROR) << where << "\n" << r.out;
    EXPECT_NE(r.err.find("fault shim: disk full"), std::string::npos) << where;
    workload_progress progress;
    EXPECT_EQ(workload_file_problems(dir, &progress, r.out), "") << where << "\n" << r.out;
    EXPECT_FALSE(dir.exists("__worktodo__.tmp")) << where;
    for (const char *name : {"M31.ckp.tmp", "F54.ckp.tmp"})
      EXPECT_FALSE(dir.exists(name)) << where << ": " << name;
  }
}

// The run resumes from a checkpoint, finds the factor in a later class and
// cannot write the checkpoint after it; a stop request raised at that moment
// ends the run after the class.
TEST(FullDisk, CheckpointThatCannotBeWrittenLeavesTheOldOne)
{
  const std::string text = "31 67 68 56474844800 56474846800 4620 0.28: 500 0";
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, " %08X",
                checkpoint_checksum(text.c_str(), static_cast<unsigned>(text.size())));
  const std::string old_checkpoint = text + checksum;
  for (const char *call : {"write", "fsync"}) {
    scratch_dir dir;
    prepare_workload(dir);
    dir.write("worktodo.txt", workload_worktodo_states[2]);
    dir.write("M31.ckp", old_checkpoint);
    run_result r = run_ruzo(
        dir.path(), {},
        workload_options(
            fault_shim_env({"RUZO_FAULT_FILE=M31.ckp.tmp", std::string("RUZO_FAULT_CALL=") + call,
                            std::string("RUZO_FAULT_AT=") + call + ":M31.ckp.tmp", "RUZO_FAULT_RAISE=15"})));
    EXPECT_EQ(r.status, EXIT_STATUS_FILE_ERROR) << call << "\n" << r.out;
    EXPECT_NE(r.out.find("  last finished class was: 500\n"), std::string::npos) << call;
    EXPECT_NE(r.out.find(workload_factors[0] + "\n"), std::string::npos) << call;
    EXPECT_NE(r.out.find("WARNING, could not write checkpoint file \"M31.ckp\" (No space left on device)\n"),
              std::string::npos)
        << call;
    EXPECT_EQ(dir.read("M31.ckp"), old_checkpoint) << call;
    EXPECT_FALSE(dir.exists("M31.ckp.tmp")) << call;
    EXPECT_EQ(dir.read("worktodo.txt"), workload_worktodo_states[2]) << call;
    EXPECT_EQ(dir.read("results.txt"), workload_earlier_results + workload_results()[2] + "\n") << call;

    // The factor's class is run again after the old checkpoint.
    run_result rest = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_EQ(rest.status, EXIT_STATUS_DONE) << call << "\n" << rest.out;
    EXPECT_NE(rest.out.find("  last finished class was: 500\n"), std::string::npos) << call;
    EXPECT_EQ(workload_repeated_lines(dir, workload_factors[0]), 1) << call;
    EXPECT_EQ(dir.read("worktodo.txt"), workload_worktodo_states.back()) << call;
    EXPECT_FALSE(dir.exists("M31.ckp")) << call;
  }
}

}  // namespace
