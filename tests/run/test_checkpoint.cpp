// Checkpoint files on disk: the line format, its checksum, and which files a
// run accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bignum/result_layout.h"
#include "run/checkpoint.h"
#include "run/k_range.h"
#include "support/scratch_dir.h"

namespace {

// Runs the checkpoint functions inside a private scratch directory and compares the bytes they
// leave, their return codes and their console warnings with expected ones. The fixture moves into
// the directory first because the functions work on bare names such as M61.ckp. Expected lines are
// built by helpers from the effective k range, the class, the factor count and a trailing
// checksum. Some tests write and read back; others plant altered lines, directories or links and
// watch how reading, writing or deleting copes. The in-class fixture adds positions within one
// class to the same scheme.
class CheckpointTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(getcwd(old_dir_, sizeof(old_dir_)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs before dir_ is destroyed, so the process is no longer standing in the scratch directory
  // when that goes away.
  void TearDown() override { ASSERT_EQ(chdir(old_dir_), 0); }

  // Reads the MM61 level 96..97 file.
  int read(int nocheck, int *c, int *f, unsigned long long *done)
  {
    // The two zeros after the levels set no k limits of the line's own, so the run covers the
    // whole level. line() uses the same arguments; the two must stay alike or no built line would
    // match.
    return checkpoint_read(0, 61, 96, 97, 0, 0, nocheck, c, f, done);
  }
  int read(int nocheck, int *c, int *f)
  {
    unsigned long long done;
    return read(nocheck, c, f, &done);
  }

  // The line a writer produces for MM61 96..97 with the given tail.
  std::string line(const std::string &tail)
  {
    k_range_t k = effective_k_range(0, 61, 96, 97, 0, 0);
    // The k bounds are computed rather than typed in: here lo is 2^34 + 1 and hi is 2^35.
    return with_checksum("61 96 97 " + std::to_string(k.lo) + " " + std::to_string(k.hi) +
                         " 4620 0.28: " + tail);
  }

  static std::string with_checksum(const std::string &text)
  {
    char checksum[16];
    // The checksum covers the text before the separating space. A space, eight hex digits and the
    // terminator take 10 of the 16 bytes.
    std::snprintf(checksum, sizeof(checksum), " %08X", checkpoint_checksum(text.c_str(), text.size()));
    return text + checksum;
  }

  scratch_dir dir_;
  char old_dir_[4096];
};

// The other tests build their expected lines with checkpoint_checksum itself, so a changed
// algorithm would pass them unnoticed; these fixed values catch it.
TEST(CheckpointChecksum, KnownValues)
{
  EXPECT_EQ(checkpoint_checksum("abc", 3), 0x2C17398Cu);
  EXPECT_EQ(checkpoint_checksum("", 0), 0u);
}

TEST_F(CheckpointTest, WrittenFileIsReadBack)
{
  // The last three arguments are the class, the factor count and the candidates done inside the
  // class. Zero for the last gives the plain line without an in-class part.
  checkpoint_write(0, 61, 96, 97, 0, 0, 4001, 2, 0);
  EXPECT_EQ(dir_.read("M61.ckp"), line("4001 2"));
  EXPECT_FALSE(dir_.exists("M61.ckp.tmp"));
  int c, f;
  // Starts at a value the file does not hold, so the 0 below proves that the reader stored it.
  unsigned long long done = 99;
  EXPECT_EQ(read(0, &c, &f, &done), 1);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(c, 4001);
  EXPECT_EQ(f, 2);

  // The line's own k bounds narrow the range that identifies the run.
  const unsigned long long lo = (1ull << 30) + 5, hi = (1ull << 30) + 1000;
  // Level 160 to 161 of exponent 130 spans k from 2^30 to 2^31 - 1. Both limits lie inside it and
  // therefore appear unchanged in the line, as 1073741829 and 1073742824.
  checkpoint_write(1, 130, 160, 161, lo, hi, 7, 0, 0);
  EXPECT_EQ(dir_.read("F130.ckp"), with_checksum("130 160 161 1073741829 1073742824 4620 0.28: 7 0"));
  EXPECT_EQ(checkpoint_read(1, 130, 160, 161, lo, hi, 0, &c, &f, &done), 1);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(c, 7);
}

TEST_F(CheckpointTest, WhichFilesAreAccepted)
{
  std::string good = line("12 3");
  std::string edited = good;
  // Picks a digit that differs from the present one, so the checksum is wrong while the rest of
  // the line stays intact.
  edited.back() = edited.back() == '0' ? '1' : '0';
  // The two result columns separate the checks: nocheck forgives a wrong, cut or extended
  // checksum, but a foreign header or a class or count out of range is refused either way.
  struct {
    const char *name;
    std::string content;
    int accepted, accepted_nocheck;
  } cases[] = {
      {"exact", good, 1, 1},
      {"with line end", good + "\n", 0, 1},
      {"edited checksum", edited, 0, 1},
      {"class 4620", line("4620 3"), 0, 0},
      {"negative class", line("-1 3"), 0, 0},
      {"negative factors", line("12 -1"), 0, 0},
      // Read as an int, 2^32 + 12 would wrap to 12 and 2^32 + 3 to 3.
      {"class beyond an int", line("4294967308 3"), 0, 0},
      {"factors beyond an int", line("12 4294967299"), 0, 0},
      {"factors no run can reach", line("12 2147483647"), 0, 0},
      {"truncated", good.substr(0, good.size() - 4), 0, 1},
      {"header only", good.substr(0, good.find(':') + 1), 0, 0},
      {"empty", "", 0, 0},
      {"other version",
       [&] {
         // The old checksum stays in place, but the refusal with nocheck shows that the header
         // comparison alone rejects this line.
         std::string s = good;
         s.replace(s.find("0.28"), 4, "0.27");
         return s;
       }(),
       0, 0},
      {"other bit level", "61 97 98" + good.substr(8), 0, 0},
      {"garbage", std::string("\x01\xff\x00zz", 5), 0, 0},
  };
  for (const auto &c : cases) {
    dir_.write("M61.ckp", c.content);
    for (int nocheck = 0; nocheck < 2; ++nocheck) {
      // Neither 99 is a possible outcome, so a refusal must actively set the class to -1 and the
      // count to 0.
      int cls = 99, f = 99;
      int rc = read(nocheck, &cls, &f);
      EXPECT_EQ(rc, nocheck ? c.accepted_nocheck : c.accepted) << c.name << " nocheck " << nocheck;
      if (rc == 1) {
        EXPECT_EQ(cls, 12);
        EXPECT_EQ(f, 3);
      } else {
        EXPECT_EQ(cls, -1) << c.name;
        EXPECT_EQ(f, 0) << c.name;
      }
    }
  }
}

// A position inside a class names the candidates done before the header's
// colon: a reader of class boundaries only (which compares the header, also
// with -nocheck) rejects the file instead of skipping those candidates.
class InClassCheckpointTest : public CheckpointTest {
 protected:
  void SetUp() override
  {
    CheckpointTest::SetUp();
    k_ = effective_k_range(0, 61, 96, 97, 0, 0);
    // Both searches start at class 0. With lo = 2^34 + 1, class 0 is not tested because its q is
    // divisible by 7, and class 3 is the first that is.
    for (needed_ = 0; !class_needed(0, 61, k_.lo, needed_);) ++needed_;
    for (not_needed_ = 0; class_needed(0, 61, k_.lo, not_needed_);) ++not_needed_;
    // Counts the k = lo + needed_ + 4620 * n that do not exceed hi. For class 3 that is (2^34 - 4)
    // / 4620 + 1 = 3718587, so the position 5000 used below is well inside the class.
    candidates_ = (k_.hi - (k_.lo + static_cast<unsigned long long>(needed_))) / 4620 + 1;
  }

  std::string in_class_line(const std::string &done, const std::string &tail)
  {
    // Drops the header's final colon and puts it back after the position, giving "... 0.28
    // in-class 5000: 3 3" before the checksum.
    return with_checksum(boundary_header().substr(0, boundary_header().size() - 1) + " in-class " + done +
                         ": " + tail);
  }

  std::string boundary_header()
  {
    return "61 96 97 " + std::to_string(k_.lo) + " " + std::to_string(k_.hi) + " 4620 0.28:";
  }

  k_range_t k_;
  int needed_ = 0, not_needed_ = 0;
  unsigned long long candidates_ = 0;  // of class needed_
};

TEST_F(InClassCheckpointTest, WrittenFileIsReadBackAndRejectedByAClassBoundaryReader)
{
  checkpoint_write(0, 61, 96, 97, 0, 0, needed_, 3, 5000);
  const std::string text = dir_.read("M61.ckp");
  EXPECT_EQ(text, in_class_line("5000", std::to_string(needed_) + " 3"));
  // rfind with position 0 can only match at the start, so this asserts that the text does not
  // begin with the boundary header.
  EXPECT_NE(text.rfind(boundary_header(), 0), 0u) << text;
  int c, f;
  unsigned long long done;
  EXPECT_EQ(read(0, &c, &f, &done), 1);
  EXPECT_EQ(c, needed_);
  EXPECT_EQ(f, 3);
  EXPECT_EQ(done, 5000u);
}

// A valid position runs from 1 to candidates_ - 1, in plain digits without sign or leading zero.
// The value beyond 64 bits is 2^64 + 1, which would wrap to the acceptable position 1. Bad
// positions carry a correct checksum, so only the check of the value can refuse them.
TEST_F(InClassCheckpointTest, WhichFilesAreAccepted)
{
  const std::string tail = std::to_string(needed_) + " 3";
  const std::string good = in_class_line("5000", tail);
  std::string edited = good;
  edited.back() = edited.back() == '0' ? '1' : '0';
  const struct {
    const char *name;
    std::string content;
    int accepted, accepted_nocheck;
    unsigned long long done;
  } cases[] = {
      {"exact", good, 1, 1, 5000},
      {"with line end", good + "\n", 0, 1, 5000},
      {"edited checksum", edited, 0, 1, 5000},
      {"the last candidate left", in_class_line(std::to_string(candidates_ - 1), tail), 1, 1,
       candidates_ - 1},
      {"no candidate left", in_class_line(std::to_string(candidates_), tail), 0, 0, 0},
      {"none done", in_class_line("0", tail), 0, 0, 0},
      {"leading zero", in_class_line("05000", tail), 0, 0, 0},
      {"negative", in_class_line("-5000", tail), 0, 0, 0},
      {"beyond 64 bits", in_class_line("18446744073709551617", tail), 0, 0, 0},
      {"no number", in_class_line("", tail), 0, 0, 0},
      {"a class that is not tested", in_class_line("5000", std::to_string(not_needed_) + " 3"), 0, 0, 0},
      {"class 4620", in_class_line("5000", "4620 3"), 0, 0, 0},
  };
  for (const auto &c : cases) {
    dir_.write("M61.ckp", c.content);
    for (int nocheck = 0; nocheck < 2; ++nocheck) {
      int cls = 99, f = 99;
      unsigned long long done = 99;
      int rc = read(nocheck, &cls, &f, &done);
      EXPECT_EQ(rc, nocheck ? c.accepted_nocheck : c.accepted) << c.name << " nocheck " << nocheck;
      // A refusal must also clear the position, or a caller could skip candidates on the word of a
      // rejected file.
      EXPECT_EQ(done, rc == 1 ? c.done : 0u) << c.name;
      EXPECT_EQ(cls, rc == 1 ? needed_ : -1) << c.name;
      EXPECT_EQ(f, rc == 1 ? 3 : 0) << c.name;
    }
  }
}

TEST_F(CheckpointTest, OtherKRangeIsIgnored)
{
  checkpoint_write(0, 61, 96, 97, 0, 0, 100, 0, 0);
  int c, f;
  unsigned long long done;
  // The upper limit 2^34 + 100 replaces hi = 2^35, so the header differs although levels and
  // checksum are fine.
  EXPECT_EQ(checkpoint_read(0, 61, 96, 97, 0, (1ull << 34) + 100, 0, &c, &f, &done), 0);
  EXPECT_EQ(checkpoint_read(1, 61, 96, 97, 0, 0, 0, &c, &f, &done), 0);  // F61.ckp does not exist
}

TEST_F(CheckpointTest, DeleteAndItsWarnings)
{
  checkpoint_write(0, 61, 96, 97, 0, 0, 100, 0, 0);
  dir_.write("M61.ckp.tmp", "61 96 97");  // a write a crash cut short
  testing::internal::CaptureStdout();
  checkpoint_delete(0, 61);
  checkpoint_delete(0, 61);  // already gone: silent
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(dir_.exists("M61.ckp"));
  EXPECT_FALSE(dir_.exists("M61.ckp.tmp"));

  mkdir("M61.ckp", 0755);
  // The entry inside keeps the directory from being removed, which forces the failure that has to
  // be reported.
  dir_.write("M61.ckp/inside", "x");
  testing::internal::CaptureStdout();
  checkpoint_delete(0, 61);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: can't delete the checkpoint file \"M61.ckp\" (Directory not empty)\n");
}

TEST_F(CheckpointTest, FailedRenameWarnsAndLeavesNoTemporaryFile)
{
  mkdir("M61.ckp", 0755);
  dir_.write("M61.ckp/inside", "x");
  testing::internal::CaptureStdout();
  // The temporary file can be written here; it is the rename onto a directory that fails, after
  // which the temporary file must be cleaned up.
  checkpoint_write(0, 61, 96, 97, 0, 0, 200, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING, could not write checkpoint file \"M61.ckp\" (Is a directory)\n");
  EXPECT_FALSE(dir_.exists("M61.ckp.tmp"));
  EXPECT_EQ(dir_.read("M61.ckp/inside"), "x");
}

TEST_F(CheckpointTest, FailedOpenWarnsAndKeepsTheOldFile)
{
  // A directory in place of the temporary file makes the write fail, as root too.
  checkpoint_write(0, 61, 96, 97, 0, 0, 100, 1, 0);
  std::string before = dir_.read("M61.ckp");
  mkdir("M61.ckp.tmp", 0755);
  testing::internal::CaptureStdout();
  checkpoint_write(0, 61, 96, 97, 0, 0, 200, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING, could not write checkpoint file \"M61.ckp\" (Is a directory)\n");
  EXPECT_EQ(dir_.read("M61.ckp"), before);
}

// No class reports more than RESULT_FACTOR_COUNT_LIMIT factors: a count
// above that for every tested class up to the last finished one is forged.
TEST_F(CheckpointTest, FactorCountIsBoundByTheClassesDone)
{
  const k_range_t k = effective_k_range(0, 61, 96, 97, 0, 0);
  int tested = 0;
  // Class 12 counts as finished, hence the inclusive bound. Of classes 0 to 12 only 3 and 4 are
  // tested here, so the largest credible count is twice the limit.
  for (int i = 0; i <= 12; ++i) tested += class_needed(0, 61, k.lo, i);
  ASSERT_GT(tested, 0);
  const int most = tested * RESULT_FACTOR_COUNT_LIMIT;
  for (int nocheck = 0; nocheck < 2; ++nocheck) {
    int c, f;
    dir_.write("M61.ckp", line("12 " + std::to_string(most)));
    EXPECT_EQ(read(nocheck, &c, &f), 1);
    EXPECT_EQ(f, most);
    dir_.write("M61.ckp", line("12 " + std::to_string(most + 1)));
    EXPECT_EQ(read(nocheck, &c, &f), 0);
    EXPECT_EQ(f, 0);
  }
}

// A link planted in place of the temporary file (to /dev/full, or to a file
// of someone else's) is removed, not followed.
TEST_F(CheckpointTest, LinkPlantedInPlaceOfTheTemporaryFileIsNotFollowed)
{
  // Following the first link would make the write fail for lack of space and print a warning;
  // following the second would overwrite the victim file.
  for (const char *planted : {"/dev/full", "victim"}) {
    SCOPED_TRACE(planted);
    dir_.write("victim", "precious\n");
    // symlink fails if the name exists, so the second round also relies on the first having left
    // no temporary file.
    ASSERT_EQ(symlink(planted, "M61.ckp.tmp"), 0);
    testing::internal::CaptureStdout();
    checkpoint_write(0, 61, 96, 97, 0, 0, 200, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dir_.read("M61.ckp"), line("200 1"));
    EXPECT_EQ(dir_.read("victim"), "precious\n");
    EXPECT_FALSE(dir_.exists("M61.ckp.tmp"));
  }
}

}  // namespace
