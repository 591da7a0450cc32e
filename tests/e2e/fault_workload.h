// A short whole run that writes every kind of file the program keeps: a
// two-level line that is rewritten and then removed, and two lines whose
// factor lies in the middle of the bit level, so that a checkpoint is
// written there. The checks say what the files may hold at any moment of it,
// however the process ended.
#pragma once

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_dir.h"

// The worktodo file as the run goes: the first at the start, the next after
// each retired bit level, the last when all work is done.
extern const std::vector<std::string> workload_worktodo_states;

// The factor lines the run shows on the screen.
extern const std::vector<std::string> workload_factors;

// The lines the run adds to results.txt (without line ends), in order.
std::vector<std::string> workload_results();

// What results.txt holds before the run: it must stay.
extern const std::string workload_earlier_results;

// Writes the ini, the worktodo file and the earlier results into the
// directory.
void prepare_workload(const scratch_dir &dir);

// One worker per process, so that several runs share the machine; extra
// NAME=value entries are added.
run_options workload_options(const std::vector<std::string> &env = {});

// The environment that preloads the fault shim with these settings.
std::vector<std::string> fault_shim_env(const std::vector<std::string> &settings);

// What the files of the directory show so far.
struct workload_progress {
  size_t state = 0;  // index of the worktodo state last seen
};

// Describes what is wrong with the files now (empty when nothing is): the
// worktodo file must be one of its states and not an earlier one than
// before, results.txt the earlier results and whole known lines with every
// line of each retired bit level, a checkpoint whole and of the bit level
// under way. A line that `screen` shows in the ERROR line of a results file
// that could not take it counts as written.
std::string workload_file_problems(const scratch_dir &dir, workload_progress *progress,
                                   const std::string &screen = "");

// The same for a run that finished all work, which must leave no checkpoint
// or temporary file behind.
std::string workload_done_problems(const scratch_dir &dir, const std::string &screen = "");

// The checkpoint and temporary files in the directory (" M31.ckp ..."),
// which a finished run must not leave.
std::string leftovers_in(const scratch_dir &dir);

// What is wrong on the screen of any run: factors not of the workload,
// error or checkpoint warning lines, complaints on standard error other than
// the fault shim's.
std::string workload_screen_problems(const run_result &r);

// Lines of results.txt that repeat an earlier one and hold the text.
int workload_repeated_lines(const scratch_dir &dir, const std::string &holding);
