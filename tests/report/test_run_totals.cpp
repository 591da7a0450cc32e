// The totals of a level and of the run, and what a stop request left:
// record states to exact text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/report_clock.h"
#include "report/run_totals.h"
#include "run/mystuff.h"

namespace {

// A fixed present of 5000 s. Tests place level_started_us before it, so a level's elapsed time is
// an exact difference.
constexpr unsigned long long now_us = 5000000000ull;
unsigned long long fixed_us() { return now_us; }

// Holds a record part-way through one level of MM127, with the microsecond clock fixed. Tests set
// the progress or stop state on it and compare the captured stdout with exact text.
class run_totals_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    report_set_us_clock(fixed_us);
    mystuff_init(&mystuff);
    mystuff.exponent = 127;
    std::strcpy(mystuff.number_name, "MM127");
    mystuff.bit_min = 170;
    mystuff.bit_max_stage = 171;
    // The counter says how many classes are done and class_number which class is current. They are
    // unrelated values, so a summary that mixed them up would show.
    mystuff.class_counter = 413;
    mystuff.class_number = 2001;
  }
  void TearDown() override { report_set_us_clock(nullptr); }

  // Runs the callable at once and returns what it wrote to stdout.
  template <class Print>
  std::string printed(Print print)
  {
    ::testing::internal::CaptureStdout();
    print();
    return ::testing::internal::GetCapturedStdout();
  }

  mystuff_t mystuff;
};

// The level's time is taken from the clock, the run's from the stored run_us. Rates are count over
// time: 240M / 62.345 s gives 3.85M/s, and 480G / 90061.001 s gives 5.33M/s. Units step by
// thousands, so 1.2345e9 shows as 1.23G.
TEST_F(run_totals_test, LevelAndRunTotals)
{
  mystuff.progress.level_started_us = now_us - 62345000;  // 1m 02.345s
  mystuff.progress.level_raw_candidates = 1.2345e9;
  mystuff.progress.level_tested = 2.4e8;
  EXPECT_EQ(printed([&] { print_level_totals(&mystuff); }),
            "bit level totals: 240.00M candidates tested of 1.23G raw in 1m 02.345s, 3.85M/s tested, "
            "19.80M/s raw\n");

  mystuff.progress.run_levels = 1;
  mystuff.progress.run_raw_candidates = 2.5e12;
  mystuff.progress.run_tested = 4.8e11;
  mystuff.progress.run_us = 90061001000ull;  // 1d 01h 01m 01.001s
  EXPECT_EQ(printed([&] { print_run_totals(&mystuff); }),
            "run totals: 1 bit level finished, 480.00G candidates tested of 2.50T raw in 1d 01h 01m 01.001s, "
            "5.33M/s tested, 27.76M/s raw\n");

  // A process that ran no class has no totals to show.
  mystuff.progress = run_progress_t{};
  EXPECT_EQ(printed([&] { print_run_totals(&mystuff); }), "");
}

// A stop inside a class leaves that class out of the finished ones: counter 413 with part_way set
// reads as 412 of 960 and names class 2001. The second line depends on the checkpoint state alone,
// and the file is named after the exponent, M127, not after MM127.
TEST_F(run_totals_test, StopSummarySaysWhereTheWorkIs)
{
  struct stop_case {
    bool part_way;
    stop_checkpoint_t checkpoint;
    const char *expected;
  };
  const stop_case cases[] = {
      {false, stop_checkpoint_written,
       "stopped: 413 of 960 classes of MM127 from 2^170 to 2^171 finished\n"
       "the checkpoint \"M127.ckp\" holds them: running ruzo again here resumes from it\n"},
      // The class under way counts from its start.
      {true, stop_checkpoint_written,
       "stopped: 412 of 960 classes of MM127 from 2^170 to 2^171 finished, class 2001 part-way\n"
       "the checkpoint \"M127.ckp\" holds them: running ruzo again here resumes from it\n"},
      {false, stop_checkpoint_kept,
       "stopped: 413 of 960 classes of MM127 from 2^170 to 2^171 finished\n"
       "no checkpoint was written: \"M127.ckp\", if there is one, stays as it was, and running ruzo again "
       "resumes from it\n"},
      {true, stop_checkpoints_off,
       "stopped: 412 of 960 classes of MM127 from 2^170 to 2^171 finished, class 2001 part-way\n"
       "checkpoints are off (Checkpoints=0): running ruzo again starts this bit level anew\n"},
  };
  for (const stop_case &c : cases)
    EXPECT_EQ(printed([&] { print_stop_summary(&mystuff, c.part_way, c.checkpoint); }), c.expected);

  // With no class finished there is nothing to resume, so the text promises a fresh start and
  // names no checkpoint even though the state passed in says one was written.
  mystuff.class_counter = 0;
  EXPECT_EQ(printed([&] { print_stop_summary(&mystuff, false, stop_checkpoint_written); }),
            "stopped: 0 of 960 classes of MM127 from 2^170 to 2^171 finished\n"
            "running ruzo again starts this bit level anew\n");
}

}  // namespace
