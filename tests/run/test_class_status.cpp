// The status line inside a long class, through the report clock: its text
// at each interval, and a class run on the device showing it between its
// segments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/startup.h"
#include "report/class_status.h"
#include "report/progress_line.h"
#include "report/report_clock.h"
#include "run/class_launcher.h"
#include "run/k_range.h"
#include "run/mystuff.h"

namespace {

unsigned long long clock_us = 0;
unsigned long long clock_step_us = 0;
// Each read moves the clock on by clock_step_us.
unsigned long long stepping_clock()
{
  clock_us += clock_step_us;
  return clock_us;
}

class class_status_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    clock_us = 1000000000;
    clock_step_us = 0;
    report_set_us_clock(stepping_clock);
    mystuff_init(&mystuff);
    mystuff.class_number = 2001;
  }
  void TearDown() override { report_set_us_clock(nullptr); }

  std::string after_segment_at(unsigned long long seconds, unsigned long long done)
  {
    clock_us = started + seconds * 1000000;
    ::testing::internal::CaptureStdout();
    class_status_after_segment(&status, &mystuff, done);
    return ::testing::internal::GetCapturedStdout();
  }

  mystuff_t mystuff;
  class_status_t status;
  const unsigned long long started = 1000000000;
};

TEST_F(class_status_test, ALineAtEachIntervalWithDoneRateAndTimeLeft)
{
  class_status_start(&status, 4000000000ull);
  EXPECT_EQ(after_segment_at(59, 100000000), "");
  EXPECT_EQ(after_segment_at(60, 240000000),
            "2001/4620 |  240.00M of    4.00G |     60s | 15m40s |   4.00M/s | class under way\n");
  // The next one an interval after that line, not after the segment before.
  EXPECT_EQ(after_segment_at(119, 400000000), "");
  EXPECT_EQ(after_segment_at(3600, 3600000000ull),
            "2001/4620 |    3.60G of    4.00G |   3600s |  6m40s |   1.00M/s | class under way\n");
  // Classes of hours and days show the time left in the progress line's form.
  clock_us = started;
  class_status_start(&status, 4000000000000ull);
  EXPECT_EQ(after_segment_at(600, 1000000000ull),
            "2001/4620 |    1.00G of    4.00T |    600s | 27d18h |   1.67M/s | class under way\n");
  // Compact mode overwrites it as it does the progress lines; a class done
  // needs no status.
  mystuff.printmode = 1;
  EXPECT_EQ(after_segment_at(1200, 2000000000ull),
            "2001/4620 |    2.00G of    4.00T |   1200s | 27d18h |   1.67M/s | class under way\r");
  EXPECT_EQ(after_segment_at(9000000, 4000000000000ull), "");
}

// In compact mode the progress line after a status line covers all of it.
TEST_F(class_status_test, CompactProgressLineCoversTheWiderStatusLine)
{
  mystuff.printmode = 1;
  std::strcpy(mystuff.progressformat, "%C");
  class_status_start(&status, 4000000000ull);
  const std::string shown = after_segment_at(60, 240000000);
  ASSERT_EQ(shown.back(), '\r');
  ::testing::internal::CaptureStdout();
  print_status_line(&mystuff);
  print_status_line(&mystuff);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "2001" + std::string(shown.size() - 1 - 4, ' ') + "\r" + "2001\r");
}

// A class of three segments on the device, every read of the clock a
// minute and a second later: a status line after each segment but the last.
TEST_F(class_status_test, ALongClassShowsItBetweenItsSegments)
{
  mystuff.verbosity = 0;
  mystuff.gpu_sieve_size = 4 << 20;
  mystuff.gpu_sieve_processing_size = 8 << 10;
  mystuff.exponent = 31;
  mystuff.bit_min = 69;
  mystuff.bit_max_stage = 70;
  ASSERT_EQ(open_device(&mystuff, 0), 0);
  const k_range_t k = effective_k_range(0, 31, 69, 70, 0, 0);
  int class_index = 0;
  while (!class_needed(0, 31, k.lo, class_index)) ++class_index;
  mystuff.class_number = class_index;
  const unsigned long long segment = static_cast<unsigned long long>(mystuff.gpu_sieve_size);
  const unsigned long long k_start = k.lo + class_index;
  const unsigned long long k_max = k_start + (3 * segment - 1) * NUM_CLASSES;
  ASSERT_LE(k_max, k.hi);

  clock_step_us = 61000000;
  class_status_t status;
  unsigned long long resume_at = 1;
  ::testing::internal::CaptureStdout();
  const int error = run_class(k_start, k_max, &mystuff, nullptr, &resume_at, nullptr, &status);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resume_at, 0u);
  const std::string number = std::to_string(class_index);
  const std::string prefix = std::string(4 - number.size(), ' ') + number + "/4620 | ";
  EXPECT_EQ(out, prefix + "   4.19M of   12.58M |     61s |  2m02s |   0.07M/s | class under way\n" + prefix +
                     "   8.39M of   12.58M |    122s |  1m01s |   0.07M/s | class under way\n");
  release_buffers(&mystuff);
}

}  // namespace
