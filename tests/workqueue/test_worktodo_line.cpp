// Worktodo lines: decoding, bit levels and k bounds, the range check.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "run/k_range.h"
#include "workqueue/line_bound.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

namespace {

struct parsed_t {
  int rc;
  assignment_t entry;
  worktodo_line_t line;
};

// Parses the first line of a real file holding text.
parsed_t parse_text(const std::string &text)
{
  FILE *file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  parsed_t parsed{};
  parsed.rc = parse_worktodo_line(file, &parsed.entry, &parsed.line);
  std::fclose(file);
  return parsed;
}

const unsigned long long T = 1000000000000000ull;  // 10^15

struct line_case {
  const char *text;
  int rc;
  int runnable;  // what the range check says of a decoded line
  int type = 0;
  unsigned exponent = 0;
  int bit_min = 0, bit_max = 0;
  unsigned long long k_min = 0, k_max = 0;
  const char *key = "";
};

const int NA = -1;  // not decoded

const line_case LINE_CASES[] = {
    // The grammar: keyword case, key, white space, comments, field counts.
    {"MMFactor=61,96,99\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"mmFACTOR=61,96,99\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"MMFactor =61,96,99\n", LINE_NO_KEYWORD, NA},
    {"MMFactor=N-123,61,96,99 // first try\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, "N-123"},
    {"  MMFactor=  61 , 96 , 99  \n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"MMFactor=key with space ,61,96,99\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, "key with space "},
    {"MMFactor=61,96,99\r\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"MMFactor=61,96,99", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"MMFactor=61,90,93,5\n", LINE_BAD_DATA, NA},  // key 61: exponent 90, 93 to 5
    {"MMFactor=61,90 // a, b\n", LINE_BAD_FORMAT, NA},
    {"MMFactor=61\n", LINE_BAD_FORMAT, NA},
    {"MMFactor=61,96,99,100,101\n", LINE_BAD_FORMAT, NA},
    {"MMFactor=abc,96,99\n", LINE_BAD_FORMAT, NA},
    {"MMFactor=61,x,99\n", LINE_BAD_FORMAT, NA},
    {"MMFactor=61,96,\n", LINE_BAD_FORMAT, NA},
    {"Factor=123,70,71\n", LINE_MERSENNE, NA},
    {"factor=123,70,71\n", LINE_MERSENNE, NA},
    {"# MMFactor=61,96,99\n", LINE_NO_KEYWORD, NA},
    {"/ MMFactor=61,96,99\n", LINE_NO_KEYWORD, NA},
    {"## MMFactor=61,96,99\n", LINE_COMMENT, NA},
    {"// MMFactor=61,96,99\n", LINE_COMMENT, NA},
    {"  \\\\ MMFactor=61,96,99\n", LINE_COMMENT, NA},
    {"\n", LINE_BLANK, NA},
    {" \t \r\n", LINE_BLANK, NA},
    // Bit levels: truncated, increasing, 0..255; the exponent fits 32 bits.
    {"MMFactor=61,96.9,99.2\n", LINE_OK, 1, 1, 61, 96, 99, 0, 0, ""},
    {"MMFactor=61,96,96\n", LINE_BAD_DATA, NA},
    {"MMFactor=61,-1,99\n", LINE_BAD_DATA, NA},
    {"MMFactor=61,96,256\n", LINE_BAD_DATA, NA},
    {"MMFactor=61,96,255\n", LINE_OK, 0, 1, 61, 96, 255, 0, 0, ""},
    {"MMFactor=61,96,nan\n", LINE_BAD_DATA, NA},
    {"MMFactor=4294967296,96,99\n", LINE_BAD_DATA, NA},
    {"MMFactor=4294967295,96,99\n", LINE_OK, 0, 1, 4294967295u, 96, 99, 0, 0, ""},
    // The level of a k bound is above the exponent; p + 1 must not wrap to 0.
    {"MMFactor=4294967295,1000,200\n", LINE_BAD_DATA, NA},
    {"MMFactor=37,100,110\n", LINE_OK, 0, 1, 37, 100, 110, 0, 0, ""},
    // k values: from 1000 on, their bit levels rounded outwards.
    {"FermatFactor=40,1e6,2e6\n", LINE_OK, 0, 2, 40, 59, 61, 1000000, 2000000, ""},
    {"MMFactor=31,1000,2000\n", LINE_OK, 0, 1, 31, 41, 43, 1000, 2000, ""},
    {"FermatFactor=40,999.9,70\n", LINE_BAD_DATA, NA},
    {"FermatFactor=40,1000,70\n", LINE_OK, 0, 2, 40, 49, 70, 1000, 0, ""},
    {"FermatFactor=40,1000.4,70\n", LINE_OK, 0, 2, 40, 49, 70, 1000, 0, ""},
    {"FermatFactor=40,1000.5,70\n", LINE_OK, 0, 2, 40, 49, 70, 1000, 0, ""},
    {"FermatFactor=40,1000.5,2000.4\n", LINE_OK, 0, 2, 40, 49, 51, 1000, 2001, ""},
    {"FermatFactor=40,64,536870912\n", LINE_OK, 1, 2, 40, 64, 70, 0, 536870912, ""},
    {"FermatFactor=40,1.5e6,1.2e6\n", LINE_BAD_DATA, NA},
    // Whole numbers are taken exactly at every size, other notations are
    // rounded outward: the lower bound down, the upper one up.
    {"FermatFactor=40,64,999999999999999\n", LINE_OK, 1, 2, 40, 64, 90, 0, T - 1, ""},
    {"FermatFactor=40,64,1e15\n", LINE_OK, 1, 2, 40, 64, 90, 0, T, ""},
    {"FermatFactor=40,64,1000000000000001\n", LINE_OK, 1, 2, 40, 64, 90, 0, T + 1, ""},
    {"FermatFactor=40,64,1000000000000499\n", LINE_OK, 1, 2, 40, 64, 90, 0, T + 499, ""},
    {"FermatFactor=40,64,1000000000000500\n", LINE_OK, 1, 2, 40, 64, 90, 0, T + 500, ""},
    {"FermatFactor=40,64,1.0000000000005e15\n", LINE_OK, 1, 2, 40, 64, 90, 0, T + 500, ""},
    {"FermatFactor=40,1.5e15,2.0000000000000005e15\n", LINE_OK, 1, 2, 40, 90, 91, 1500000000000000ull,
     2000000000000001ull, ""},
    {"FermatFactor=40,2.0000000000000005e15,91\n", LINE_OK, 1, 2, 40, 90, 91, 2000000000000000ull, 0, ""},
    // Beyond the double's 53 bits: 2^53 + 1 and a fraction it cannot hold.
    {"FermatFactor=40,9007199254740993,94\n", LINE_OK, 1, 2, 40, 93, 94, 9007199254740993ull, 0, ""},
    {"FermatFactor=40,64,9007199254740993\n", LINE_OK, 1, 2, 40, 64, 94, 0, 9007199254740993ull, ""},
    {"FermatFactor=40,9007199254740991.9,94\n", LINE_OK, 1, 2, 40, 92, 94, 9007199254740991ull, 0, ""},
    {"FermatFactor=40,64,9007199254740991.1\n", LINE_OK, 1, 2, 40, 64, 94, 0, 9007199254740992ull, ""},
    {"FermatFactor=40,64,900719925474099.11e1\n", LINE_OK, 1, 2, 40, 64, 94, 0, 9007199254740992ull, ""},
    {"FermatFactor=40,64,9223372036854775807\n", LINE_OK, 1, 2, 40, 64, 103, 0, 9223372036854775807ull, ""},
    // A value below 1000 that the double rounds up to 1000 is a bit level.
    {"FermatFactor=40,999.99999999999999999,70\n", LINE_BAD_DATA, NA},
    // Hexadecimal k bounds are refused: the double may have rounded them.
    {"FermatFactor=40,64,0x1p40\n", LINE_BAD_DATA, NA},
    // Near 2^64: the largest k is taken, nothing at or above 2^64 is.
    {"FermatFactor=40,100,18446744073709551000\n", LINE_OK, 1, 2, 40, 100, 104, 0, 18446744073709551000ull,
     ""},
    {"FermatFactor=40,100,1.8446744073709e19\n", LINE_OK, 1, 2, 40, 100, 104, 0, 18446744073709000000ull, ""},
    {"FermatFactor=40,100,18446744073709551500\n", LINE_OK, 1, 2, 40, 100, 104, 0, 18446744073709551500ull,
     ""},
    {"FermatFactor=40,100,1.8446744073709551e19\n", LINE_OK, 1, 2, 40, 100, 104, 0, 18446744073709551000ull,
     ""},
    {"FermatFactor=40,100,18446744073709551615\n", LINE_OK, 1, 2, 40, 100, 104, 0, ULLONG_MAX, ""},
    {"FermatFactor=40,18446744073709551615.9,104\n", LINE_OK, 1, 2, 40, 103, 104, ULLONG_MAX, 0, ""},
    {"FermatFactor=40,100,18446744073709551615.1\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,100,18446744073709551616\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,100,1.8446744073709551616e19\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,100,1e20\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,100,1e400\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,100,inf\n", LINE_K_TOO_LARGE, NA},
    {"FermatFactor=40,2e19,105\n", LINE_K_TOO_LARGE, NA},
    // The bit range holds the candidates of its k bounds, also where the
    // logarithm formula alone would cut one off: q(2^35) of MM61 lies below
    // 2^97, log2 of this k (below 2^59) rounds to 59, and q(2^40) of n = 30
    // lies above 2^70.
    {"MMFactor=61,34359738368,99\n", LINE_OK, 1, 1, 61, 96, 99, 34359738368ull, 0, ""},
    {"FermatFactor=40,576460752303423000,101\n", LINE_OK, 1, 2, 40, 98, 101, 576460752303423000ull, 0, ""},
    {"FermatFactor=30,64,1099511627776\n", LINE_OK, 1, 2, 30, 64, 71, 0, 1099511627776ull, ""},
    // Levels the double-Mersenne kernels cannot serve.
    {"MMFactor=31,63,70\n", LINE_OK, 0, 1, 31, 63, 70, 0, 0, ""},
    {"MMFactor=31,64,70\n", LINE_OK, 1, 1, 31, 64, 70, 0, 0, ""},
    {"MMFactor=61,90,93\n", LINE_OK, 0, 1, 61, 90, 93, 0, 0, ""},
    {"MMFactor=61,95,99\n", LINE_OK, 0, 1, 61, 95, 99, 0, 0, ""},
    {"MMFactor=89,111,115\n", LINE_OK, 0, 1, 89, 111, 115, 0, 0, ""},
    {"MMFactor=89,112,115\n", LINE_OK, 1, 1, 89, 112, 115, 0, 0, ""},
    {"MMFactor=107,127,130\n", LINE_OK, 0, 1, 107, 127, 130, 0, 0, ""},
    {"MMFactor=107,128,130\n", LINE_OK, 1, 1, 107, 128, 130, 0, 0, ""},
    {"MMFactor=127,159,165\n", LINE_OK, 0, 1, 127, 159, 165, 0, 0, ""},
    {"MMFactor=127,160,165\n", LINE_OK, 1, 1, 127, 160, 165, 0, 0, ""},
    {"MMFactor=127,185,189\n", LINE_OK, 0, 1, 127, 185, 189, 0, 0, ""},
    {"MMFactor=127,185,188\n", LINE_OK, 1, 1, 127, 185, 188, 0, 0, ""},
    // ... and k from 2^63 on, unless the line's own bound stays below.
    {"MMFactor=31,90,95\n", LINE_OK, 0, 1, 31, 90, 95, 0, 0, ""},
    {"MMFactor=31,90,94\n", LINE_OK, 1, 1, 31, 90, 94, 0, 0, ""},
    {"MMFactor=31,90,9e18\n", LINE_OK, 1, 1, 31, 90, 95, 0, 9000000000000000000ull, ""},
    {"MMFactor=61,120,125\n", LINE_OK, 0, 1, 61, 120, 125, 0, 0, ""},
    {"MMFactor=61,120,124\n", LINE_OK, 1, 1, 61, 120, 124, 0, 0, ""},
    {"MMFactor=89,150,153\n", LINE_OK, 0, 1, 89, 150, 153, 0, 0, ""},
    {"MMFactor=107,168,171\n", LINE_OK, 0, 1, 107, 168, 171, 0, 0, ""},
    {"MMFactor=107,168,170\n", LINE_OK, 1, 1, 107, 168, 170, 0, 0, ""},
    // Fermat windows: bit_max - n <= 64.
    {"FermatFactor=40,64,105\n", LINE_OK, 0, 2, 40, 64, 105, 0, 0, ""},
    {"FermatFactor=40,64,104\n", LINE_OK, 1, 2, 40, 64, 104, 0, 0, ""},
    {"FermatFactor=27,64,70\n", LINE_OK, 0, 2, 27, 64, 70, 0, 0, ""},
    {"FermatFactor=224,230,240\n", LINE_OK, 0, 2, 224, 230, 240, 0, 0, ""},
    {"FermatFactor=200,224,252\n", LINE_OK, 1, 2, 200, 224, 252, 0, 0, ""},
};

TEST(WorktodoLine, DecodesTheTableOfLines)
{
  for (const line_case &c : LINE_CASES) {
    SCOPED_TRACE(c.text);
    parsed_t p = parse_text(c.text);
    EXPECT_EQ(p.rc, c.rc);
    if (p.rc != c.rc || c.runnable == NA) continue;
    const assignment_t &e = p.entry;
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.exponent, c.exponent);
    EXPECT_EQ(e.bit_min, c.bit_min);
    EXPECT_EQ(e.bit_max, c.bit_max);
    EXPECT_EQ(e.k_min, c.k_min);
    EXPECT_EQ(e.k_max, c.k_max);
    EXPECT_STREQ(e.assignment_key, c.key);
    EXPECT_EQ(valid_assignment(e.type == ASSIGNMENT_FERMAT, e.exponent, e.bit_min, e.bit_max,
                               e.k_max, 0),
              c.runnable);
  }
}

TEST(WorktodoLine, KeepsTheWholeLineAndPointsBehindTheUpperBound)
{
  parsed_t p = parse_text("MMFactor=N-123,61,96,99 // first try\r\nnext\n");
  ASSERT_EQ(p.rc, LINE_OK);
  EXPECT_EQ(p.line.text, "MMFactor=N-123,61,96,99 // first try\r\n");
  EXPECT_EQ(p.line.text.substr(p.line.rest), " // first try\r\n");

  p = parse_text("FermatFactor=40,64,1e12# note\n");
  ASSERT_EQ(p.rc, LINE_OK);
  EXPECT_EQ(p.line.text.substr(p.line.rest), "# note\n");
}

// 99 characters before the line end are the most a line may hold; a longer
// line is read whole (one line, whatever control characters it holds) and
// refused, unless its beginning already shows a comment or an error.
TEST(WorktodoLine, RefusesLinesOfHundredCharactersAndReadsOnBehindThem)
{
  std::string at_limit = "MMFactor=61,96,99 #" + std::string(99 - 19, 'x');
  std::string too_long = "MMFactor=61,96,99 #" + std::string(100 - 19, 'x') + "\t\r more";
  std::string long_comment = "## " + std::string(200, 'c');
  std::string long_junk = "junk " + std::string(200, 'j');
  std::string text = at_limit + "\n" + too_long + "\r\n" + long_comment + "\n" + long_junk +
                     "\nMMFactor=31,64,70";
  ASSERT_EQ(at_limit.size(), 99u);

  FILE *file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  assignment_t entry;
  worktodo_line_t line;
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_OK);
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_TOO_LONG);
  EXPECT_EQ(line.text, too_long + "\r\n");
  EXPECT_EQ(entry.exponent, 61u);  // filled from the first 100 characters
  EXPECT_EQ(entry.bit_max, 99);
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_COMMENT);
  EXPECT_EQ(line.text.size(), long_comment.size() + 1);
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_NO_KEYWORD);
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_OK);
  EXPECT_EQ(entry.exponent, 31u);
  EXPECT_EQ(parse_worktodo_line(file, &entry, &line), LINE_END_OF_FILE);
  std::fclose(file);
}

