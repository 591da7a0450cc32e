// The progress line and its header: record states to exact text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "report/progress_line.h"
#include "report/report_clock.h"
#include "run/mystuff.h"

namespace {

// The letters expand to padded fields, which keeps the columns under those of the header.
const char default_format[] = "%C/4620 |    %n | %ts | %e | %rM/s |     %s";
const char default_header[] = "    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes";
// What the state set in reset must print. 16384 chunks of 8192 are 134217728 candidates, and over
// 2.345 s that is 57.24M/s. The estimate is 959 * 2345 + 500 = 2249355 ms, or 37m29s. The last
// field is one below the 82486 stored.
const char default_line[] = "   4/4620 |    134.22M |  2.345s | 37m29s |  57.24M/s |       82485";

// Mon Dec 21 02:15:31 2026 UTC.
std::time_t fixed_time() { return 1797819331; }

// The steady clock behind the estimates, at a moment well past its start.
constexpr unsigned long long now_us = 1000000000000ull;
unsigned long long fixed_us() { return now_us; }

// The level's classes run so far by this process took `ms_each` on average.
void classes_took(mystuff_t *m, int classes, unsigned long long ms_each)
{
  m->progress.level_classes_run = classes;
  m->progress.level_started_us = now_us - classes * ms_each * 1000;
}

class progress_line_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
    report_set_clock(fixed_time);
    report_set_us_clock(fixed_us);
    reset();
  }
  void TearDown() override
  {
    report_set_clock(nullptr);
    report_set_us_clock(nullptr);
  }

  void reset()
  {
    mystuff_init(&mystuff);
    std::strcpy(mystuff.progressformat, default_format);
    std::strcpy(mystuff.progressheader, default_header);
    mystuff.cpu_wait = -2.0f;
    mystuff.gpu_sieve_processing_size = 8192;
    mystuff.gpu_sieve_primes = 82486;
    mystuff.class_number = 4;
    mystuff.class_counter = 1;
    mystuff.class_chunks = 16384;  // 134217728 raw candidates
    mystuff.class_time = 2345;
    mystuff.exponent = 127;
    mystuff.bit_min = 5;
    mystuff.bit_max_stage = 161;
    mystuff.output_counter = 20;  // no header due
    classes_took(&mystuff, 1, 2345);
  }

  // Returns all that one call writes, header and line end included. The call also moves
  // output_counter, so repeated calls without reset depend on each other.
  std::string print()
  {
    ::testing::internal::CaptureStdout();
    print_status_line(&mystuff);
    return ::testing::internal::GetCapturedStdout();
  }

  mystuff_t mystuff;
};

struct line_case {
  const char *format;  // nullptr: the default format
  // Applied after reset, so it names only what differs from the default state.
  std::function<void(mystuff_t *)> state;
  std::string expected;  // without the line end
};

void none(mystuff_t *) {}

