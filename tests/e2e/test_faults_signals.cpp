// Stop signals against the built binary: SIGTERM and SIGHUP do what SIGINT
// does, and a signal that arrives while a file is being written leaves
// whole files: a first one lets the write finish and the run end after its
// class, with nothing reported twice after the restart; a second one ends
// the process at once, and the restart still loses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "driver/exit_status.h"
#include "e2e/fault_workload.h"
#include "e2e/stop_signals.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

// About a second of classes on one worker; the published factor of MM31
// lies in the first class.
const char *const stop_ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=900\n";
const char *const stop_line = "MMFactor=31,56465605800,56484085800";
const char *const mm31_factor_line = "MM31 has a factor: 242557615644693265201 [TF:67:68:";

class StopSignal : public testing::TestWithParam<stop_signal> {};

TEST_P(StopSignal, FinishesTheClassAndResumesAfterIt)
{
  const stop_signal &s = GetParam();
  scratch_dir dir;
  dir.write("ruzo.ini", stop_ini);
  dir.write("worktodo.txt", std::string(stop_line) + "\n");
  running_ruzo run(dir.path(), {}, {{"RUZO_CPU_THREADS=1"}});
  ASSERT_TRUE(run.wait_for("/4620 |")) << run.output();
  run.signal(s.number);
  run_result stopped = run.finish();
  EXPECT_EQ(stopped.status, EXIT_STATUS_STOPPED) << stopped.out;
  const std::string message = std::string("received signal \"") + s.name +
                              "\"\nruzo will exit once the current class is finished.\n"
                              "press ^C again to exit immediately\n";
  const size_t message_at = stopped.out.find(message);
  ASSERT_NE(message_at, std::string::npos) << stopped.out;
  // The class under way is the last one.
  EXPECT_LE(classes_in(stopped.out.substr(message_at)).size(), 1u) << stopped.out;
  const std::vector<int> tested = classes_in(stopped.out);
  ASSERT_FALSE(tested.empty());
  EXPECT_EQ(dir.read("worktodo.txt"), std::string(stop_line) + "\n");
  EXPECT_EQ(count_of(dir.read("results.txt"), mm31_factor_line), 1u);
  EXPECT_EQ(dir.read("results.txt").find("found"), std::string::npos);
  // The checkpoint forced at the stop names that class.
  EXPECT_NE(dir.read("M31.ckp").find(": " + std::to_string(tested.back()) + " 1 "), std::string::npos)
      << dir.read("M31.ckp");

  run_result resumed = run_ruzo(dir.path(), {}, {{"RUZO_CPU_THREADS=1"}});
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("\nfound a valid checkpoint file!\n  last finished class was: " +
                             std::to_string(tested.back()) + "\n  found 1 factor(s) already\n"),
            std::string::npos)
      << resumed.out;
  EXPECT_EQ(count_of(dir.read("results.txt"), mm31_factor_line), 1u);
  EXPECT_NE(dir.read("results.txt").find("found 1 factor for MM31"), std::string::npos);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_FALSE(dir.exists("M31.ckp"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(sigint, sigterm, sighup), stop_signal_name);

constexpr int sweep_shards = 3;

// Shard s raises SIGTERM in the run's file operations s + 1, s + 1 +
// sweep_shards, ... until the run has no operation of that number.
class StopDuringFileOperation : public testing::TestWithParam<int> {};

TEST_P(StopDuringFileOperation, WriteFinishesAndNothingIsRepeated)
{
  int swept = 0;
  for (int n = GetParam() + 1;; n += sweep_shards) {
    scratch_dir dir;
    prepare_workload(dir);
    run_result stopped = run_ruzo(
        dir.path(), {},
        workload_options(fault_shim_env({"RUZO_FAULT_AT=" + std::to_string(n), "RUZO_FAULT_RAISE=15"})));
    if (stopped.err.find("fault shim: signals before") == std::string::npos) break;
    // The lock is taken before the handler is installed: a signal then has
    // its default effect, and there is nothing yet to keep consistent.
    if (stopped.err.find("fault shim: signals before open ruzo.lock") != std::string::npos) {
      EXPECT_EQ(stopped.status, 128 + SIGTERM);
      EXPECT_EQ(dir.read("worktodo.txt"), workload_worktodo_states[0]);
      continue;
    }
    const std::string where = "operation " + std::to_string(n) + ": " + stopped.err;
    // A stop request in the operations after the last level was retired
    // comes when all work is done.
    EXPECT_TRUE(stopped.status == EXIT_STATUS_STOPPED || stopped.status == EXIT_STATUS_DONE)
        << where << "status " << stopped.status << "\n"
        << stopped.out;
    EXPECT_NE(stopped.out.find("received signal \"SIGTERM\"\n"), std::string::npos) << where;
    workload_progress progress;
    EXPECT_EQ(workload_screen_problems(stopped), "") << where;
    EXPECT_EQ(workload_file_problems(dir, &progress), "") << where;

    run_result rest = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_TRUE(rest.status == EXIT_STATUS_DONE || rest.status == EXIT_STATUS_NO_WORK)
        << where << "status " << rest.status << "\n"
        << rest.out;
    EXPECT_EQ(workload_screen_problems(rest), "") << where;
    EXPECT_EQ(workload_done_problems(dir), "") << where;
    EXPECT_EQ(workload_repeated_lines(dir, ""), 0) << where << dir.read("results.txt");
    ++swept;
  }
  EXPECT_GE(swept, 30 / sweep_shards);
}

INSTANTIATE_TEST_SUITE_P(Shards, StopDuringFileOperation, testing::Range(0, sweep_shards));

// A second signal in the middle of a write ends the process there.
TEST(SecondSignalDuringFileOperation, LosesNothing)
{
  for (const char *operation :
       {"write:results.txt", "rename:__worktodo__.tmp", "write:M31.ckp.tmp", "rename:M31.ckp.tmp"}) {
    scratch_dir dir;
    prepare_workload(dir);
    run_result ended = run_ruzo(dir.path(), {},
                                workload_options(fault_shim_env(
                                    {std::string("RUZO_FAULT_AT=") + operation, "RUZO_FAULT_RAISE=15,2"})));
    EXPECT_EQ(ended.status, 1) << operation << ended.out;
    EXPECT_NE(ended.out.find("ruzo will exit NOW!\n"), std::string::npos) << operation;
    workload_progress progress;
    EXPECT_EQ(workload_file_problems(dir, &progress), "") << operation;
    run_result rest = run_ruzo(dir.path(), {}, workload_options());
    EXPECT_EQ(rest.status, 0) << operation << rest.out;
    EXPECT_EQ(workload_done_problems(dir), "") << operation;
  }
}

// With the output in a pipe nobody reads, the handler of the first signal
// waits to write its message; a second signal still ends the process.
TEST(SecondSignalWhileOutputBlocks, EndsTheProcess)
{
  scratch_dir dir;
  dir.write("ruzo.ini", stop_ini);
  dir.write("worktodo.txt", std::string(stop_line) + "\n");
  // Two lines a class, to fill the pipe early in the run.
  running_ruzo run(dir.path(), {"-v", "3"}, {{"RUZO_CPU_THREADS=1"}});
  ASSERT_TRUE(run.wait_until_output_blocks());
  run.signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.signal(SIGTERM);
  EXPECT_TRUE(run.ends_within(30));
  const run_result ended = run.finish();
  EXPECT_EQ(ended.status, EXIT_STATUS_FATAL);
  EXPECT_EQ(dir.read("worktodo.txt"), std::string(stop_line) + "\n");
}

}  // namespace