// A rewritten line carries its k upper bound as a whole number; it must read
// back as the same k, or the next rewrite no longer finds the line.
TEST(WorktodoLine, WholeNumberKBoundsReadBackUnchanged)
{
  std::mt19937_64 random(4620);
  for (int i = 0; i < 20000; ++i) {
    // Every k a line can hold, spread over all magnitudes from 2^10 to 2^64.
    int bits = 10 + i % 54;
    unsigned long long k = (1ull << bits) | (random() & ((1ull << bits) - 1));
    char text[80];
    std::snprintf(text, sizeof text, "FermatFactor=40,1,%llu\n", k);
    assignment_t entry;
    size_t rest;
    ASSERT_EQ(decode_worktodo_line(text, &entry, &rest), LINE_OK) << text;
    ASSERT_EQ(entry.k_max, k) << text;
  }
}

// The k range a line runs is the one it names, at every magnitude: 21 k
// above 10^15 stay 21 k, and two lines that meet between two multiples of
// 1000 leave no k between them.
TEST(WorktodoLine, RunsTheKRangeAsWritten)
{
  const struct {
    const char *text;
    unsigned long long lo, hi;
  } cases[] = {
      {"FermatFactor=41,2864929972773001,2864929972773021\n", 2864929972773001ull, 2864929972773021ull},
      {"FermatFactor=41,2864929972772001,2864929972772500\n", 2864929972772001ull, 2864929972772500ull},
      {"FermatFactor=41,2864929972772501,2864929972773000\n", 2864929972772501ull, 2864929972773000ull},
      {"FermatFactor=40,1.5e15,2.0000000000000005e15\n", 1500000000000000ull, 2000000000000001ull},
      {"FermatFactor=40,1.2345678901234567891e18,1.2345678901234567899e18\n", 1234567890123456789ull,
       1234567890123456790ull},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    parsed_t p = parse_text(c.text);
    ASSERT_EQ(p.rc, LINE_OK);
    ASSERT_EQ(p.entry.bit_max, p.entry.bit_min + 1);
    k_range_t run = effective_k_range(1, p.entry.exponent, p.entry.bit_min, p.entry.bit_max, p.entry.k_min,
                                      p.entry.k_max);
    EXPECT_EQ(run.lo, c.lo);
    EXPECT_EQ(run.hi, c.hi);
  }
}