TEST_F(progress_line_test, RecordStatesGiveExactText)
{
  const line_case cases[] = {
      {nullptr, none, default_line},
      // The estimate: (960 - classes done) * mean class time of the classes
      // this process ran in the level + 500 ms, for short classes too.
      {"%e", [](mystuff_t *m) { classes_took(m, 0, 0); }, "  n.a."},
      {"%e", [](mystuff_t *m) { classes_took(m, 5, 10), m->class_counter = 5, m->class_time = 9; }, " 0m10s"},
      {"%e", [](mystuff_t *m) { classes_took(m, 960, 1), m->class_counter = 960, m->class_time = 1; }, " 0m00s"},
      {"%e", [](mystuff_t *m) { classes_took(m, 900, 251), m->class_counter = 900; }, " 0m15s"},
      {"%e", [](mystuff_t *m) { classes_took(m, 1, 4000); }, " 1h03m"},
      {"%e", [](mystuff_t *m) { classes_took(m, 1, 100000); }, " 1d02h"},
      // Classes of two minutes, and the mean, not the last class, counts.
      {"%e", [](mystuff_t *m) { classes_took(m, 10, 120000), m->class_counter = 10, m->class_time = 1; },
       " 1d07h"},
      // After a restart only the classes of this process are timed.
      {"%e", [](mystuff_t *m) { classes_took(m, 2, 10), m->class_counter = 900; }, " 0m01s"},
      // The whole assignment: share of its classes done, time to its end.
      {"%a", [](mystuff_t *m) { m->progress.assignment_levels = 0; }, "  n.a. 37m29s"},
      {"%a",
       [](mystuff_t *m) {
         m->progress.assignment_levels = 3, m->progress.assignment_levels_done = 1, m->class_counter = 480;
         m->progress.level_k = 1e9, m->progress.later_levels_k = 2e9;  // one level twice this size left
         classes_took(m, 480, 10);
       },
       " 50.0%  0m24s"},
      {"%a",
       [](mystuff_t *m) {
         m->progress.assignment_levels = 1, m->class_counter = 96, m->progress.level_k = 1e9;
         classes_took(m, 96, 90000);
       },
       " 10.0% 21h36m"},
      {"[%a]", [](mystuff_t *m) { classes_took(m, 0, 0), m->progress.assignment_levels = 0; },
       "[  n.a.   n.a.]"},
      // The class time keeps six places as it grows.
      {"%t", [](mystuff_t *m) { m->class_time = 1; }, " 0.001"},
      {"%t", [](mystuff_t *m) { m->class_time = 99999; }, "99.999"},
      {"%t", [](mystuff_t *m) { m->class_time = 100000; }, "100.00"},
      {"%t", [](mystuff_t *m) { m->class_time = 9999999; }, "10000.0"},
      {"%t", [](mystuff_t *m) { m->class_time = 10000000; }, " 10000"},
      // Raw candidates turn from M to G above 10^9 / 8192 = 122070 chunks.
      {"%n", [](mystuff_t *m) { m->class_chunks = 122070; }, "1000.00M"},
      {"%n", [](mystuff_t *m) { m->class_chunks = 122071; }, "  1.00G"},
      {"%n", [](mystuff_t *m) { m->gpu_sieve_processing_size = 65536, m->class_chunks = 15259; }, "  1.00G"},
      // The sieve fields show only when the GPU sieves (cpu_wait -2).
      {"[%n|%r|%s|%g|%W|%w]", none, "[134.22M| 57.24|  82485|  n.a. | n.a.|(n.a.)]"},
      {"[%n|%r|%s|%g|%W|%w]", [](mystuff_t *m) { m->cpu_wait = 0.5f; }, "[||||  0.50|(n.a.)]"},
      {"[%n|%r|%s|%g|%W]", [](mystuff_t *m) { m->cpu_wait = -1.0f; }, "[|||| n.a.]"},
      {"%c %p", [](mystuff_t *m) { m->class_counter = 480; }, "480  50.0"},
      {"%c %p", none, "  1   0.1"},
      {"%C %c %p", [](mystuff_t *m) { m->class_number = 4619, m->class_counter = 960; }, "4619 960 100.0"},
      {"%M|%l|%u", none, "127       | 5|161"},
      {"%U@%H", [](mystuff_t *m) { std::strcpy(m->v5_user_id, "alice"), std::strcpy(m->computer_id, "box"); },
       "alice@box"},
      {"%d %T", none, "Dec 21 02:15"},
      {"100%% %q 50%", none, "100% %% 50%%"},
      {"", none, ""},
  };
  for (const line_case &c : cases) {
    reset();
    if (c.format != nullptr) std::strcpy(mystuff.progressformat, c.format);
    c.state(&mystuff);
    EXPECT_EQ(print(), c.expected + "\n") << "format \"" << mystuff.progressformat << "\"";
  }
}

TEST_F(progress_line_test, FormatIsReadUpToPosition249)
{
  // Positions 0 to 249 are read, so 250 of the 255 characters come out.
  std::string format(255, 'x');
  std::strcpy(mystuff.progressformat, format.c_str());
  EXPECT_EQ(print(), std::string(250, 'x') + "\n");

  // A placeholder starting at the last position still takes its letter.
  format = std::string(249, 'x') + "%Cyyyy";
  std::strcpy(mystuff.progressformat, format.c_str());
  // The % stands at position 249 and its C at 250. The field is printed whole, and the text after
  // it is not.
  EXPECT_EQ(print(), std::string(249, 'x') + "   4\n");
}

TEST_F(progress_line_test, LongExpansionStaysOneLine)
{
  std::string format;
  // 200 characters of format, within the limit of 250, grow to 100 * 50 = 5000 characters, which
  // must come out uncut with a single line end.
  for (int i = 0; i < 100; ++i) format += "%U";
  std::strcpy(mystuff.progressformat, format.c_str());
  std::strcpy(mystuff.v5_user_id, std::string(50, 'u').c_str());
  EXPECT_EQ(print(), std::string(5000, 'u') + "\n");
}

TEST_F(progress_line_test, FullModeRepeatsTheHeaderEvery20Lines)
{
  // Zero means that a header is due, so the first line prints one.
  mystuff.output_counter = 0;
  std::string expected;
  for (int line = 1; line <= 45; ++line) {
    if (line % 20 == 1) expected += std::string(default_header) + "\n";
    expected += std::string(default_line) + "\n";
  }
  std::string printed;
  for (int line = 1; line <= 45; ++line) printed += print();
  EXPECT_EQ(printed, expected);
}

TEST_F(progress_line_test, CompactModeOverwritesAndShowsTheHeaderOnce)
{
  mystuff.output_counter = 0;
  mystuff.printmode = 1;
  std::string printed;
  // 25 lines pass the point where full mode would repeat the header.
  for (int line = 1; line <= 25; ++line) printed += print();
  std::string expected = std::string(default_header) + "\n";
  // The carriage return lets each line overwrite the last; only the header ends in a newline.
  for (int line = 1; line <= 25; ++line) expected += std::string(default_line) + "\r";
  EXPECT_EQ(printed, expected);
}

TEST_F(progress_line_test, HeaderNeedsGpuSieving)
{
  mystuff.output_counter = 0;
  mystuff.cpu_wait = 0.0f;
  // With an empty format the output is the bare line end, so a header would be plain to see.
  mystuff.progressformat[0] = '\0';
  EXPECT_EQ(print(), "\n");
  // The counter goes from 0 back to 20 and down by one even though no header was printed.
  EXPECT_EQ(mystuff.output_counter, 19);
}

}  // namespace
