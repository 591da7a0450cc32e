// kill -9 at random moments of whole runs, and before every file operation
// of one: wherever the process dies, the files hold the work and the
// findings, and the restarted program finishes the work and reports every
// factor. A factor found in a class whose checkpoint was not yet written
// when the process died is found again and reported a second time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "driver/exit_status.h"
#include "e2e/fault_workload.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

// CTest runs the shards side by side.
constexpr int random_shards = 4;
constexpr int kills_per_shard = 75;

class KillAtRandomMoments : public testing::TestWithParam<int> {};

TEST_P(KillAtRandomMoments, LoseNothing)
{
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // The kill moments spread over the first 60% of a whole run, as long as
  // it takes on this machine: most runs die, and most of those after
  // retiring a bit level (there are four).
  double whole_run = 0;
  {
    scratch_dir dir;
    prepare_workload(dir);
    const auto start = std::chrono::steady_clock::now();
    run_result r = run_ruzo(dir.path(), {}, workload_options());
    whole_run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(workload_done_problems(dir), "");
  }
  std::uniform_real_distribution<double> moment(0, 0.6 * whole_run), after_stop(0, 0.005);
  int kills = 0, kills_after_stop = 0, runs = 0, repeated = 0;
  while (kills < kills_per_shard) {
    scratch_dir dir;
    prepare_workload(dir);
    workload_progress progress;
    for (bool finished = false; !finished;) {
      ASSERT_LT(++runs, 20 * kills_per_shard) << "the work does not get done";
      running_ruzo run(dir.path(), {}, workload_options());
      bool stopped = false;
      if (run.run_for(moment(random))) {
        // A stop request forces a checkpoint after the class under way: the
        // kill may land in its writing.
        stopped = random() % 4 == 0;
        if (stopped) {
          run.signal(SIGTERM);
          run.run_for(after_stop(random));
        }
        run.signal(SIGKILL);
      }
      run_result r = run.finish();
      // A stop request before the handler is installed ends the process. A
      // run killed after it retired the last level leaves no work to the next.
      const bool killed = r.status == 128 + SIGKILL || (stopped && r.status == 128 + SIGTERM);
      const bool queue_empty = r.status == EXIT_STATUS_DONE || r.status == EXIT_STATUS_NO_WORK;
      ASSERT_TRUE(killed || queue_empty || (stopped && r.status == EXIT_STATUS_STOPPED))
          << "status " << r.status << "\n"
          << r.out << r.err;
      if (killed) {
        ++kills;
        if (stopped) ++kills_after_stop;
      }
      finished = queue_empty && r.out.find("no valid assignment found") != std::string::npos;
      const std::string where = "after kill point " + std::to_string(kills);
      ASSERT_EQ(workload_screen_problems(r), "") << where;
      ASSERT_EQ(workload_file_problems(dir, &progress), "") << where << "\n" << r.out;
    }
    ASSERT_EQ(workload_done_problems(dir), "");
    repeated += workload_repeated_lines(dir, " has a factor: ");
  }
  std::printf(
      "%d kill points (%d after a stop request) in %d runs, a whole run taking %.2f s; %d factor "
      "lines reported again\n",
      kills, kills_after_stop, runs, whole_run, repeated);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillAtRandomMoments, testing::Range(0, random_shards));

constexpr int sweep_shards = 3;

// Shard s kills the run before its operations s + 1, s + 1 + sweep_shards, ...
// until the run has no operation of that number.
class KillBeforeFileOperation : public testing::TestWithParam<int> {};

TEST_P(KillBeforeFileOperation, LosesNothing)
{
  int swept = 0;
  for (int n = GetParam() + 1;; n += sweep_shards) {
    scratch_dir dir;
    prepare_workload(dir);
    run_result killed = run_ruzo(
        dir.path(), {},
        workload_options(fault_shim_env({"RUZO_FAULT_AT=" + std::to_string(n), "RUZO_FAULT_RAISE=9"})));
    if (killed.status == 0) break;
    const std::string where = "operation " + std::to_string(n) + ": " + killed.err;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << where << killed.out;
    workload_progress progress;
    EXPECT_EQ(workload_screen_problems(killed), "") << where;
    EXPECT_EQ(workload_file_problems(dir, &progress), "") << where;

    // Killed after it retired the last level, the run leaves no work to the next.
    run_result rest = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_TRUE(rest.status == EXIT_STATUS_DONE || rest.status == EXIT_STATUS_NO_WORK)
        << where << "status " << rest.status << "\n"
        << rest.out;
    EXPECT_EQ(workload_screen_problems(rest), "") << where;
    EXPECT_EQ(workload_done_problems(dir), "") << where;
    ++swept;
  }
  // The run changes results, checkpoints and the worktodo file some forty times.
  EXPECT_GE(swept, 30 / sweep_shards);
  std::printf("%d kill points before file operations\n", swept);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillBeforeFileOperation, testing::Range(0, sweep_shards));

}  // namespace
