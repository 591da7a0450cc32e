// Factor and result lines on the screen and in a real results file, and
// what happens when that file cannot take them.
#include <gtest/gtest.h>
#include <gmp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "bignum/result_layout.h"
#include "report/report_clock.h"
#include "report/result_lines.h"
#include "report/results_file.h"
#include "run/mystuff.h"
#include "support/scratch_dir.h"

namespace {

// Mon Dec 21 02:15:31 2026 UTC.
std::time_t fixed_time() { return 1797819331; }
// The text of fixed_time() in UTC. It matches only because SetUp pins the time zone; under a local
// zone the hour would differ.
const char stamp_line[] = "[Mon Dec 21 02:15:31 2026]\n";

// Equals 2k(2^31 - 1) + 1 with k = 56474845800. It lies between 2^67 and 2^68, so it belongs to
// the level and the k range that SetUp enters.
const char mm31_factor[] = "242557615644693265201";
// The published factors of MM31, all of them within three words.
const char *const mm31_factors[] = {"295257526626031", "87054709261955177", mm31_factor,
                                    "178021379228511215367151"};
// How format_k_range shows SetUp's k_min and k_max: both end in just two zeros, so no unit of a
// thousand or more divides them and the digits stay whole. The bit count is bit_max_stage.
const char mm31_range[] = "k range: 56465605800 to 56484085800 (68-bit factors)";
// Lies between 2^70 and 2^71, which is why the tests pair it with n = 36 and bit_min 70.
const char f28_factor[] = "1766730974551267606529";  // k 2^36 + 1
// Has 225 bits, one more than seven 32-bit words hold, so it takes the full eight-word slot and
// belongs to level 224.
const char f205_factor[] =                           // k 2^207 + 1, eight words
    "47905779865361936656012887182939964920375512098173614759150973091841";

// Gives a test a working directory of its own, a fixed clock, and an MM31 assignment whose result
// buffer is the fixture's h_res. A test fills that buffer with put_class, runs a reporting
// function inside screen, and compares the captured text and results.txt with the expected lines.
// The screen and the file are checked separately because the tag, the identity prefix and the time
// stamp go to the file alone.
class result_lines_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // tzset makes the C library take up the new TZ, so that the stamps come out as in stamp_line
    // on a machine in any zone.
    setenv("TZ", "UTC", 1);
    tzset();
    report_set_clock(fixed_time);
    ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
    // The relative name results.txt now resolves inside the scratch directory, so a test neither
    // sees nor changes a file in the directory the run was started from.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    mystuff_init(&mystuff);
    // The reporting code reads the class's factors through this pointer, so whatever put_class
    // writes into h_res is what print_class_factors sees.
    mystuff.h_RES = h_res;
    mystuff.exponent = 31;
    mystuff.bit_min = 67;
    mystuff.bit_max_stage = 68;
    mystuff.k_min = 56465605800ull;
    mystuff.k_max = 56484085800ull;
    mystuff.stopafterfactor = 1;
    // 960 is the full number of classes, so the level counts as finished and the tag carries no
    // star, whatever stopafterfactor says.
    mystuff.class_counter = 960;
    std::strcpy(mystuff.number_name, "MM31");
    std::strcpy(mystuff.kernelname, "kernel_under_test");
  }
  // The process leaves the scratch directory here, before the member dir is destroyed, and the
  // clock goes back to its default for tests that run later in the same process.
  void TearDown() override
  {
    ASSERT_EQ(chdir(home), 0);
    report_set_clock(nullptr);
  }

  // Turns the record into a single-level assignment for factors k*2^n + 1. Both k bounds are set
  // to zero, which makes format_k_range derive them from the bit level, and number_name becomes,
  // for example, "k*2^207+1". The changes stay in mystuff until a test sets the fields again.
  void fermat_assignment(unsigned n, int bit_min)
  {
    mystuff.fermat = 1;
    mystuff.exponent = n;
    mystuff.bit_min = bit_min;
    mystuff.bit_max_stage = bit_min + 1;
    mystuff.k_min = mystuff.k_max = 0;
    std::snprintf(mystuff.number_name, sizeof(mystuff.number_name), "k*2^%u+1", n);
  }

  // Puts `count` into word 0 and the first min(count, 10) factors (decimal
  // texts) into the slots of W words.
  void put_class(unsigned count, unsigned words, const std::function<std::string(unsigned)> &factor)
  {
    // Clearing matters for two reasons: a test may fill the buffer several times, and mpz_export
    // below writes no leading zero words, so the upper words of a slot must already be zero.
    std::memset(h_res, 0, sizeof(h_res));
    // The full count goes in even when it exceeds the slots: with 12, ten factors are stored and
    // the reader has to work out that two are missing.
    h_res[0] = count;
    h_res[1] = words;
    mpz_t q;
    mpz_init(q);
    for (unsigned i = 0; i < count && i < RESULT_FACTOR_SLOTS; ++i) {
      mpz_set_str(q, factor(i).c_str(), 10);
      // A number wider than its slot would run into the next one, so the width is checked before
      // the export.
      ASSERT_LE(mpz_sizeinbase(q, 2), 32 * words);
      // Slot i starts at word 2 + i * words, least significant word first. With eight words the
      // last slot, i = 9, covers words 74 to 81. A 49-bit factor in a three-word slot fills two
      // words and leaves the third at zero.
      mpz_export(h_res + 2 + i * words, nullptr, -1, sizeof(unsigned), 0, 0, q);
    }
    mpz_clear(q);
  }

  // Runs `report` at once and returns what it wrote to stdout, so lambdas that capture locals by
  // reference are fine here. Changes the callback makes to those locals can be read afterwards.
  std::string screen(const std::function<void()> &report)
  {
    ::testing::internal::CaptureStdout();
    report();
    return ::testing::internal::GetCapturedStdout();
  }

  // Returns the whole file. Lines are appended to it, so a test that loops over cases removes the
  // file before each case to see that case's lines alone.
  std::string results() const { return dir.read("results.txt"); }

  scratch_dir dir;
  // Absolute path of the directory the run started in, kept so that TearDown can return there.
  char home[4096];
  mystuff_t mystuff;
  unsigned h_res[RESULT_BUFFER_WORDS] = {};
};

