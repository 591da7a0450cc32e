// Taking the first runnable assignment from a real worktodo file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "capture_stdout.h"
#include "queue_fixture.h"
#include "workqueue/workqueue.h"

namespace {

// Runs get_next_assignment against a worktodo.txt in the test's directory and checks its return
// code, output values and printed text. Tests write the file through the fixture, call take(), and
// compare the returned taken_t with what they expect. The fields start with values that a
// successful call should overwrite, so an output left untouched shows up as a mismatch. Several
// tests also read the file back, because taking an assignment must leave it unchanged.
struct taken_t {
  int rc = -1;
  int fermat = -1;
  unsigned exponent = 0;
  int bit_min = -1, bit_max = -1;
  // These start at 1 because 0 is a real result: it means the line gave bit levels and no k bound.
  unsigned long long k_min = 1, k_max = 1;
  char key[101] = "unset";
  std::string out;
};

// The lambda fills t by reference while stdout is being captured, and the captured text lands in
// t.out afterwards. With want_key false the key pointer is null, so t.key keeps "unset".
taken_t take(int verbosity, bool want_key = true)
{
  taken_t t;
  t.out = capture_stdout([&] {
    t.rc = get_next_assignment("worktodo.txt", &t.fermat, &t.exponent, &t.bit_min, &t.bit_max,
                               &t.k_min, &t.k_max, want_key ? t.key : nullptr, verbosity);
  });
  return t;
}

TEST_F(QueueTest, MissingFileIsReportedAtEveryVerbosity)
{
  for (int verbosity : {0, 1}) {
    taken_t t = take(verbosity);
    EXPECT_EQ(t.rc, WORKFILE_UNREADABLE);
    EXPECT_EQ(t.out, "Can't open workfile worktodo.txt (No such file or directory)\n");
  }
}

// A directory opens for reading but cannot be read: not an empty queue.
TEST_F(QueueTest, UnreadableFileIsReportedAtEveryVerbosity)
{
  // The directory has to exist, or the call would fail at opening instead of reading. Both
  // failures return WORKFILE_UNREADABLE, so only the message tells them apart.
  ASSERT_EQ(mkdir(dir_.file("worktodo.txt").c_str(), 0755), 0);
  for (int verbosity : {0, 1}) {
    taken_t t = take(verbosity);
    EXPECT_EQ(t.rc, WORKFILE_UNREADABLE);
    EXPECT_EQ(t.out, "Can't read workfile worktodo.txt (Is a directory)\n");
  }
}

TEST_F(QueueTest, FileWithoutRunnableLinesGivesCodeTwo)
{
  write("");
  taken_t t = take(1);
  EXPECT_EQ(t.rc, NO_VALID_ASSIGNMENT);
  EXPECT_EQ(t.out, "");

  // Comments, blank lines and lines of spaces are passed over silently but still counted, which
  // makes the Factor line number 4.
  write("## only comments\n\n   \nFactor=123,70,71\n");
  t = take(1);
  EXPECT_EQ(t.rc, NO_VALID_ASSIGNMENT);
  EXPECT_EQ(t.out,
            "WARNING: ignoring line 4 in \"worktodo.txt\"! Reason: Use virlan to factor Mersenne "
            "numbers\n");
  // Verbosity 0 silences the warnings about skipped lines but does not change the return code.
  t = take(0);
  EXPECT_EQ(t.rc, NO_VALID_ASSIGNMENT);
  EXPECT_EQ(t.out, "");
}

// Every line before the first runnable one is reported with its reason and
// left in the file as it was.
TEST_F(QueueTest, SkipsEveryKindOfBadLineWithItsWarning)
{
  const std::string file = "MMFactor=37,100,110\n"
                           "MMFactor=61,90,93\n"
                           "MMFactor=127,185,189\n"
                           "MMFactor=31,90,95\n"
                           "FermatFactor=27,64,70\n"
                           "FermatFactor=40,64,105\n"
                           "Factor=123,70,71\n"
                           "junk\n"
                           "## a comment\n"
                           "\n"
                           "MMFactor=61,96\n"
                           "MMFactor=61,96,99 ## " + std::string(100, 'x') + "\n"
                           "FermatFactor=40,100,1e20\n"
                           "MMFactor=61,96,96\n"
                           "MMFactor=N-1,61,96,99 // go\n"
                           "MMFactor=31,64,65\n";
  write(file);
  taken_t t = take(1);
  EXPECT_EQ(t.rc, ASSIGNMENT_FOUND);
  EXPECT_EQ(t.out,
            "WARNING: Only double Mersennes 31, 61, 89, 107, 127 are supported!\n"
            "         Ignoring TF exponent 37 from 2^100 to 2^110!\n"
            "WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: bit levels of MM61 below 96 are not supported!\n"
            "         Ignoring TF exponent 61 from 2^90 to 2^93!\n"
            "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: bit levels of MM127 above 188 are not supported!\n"
            "         Ignoring TF exponent 127 from 2^185 to 2^189!\n"
            "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: k of MM31 must stay below 2^63, this range reaches k = "
            "9223372041149743106!\n"
            "         Ignoring TF exponent 31 from 2^90 to 2^95!\n"
            "WARNING: ignoring line 4 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: Exponents <= 27 are not supported in Fermat factoring!\n"
            "         Ignoring TF exponent 27 from 2^64 to 2^70!\n"
            "WARNING: ignoring line 5 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: bit range isn't supported!\n"
            "         Ignoring TF exponent 40 from 2^64 to 2^105!\n"
            "WARNING: ignoring line 6 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: ignoring line 7 in \"worktodo.txt\"! Reason: Use virlan to factor Mersenne "
            "numbers\n"
            "WARNING: ignoring line 8 in \"worktodo.txt\"! Reason: doesn't begin with MMFactor= or "
            "FermatFactor=\n"
            "WARNING: ignoring line 11 in \"worktodo.txt\"! Reason: invalid format\n"
            "WARNING: ignoring line 12 in \"worktodo.txt\"! Reason: line is too long\n"
            "WARNING: ignoring line 13 in \"worktodo.txt\"! Reason: invalid data (k must be below "
            "2^64)\n"
            "WARNING: ignoring line 14 in \"worktodo.txt\"! Reason: invalid data\n");
  EXPECT_EQ(t.fermat, 0);
  EXPECT_EQ(t.exponent, 61u);
  EXPECT_EQ(t.bit_min, 96);
  EXPECT_EQ(t.bit_max, 99);
  EXPECT_EQ(t.k_min, 0u);
  EXPECT_EQ(t.k_max, 0u);
  EXPECT_STREQ(t.key, "N-1");
  EXPECT_EQ(worktodo(), file);

  // A caller may pass no key buffer. The same line is found again because the first call left the
  // file alone.
  t = take(0, false);
  EXPECT_EQ(t.rc, ASSIGNMENT_FOUND);
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.exponent, 61u);
}