// The bit level that holds the candidate of a k bound, against GMP, for k
// near powers of two (where the candidate of a MMp k crosses a level) and
// anywhere else.
TEST(WorktodoLine, CandidateBitLevelIsExact)
{
  std::mt19937_64 random(31);
  mpz_t q;
  mpz_init(q);
  // Exponents the kernels run, and the small ones that only the reader
  // meets (n = 0: the + 1 of k + 1 can carry into a new bit).
  const struct {
    int type;
    unsigned exponent;
  } numbers[] = {{ASSIGNMENT_DOUBLE_MERSENNE, 31}, {ASSIGNMENT_DOUBLE_MERSENNE, 61},
                 {ASSIGNMENT_DOUBLE_MERSENNE, 89}, {ASSIGNMENT_DOUBLE_MERSENNE, 107},
                 {ASSIGNMENT_DOUBLE_MERSENNE, 127}, {ASSIGNMENT_DOUBLE_MERSENNE, 1},
                 {ASSIGNMENT_FERMAT, 28},          {ASSIGNMENT_FERMAT, 64},
                 {ASSIGNMENT_FERMAT, 223},         {ASSIGNMENT_FERMAT, 0},
                 {ASSIGNMENT_FERMAT, 1}};
  for (const auto &number : numbers) {
    const int type = number.type;
    const unsigned exponent = number.exponent;
    for (int i = 0; i < 4000; ++i) {
      int bits = 10 + (i / 4) % 54;
      unsigned long long k = 1ull << bits;
      const unsigned long long near = std::min(k / 2, 8192ull);
      if (i % 4 == 0) k += random() % near;  // just above a power of two
      if (i % 4 == 1) k -= 1 + random() % near;  // just below
      if (i % 4 == 2) k |= random() & (k - 1);
      if (i % 4 == 3) k = 2 * k - 1;  // all ones, up to 2^64 - 1
      // 2k(2^p - 1) + 1 or k*2^n + 1
      mpz_set_ui(q, 1);
      mpz_mul_2exp(q, q, exponent);
      if (type == ASSIGNMENT_DOUBLE_MERSENNE) {
        mpz_sub_ui(q, q, 1);
        mpz_mul_2exp(q, q, 1);
      }
      mpz_mul_ui(q, q, static_cast<unsigned long>(k));
      mpz_add_ui(q, q, 1);
      ASSERT_EQ(candidate_bit_level(type, exponent, k),
                static_cast<long long>(mpz_sizeinbase(q, 2)) - 1)
          << "exponent " << exponent << " k " << k;
    }
  }
  mpz_clear(q);
}

}  // namespace