// Covers the wording by factor count (none, one, several) with and without the partial mark. The
// %s in a text stands for the k range, and the screen and the file must get the same line.
TEST_F(result_lines_test, ResultLineTexts)
{
  const struct {
    unsigned factors;
    bool partially_tested;
    const char *text;
  } cases[] = {
      {0, false, "no factor for MM31 in %s [ruzo 0.28 kernel_under_test]"},
      {0, true, "no factor for MM31 in %s (partially tested) [ruzo 0.28 kernel_under_test]"},
      {1, false, "found 1 factor for MM31 in %s [ruzo 0.28 kernel_under_test]"},
      {2, false, "found 2 factors for MM31 in %s [ruzo 0.28 kernel_under_test]"},
      {3, true, "found 3 factors for MM31 in %s (partially tested) [ruzo 0.28 kernel_under_test]"},
  };
  for (const auto &c : cases) {
    char text[300];
    std::snprintf(text, sizeof(text), c.text, mm31_range);
    std::remove("results.txt");
    EXPECT_EQ(screen([&] { print_result_line(&mystuff, c.factors, c.partially_tested); }),
              std::string(text) + "\n");
    EXPECT_EQ(results(), std::string(text) + "\n");
  }
}

// The prefix appears when both ids are set; one alone gives none. It is written to the file, while
// the screen line stays the same in all three cases.
TEST_F(result_lines_test, IdentityPrefixNeedsBothIds)
{
  const std::string line =
      "no factor for MM31 in " + std::string(mm31_range) + " [ruzo 0.28 kernel_under_test]\n";
  const struct {
    const char *user, *computer, *prefix;
  } cases[] = {{"alice", "box", "UID: alice/box, "}, {"alice", "", ""}, {"", "box", ""}};
  for (const auto &c : cases) {
    std::remove("results.txt");
    std::strcpy(mystuff.v5_user_id, c.user);
    std::strcpy(mystuff.computer_id, c.computer);
    EXPECT_EQ(screen([&] { print_result_line(&mystuff, 0, false); }), line);
    EXPECT_EQ(results(), c.prefix + line);
  }
}