TEST_F(QueueTest, FermatLineGivesItsTypeAndKBounds)
{
  write("FermatFactor=40,1e15,2.5e15\n");
  taken_t t = take(1);
  EXPECT_EQ(t.rc, ASSIGNMENT_FOUND);
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.fermat, 1);
  EXPECT_EQ(t.exponent, 40u);
  // Levels are rounded outward to hold both candidates k * 2^40 + 1: log2(1e15) is about 49.8,
  // giving 89.8 and so 89, while log2(2.5e15) is about 51.2, giving 91.2 and so 92.
  EXPECT_EQ(t.bit_min, 89);
  EXPECT_EQ(t.bit_max, 92);
  EXPECT_EQ(t.k_min, 1000000000000000ull);
  EXPECT_EQ(t.k_max, 2500000000000000ull);
  // A line without a key yields an empty string, not an untouched buffer.
  EXPECT_STREQ(t.key, "");
}

// A line is run only when it can be moved to every level it will start
// at: one of 99 characters whose next lower level needs a third digit
// would be run again on every start. Whether it fits is a matter of the
// levels it passes, not of its length alone.
TEST_F(QueueTest, LineThatCannotMoveToALaterLevelIsSkipped)
{
  // 13 characters of keyword, 76 of key and 10 of numbers make 99, the most a line may hold.
  // Replacing 99 by 100 would then make it 100.
  const std::string key(76, 'k');
  const struct {
    const char *what;
    std::string line;  // 99 characters each
    bool taken;
  } cases[] = {
      {"99 to 101 passes level 100", "FermatFactor=" + key + ",95,99,101", false},
      {"one level: never moved", "FermatFactor=" + key + ",95,99,100", true},
      {"98 to 100 moves to 99 only", "FermatFactor=" + key + ",95,98,100", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Guards the test itself: a longer line would be refused for its plain length, and a shorter
    // one would have room to grow.
    ASSERT_EQ(c.line.size(), 99u);
    write(c.line + "\n");
    taken_t t = take(1);
    EXPECT_EQ(t.rc, c.taken ? ASSIGNMENT_FOUND : NO_VALID_ASSIGNMENT);
    EXPECT_EQ(t.out, c.taken ? "" : "WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: line is too long for its "
                                    "next bit level\n");
    EXPECT_EQ(worktodo(), c.line + "\n");
  }
}

}  // namespace
