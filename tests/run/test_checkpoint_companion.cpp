// The checksum file beside a checkpoint: what it carries comes back exactly,
// and it is taken only while it is whole and belongs to the checkpoint file
// as that is now.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "run/checkpoint.h"
#include "run/checkpoint_companion.h"
#include "support/scratch_dir.h"

namespace {

// Writes a range result beside a checkpoint of MM31, reads it back and compares field by field.
// The fixture prepares a result with a finished class, a partly run one and two factors, and works
// in a scratch directory because the file names are relative. A checkpoint has to be written
// before its companion, which is accepted only while that checkpoint's content stays the same. The
// refusal test then replaces, damages or deletes one of the two files at a time.
class CompanionTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(getcwd(old_dir_, sizeof(old_dir_)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    range_result_start(&written_);
    range_checksum_add_class(&written_.checksum, 3, class_checksum_t{0x0123456789abcdefull, 17});
    // Class 4 is left open with its own partial sum, so the companion must carry it apart from the
    // chained value of finished class 3.
    written_.open_class = 4;
    written_.open_part = class_checksum_t{0xfedcba9876543210ull, 5};
    // One record is refilled for both factors, as push_back stores a copy. The first is prime with
    // a single divisor, the second composite with a product.
    found_factor_t f{};
    std::strcpy(f.q, "242557615644693265201");
    f.k = 56474845800ull;
    std::strcpy(f.divides, "MM31");
    f.prime = 1;
    written_.factors.push_back(f);
    std::strcpy(f.q, "389591181597081096683521");
    f.k = 21626655;
    std::strcpy(f.divides, "F25*F26");
    f.prime = 0;
    written_.factors.push_back(f);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_dir_), 0); }

  void write_checkpoint(int class_index, unsigned long long done = 0)
  {
    ASSERT_EQ(checkpoint_write(0, 31, 67, 68, 0, 0, class_index, 2, done), 0);
  }

  static void expect_same(const range_result_t &a, const range_result_t &b)
  {
    EXPECT_EQ(a.checksum.value, b.checksum.value);
    EXPECT_EQ(a.checksum.tested, b.checksum.tested);
    EXPECT_EQ(a.checksum.known, b.checksum.known);
    EXPECT_EQ(a.open_class, b.open_class);
    EXPECT_EQ(a.open_part.mix_sum, b.open_part.mix_sum);
    EXPECT_EQ(a.open_part.tested, b.open_part.tested);
    // Stops here on a size mismatch, since the loop would otherwise index past the end of b.
    ASSERT_EQ(a.factors.size(), b.factors.size());
    for (size_t i = 0; i < a.factors.size(); ++i) {
      EXPECT_STREQ(a.factors[i].q, b.factors[i].q);
      EXPECT_EQ(a.factors[i].k, b.factors[i].k);
      EXPECT_STREQ(a.factors[i].divides, b.factors[i].divides);
      EXPECT_EQ(a.factors[i].prime, b.factors[i].prime);
    }
  }

  scratch_dir dir_;
  char old_dir_[4096];
  range_result_t written_;
};

TEST_F(CompanionTest, CarriesChecksumAndFactors)
{
  write_checkpoint(40);
  companion_write(0, 31, &written_);
  EXPECT_FALSE(dir_.exists("M31.ckp.sum.tmp"));
  range_result_t read;
  range_result_start(&read);
  ASSERT_EQ(companion_read(0, 31, &read), 1);
  expect_same(read, written_);

  written_.checksum.known = 0;
  written_.open_class = -1;
  written_.factors.clear();
  companion_write(0, 31, &written_);
  // read still holds two factors and open class 4 from the first pass, so this also shows that
  // reading replaces old contents instead of adding to them.
  ASSERT_EQ(companion_read(0, 31, &read), 1);
  expect_same(read, written_);
}

// Refused: no companion, no checkpoint, a companion of an earlier checkpoint
// of the same file, and a companion with any one character changed or cut.
TEST_F(CompanionTest, RefusesWhatDoesNotBelong)
{
  range_result_t read;
  range_result_start(&read);
  // Kept to prove at the end that refused reads leave the caller's result alone.
  const range_result_t untouched = read;
  write_checkpoint(40);
  EXPECT_EQ(companion_read(0, 31, &read), 0);

  companion_write(0, 31, &written_);
  const std::string sound = dir_.read("M31.ckp.sum");
  write_checkpoint(41);
  EXPECT_EQ(companion_read(0, 31, &read), 0) << "stale";
  write_checkpoint(40, 1024);
  EXPECT_EQ(companion_read(0, 31, &read), 0) << "stale, inside the class";
  // Writing class 40 again restores the earlier content, and the old companion is valid once more:
  // the tie is to what the checkpoint says, not to when it was written.
  write_checkpoint(40);
  ASSERT_EQ(companion_read(0, 31, &read), 1);

  // The successful read filled the result, so it is reset before the refusals that follow.
  read = untouched;
  for (size_t i = 0; i < sound.size(); ++i) {
    std::string damaged = sound;
    // Puts in '1', or '2' where a '1' already stands, so the character really changes at every
    // position.
    damaged[i] = damaged[i] == '1' ? '2' : '1';
    dir_.write("M31.ckp.sum", damaged);
    ASSERT_EQ(companion_read(0, 31, &read), 0) << "character " << i;
  }
  for (size_t length : {size_t(0), size_t(9), sound.size() - 1}) {
    dir_.write("M31.ckp.sum", sound.substr(0, length));
    EXPECT_EQ(companion_read(0, 31, &read), 0) << "cut to " << length;
  }
  dir_.write("M31.ckp.sum", sound + "\n");
  EXPECT_EQ(companion_read(0, 31, &read), 0) << "with a line end";
  expect_same(read, untouched);

  // The intact companion is put back first, leaving the missing checkpoint as the sole reason for
  // the refusal.
  dir_.write("M31.ckp.sum", sound);
  checkpoint_delete(0, 31);
  EXPECT_EQ(companion_read(0, 31, &read), 0) << "no checkpoint";
  companion_delete(0, 31);
  EXPECT_FALSE(dir_.exists("M31.ckp.sum"));
}

}  // namespace