// With both bounds zero the range comes from the bits: for n = 36 and bits 68 to 69 it is
// 2^(68-36) = 4294967296 up to 2^(69-36) - 1 = 8589934591. Otherwise the unit must divide both
// ends: 5000000000 and 6001000000 share M but not G, hence 5000M to 6001M, and 2999999999999
// allows no unit at all. The last case ends at 2^64 - 1, the largest value an unsigned 64-bit k
// can take.
TEST_F(result_lines_test, KRangeInTheLargestCommonUnit)
{
  const struct {
    unsigned n;
    int bit_min, bit_max_stage;
    unsigned long long k_min, k_max;
    const char *text;
  } cases[] = {
      {36, 68, 69, 0, 0, "k range: 4294967296 to 8589934591 (69-bit factors)"},
      {36, 68, 69, 5000000000ull, 6000000000ull, "k range: 5G to 6G (69-bit factors)"},
      {36, 68, 69, 5000000000ull, 6001000000ull, "k range: 5000M to 6001M (69-bit factors)"},
      {36, 58, 60, 5000000ull, 7000000ull, "k range: 5M to 7M (60-bit factors)"},
      {30, 70, 72, 2000000000000ull, 3000000000000ull, "k range: 2T to 3T (72-bit factors)"},
      {30, 70, 72, 2000000000000ull, 2999999999999ull,
       "k range: 2000000000000 to 2999999999999 (72-bit factors)"},
      {10, 60, 64, 2000000000000000ull, 3000000000000000ull, "k range: 2P to 3P (64-bit factors)"},
      {36, 99, 100, 0, 0, "k range: 9223372036854775808 to 18446744073709551615 (100-bit factors)"},
  };
  // The derived bounds depend on this: the zero cases expect k = 2^(bits - n), which is the Fermat
  // form of the factor.
  mystuff.fermat = 1;
  for (const auto &c : cases) {
    mystuff.exponent = c.n;
    mystuff.bit_min = c.bit_min;
    mystuff.bit_max_stage = c.bit_max_stage;
    mystuff.k_min = c.k_min;
    mystuff.k_max = c.k_max;
    char text[128];
    format_k_range(&mystuff, text, sizeof(text));
    EXPECT_STREQ(text, c.text);
  }
}

// The star after the upper bit level marks a level that ended early. It needs both stopafterfactor
// 2 and unfinished classes: 500 of 960 gives "68*", 960 gives "68". The screen line has no tag in
// any of the cases.
TEST_F(result_lines_test, FactorLineCarriesTheTagAndTheStopMarker)
{
  put_class(1, 3, [](unsigned) { return std::string(mm31_factor); });
  const std::string screen_line = "MM31 has a factor: " + std::string(mm31_factor) + "\n";
  const struct {
    int stopafterfactor, classes_done;
    const char *tag;
  } cases[] = {
      {1, 500, " [TF:67:68:ruzo 0.28 kernel_under_test]\n"},
      {2, 500, " [TF:67:68*:ruzo 0.28 kernel_under_test]\n"},
      {2, 960, " [TF:67:68:ruzo 0.28 kernel_under_test]\n"},
  };
  for (const auto &c : cases) {
    std::remove("results.txt");
    mystuff.stopafterfactor = c.stopafterfactor;
    mystuff.class_counter = c.classes_done;
    EXPECT_EQ(screen([&] { print_factor(&mystuff, 0, mm31_factor); }), screen_line);
    EXPECT_EQ(results(), "MM31 has a factor: " + std::string(mm31_factor) + c.tag);
  }
}

// The launcher's sequence for one class: up to ten factor lines, then the
// count of those not shown once there are ten or more.
TEST_F(result_lines_test, ClassFactorCounts)
{
  // Four factors are cycled through, so with ten or more the same factor fills several slots. The
  // expected text lists it each time, which means repeats must be printed and not merged.
  auto factor = [](unsigned i) { return std::string(mm31_factors[i % 4]); };
  std::strcpy(mystuff.v5_user_id, "alice");
  std::strcpy(mystuff.computer_id, "box");
  // Ten is the boundary: all ten factors are shown and the closing line still appears, with "0
  // additional factors not shown". Twelve gives 2.
  for (unsigned count : {0u, 1u, 3u, 10u, 12u}) {
    std::remove("results.txt");
    put_class(count, 3, factor);
    std::string expected_screen, expected_file;
    for (unsigned i = 0; i < count && i < 10; ++i) {
      expected_screen += "MM31 has a factor: " + factor(i) + "\n";
      expected_file +=
          "UID: alice/box, MM31 has a factor: " + factor(i) + " [TF:67:68:ruzo 0.28 kernel_under_test]\n";
    }
    if (count >= 10) {
      expected_screen += "MM31: " + std::to_string(count - 10) + " additional factors not shown\n";
      expected_file +=
          "UID: alice/box, MM31: " + std::to_string(count - 10) + " additional factors not shown\n";
    }
    unsigned reported = 0;
    EXPECT_EQ(screen([&] { reported = print_class_factors(&mystuff); }), expected_screen)
        << count << " factors";
    EXPECT_EQ(results(), expected_file) << count << " factors";
    // The return value is the count the class reported, not the number of lines shown: 12 stays 12
    // although ten are printed.
    EXPECT_EQ(reported, count);
  }
}

// Fermat factors are named by the F_m they divide, the line for those not
// shown by the assignment; the tenth slot of an 8-word kernel ends at word 81.
TEST_F(result_lines_test, FermatClassNamesTheFermatNumber)
{
  // F205 must come from the factor itself, since the assignment carries just n = 207 and the name
  // "k*2^207+1", which the closing line uses.
  fermat_assignment(207, 224);
  put_class(11, 8, [](unsigned) { return std::string(f205_factor); });
  std::string expected_screen, expected_file;
  for (int i = 0; i < 10; ++i) {
    expected_screen += "F205 has a factor: " + std::string(f205_factor) + "\n";
    expected_file +=
        "F205 has a factor: " + std::string(f205_factor) + " [TF:224:225:ruzo 0.28 kernel_under_test]\n";
  }
  expected_screen += "k*2^207+1: 1 additional factors not shown\n";
  expected_file += "k*2^207+1: 1 additional factors not shown\n";
  EXPECT_EQ(screen([&] { print_class_factors(&mystuff); }), expected_screen);
  EXPECT_EQ(results(), expected_file);

  std::remove("results.txt");
  fermat_assignment(36, 70);
  put_class(1, 3, [](unsigned) { return std::string(f28_factor); });
  EXPECT_EQ(screen([&] { print_class_factors(&mystuff); }),
            "F28 has a factor: " + std::string(f28_factor) + "\n");
  EXPECT_EQ(results(),
            "F28 has a factor: " + std::string(f28_factor) + " [TF:70:71:ruzo 0.28 kernel_under_test]\n");
}

// A factor line names what the host finds the factor divides; one that is
// not a prime says so, and one that divides different Fermat numbers is
// named after their product, not after one of them.
TEST_F(result_lines_test, FactorLinesNameWhatTheFactorDivides)
{
  // The composite cases are products of known factors: 4294967297 is F5 itself, 641 * 6700417, and
  // the MM31 case multiplies the first two entries of mm31_factors. The product for F25*F26 joins
  // a factor of each, so neither number alone would be a right name. The bit level is passed to
  // the tag as it stands: the 33-bit F5 is still tagged 64:65.
  const struct {
    int fermat;
    unsigned n;
    int bit_min;
    const char *q;
    const char *line;
  } cases[] = {
      {1, 36, 70, f28_factor, "F28 has a factor: "},
      {1, 54, 78, "389591181597081096683521", "F52 has a factor: "},
      {1, 30, 90, "1997738325728700622769750017", "F25*F26 has a composite factor: "},
      {1, 30, 64, "4294967297", "F5 has a composite factor: "},
      {0, 31, 104, "25703558137833118177883163412487", "MM31 has a composite factor: "},
      {0, 31, 67, mm31_factor, "MM31 has a factor: "},
  };
  for (const auto &c : cases) {
    std::remove("results.txt");
    if (c.fermat) {
      fermat_assignment(c.n, c.bit_min);
    } else {
      // An earlier case went through fermat_assignment on the same record, so the fields that name
      // the number and its level have to be set back to MM31.
      mystuff.fermat = 0;
      mystuff.exponent = 31;
      mystuff.bit_min = c.bit_min;
      mystuff.bit_max_stage = c.bit_min + 1;
      std::strcpy(mystuff.number_name, "MM31");
    }
    const std::string q = c.q;
    // Four words fit the widest number here, the 105-bit MM31 product; the smaller ones leave
    // their upper words zero.
    put_class(1, 4, [&](unsigned) { return q; });
    const std::string line = c.line + q;
    EXPECT_EQ(screen([&] { print_class_factors(&mystuff); }), line + "\n");
    EXPECT_EQ(results(), line + " [TF:" + std::to_string(c.bit_min) + ":" + std::to_string(c.bit_min + 1) +
                             ":ruzo 0.28 kernel_under_test]\n");
  }
}

// In compact mode the progress line ends in a carriage return, so the first factor line is
// preceded by one newline to keep from overwriting it. Later factors of the class and the result
// line get none. In the file, one stamp heads the three factor lines together and another heads
// the result line.
TEST_F(result_lines_test, TimeStampsAndCompactMode)
{
  mystuff.timestamp_in_results = 1;
  mystuff.printmode = 1;
  put_class(3, 3, [](unsigned i) { return std::string(mm31_factors[i]); });
  EXPECT_EQ(
      screen([&] { print_class_factors(&mystuff); }),
      "\nMM31 has a factor: 295257526626031\nMM31 has a factor: 87054709261955177\nMM31 has a factor: " +
          std::string(mm31_factor) + "\n");
  EXPECT_EQ(screen([&] { print_result_line(&mystuff, 3, false); }),
            "found 3 factors for MM31 in " + std::string(mm31_range) + " [ruzo 0.28 kernel_under_test]\n");
  const std::string tag = " [TF:67:68:ruzo 0.28 kernel_under_test]\n";
  EXPECT_EQ(results(), stamp_line + ("MM31 has a factor: 295257526626031" + tag) +
                           "MM31 has a factor: 87054709261955177" + tag +
                           "MM31 has a factor: " + mm31_factor + tag + stamp_line +
                           "found 3 factors for MM31 in " + mm31_range + " [ruzo 0.28 kernel_under_test]\n");
}

// A word count of zero gives no slot size to read factors with. The count must still be returned
// as 2, so that the caller knows that factors were reported.
TEST_F(result_lines_test, UnreadableFactorAreaIsReported)
{
  h_res[0] = 2;
  h_res[1] = 0;
  EXPECT_EQ(screen([&] { EXPECT_EQ(print_class_factors(&mystuff), 2u); }),
            "ERROR: 2 factors reported with 0 words per number, which cannot be read\n");
}

// A results file that cannot take a line: the line goes to the screen in an
// ERROR line with the file and the reason, and the run goes on.
TEST_F(result_lines_test, UnwritableResultsFileKeepsTheFactorOnScreen)
{
  const std::string factor_line =
      "MM31 has a factor: " + std::string(mm31_factor) + " [TF:67:68:ruzo 0.28 kernel_under_test]\n";
  const std::string result_line =
      "found 1 factor for MM31 in " + std::string(mm31_range) + " [ruzo 0.28 kernel_under_test]\n";
  // The cases fail at different stages. A directory or a missing parent stops the file from being
  // opened, whereas /dev/full opens normally and refuses the data with ENOSPC, so that case covers
  // errors that show up when the line is written out.
  const struct {
    const char *name;
    std::function<void()> prepare;
    const char *reason;
  } cases[] = {
      {"results.txt", [] { mkdir("results.txt", 0755); }, "Is a directory"},
      {"missing/results.txt", [] {}, "No such file or directory"},
      {"results.txt", [] { ASSERT_EQ(symlink("/dev/full", "results.txt"), 0); }, "No space left on device"},
  };
  put_class(1, 3, [](unsigned) { return std::string(mm31_factor); });
  for (const auto &c : cases) {
    std::strcpy(mystuff.resultsfile, c.name);
    c.prepare();
    const std::string error =
        "ERROR: cannot write to results file \"" + std::string(c.name) + "\" (" + c.reason + "): ";
    // The usual screen line has no tag, so the ERROR line repeats the full file line: everything
    // the file would have held can still be copied from the screen.
    EXPECT_EQ(screen([&] { print_factor(&mystuff, 0, mm31_factor); }),
              "MM31 has a factor: " + std::string(mm31_factor) + "\n" + error + factor_line);
    EXPECT_EQ(screen([&] { print_result_line(&mystuff, 1, false); }), result_line + error + result_line);
    // Clears whatever the case created. remove acts on the symbolic link and not on the device
    // behind it, and the name must be free again or the next case's symlink call would fail.
    std::remove("results.txt");
    rmdir("results.txt");
  }
}

// A line cut short by a full file system is taken back, so the next line
// does not run into a fragment. The size limit is set in a child process.
TEST_F(result_lines_test, PartlyWrittenLineIsTakenBack)
{
  // These nine bytes leave room for eleven more under the 20-byte limit set below, so the new line
  // starts to be written and then fails part-way.
  dir.write("results.txt", "old line\n");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's stdout becomes a pipe because the file size limit would also apply to a regular
    // file used for capturing, while a pipe is not subject to it.
    dup2(output[1], STDOUT_FILENO);
    // By default this signal kills a process that exceeds the limit. Ignored, it lets the write
    // fail with EFBIG, the "File too large" expected below.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _Exit skips the test framework's cleanup in the child but also does not flush stdio, hence
    // the explicit fflush. Status 0 means that the append reported failure with 1 and the message
    // reached the pipe.
    std::_Exit(append_results_line("results.txt", "MM31 has a factor: 242557615644693265201\n") == 1 &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 2);
  }
  // The parent's copy of the write end has to be closed, or the read loop would never see end of
  // file once the child has exited.
  close(output[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(output[0], buffer, sizeof(buffer))) > 0;) printed.append(buffer, n);
  close(output[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so the child cannot be stuck on a full pipe while the
  // parent waits for it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(printed,
            "ERROR: cannot write to results file \"results.txt\" (File too large): MM31 has a factor: "
            "242557615644693265201\n");
  EXPECT_EQ(results(), "old line\n");
}

}  // namespace
