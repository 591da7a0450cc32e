// The sieve primes and the prime count: tiny_soe against GMP, the fitting of
// a requested count to whole valid rows, and the automatic count.
#include <gmp.h>
#include <gtest/gtest.h>

#include <vector>

#include "sieve/sieve_primes.h"

namespace {

constexpr int largest_prime_count = 1075766;

std::vector<unsigned> first_primes(int count, unsigned pieces = 1)
{
  std::vector<unsigned> primes(count);
  tiny_soe(static_cast<unsigned>(count), primes.data(), pieces);
  return primes;
}

unsigned gmp_next_prime(unsigned n)
{
  mpz_t z;
  mpz_init_set_ui(z, n);
  mpz_nextprime(z, z);
  unsigned next = static_cast<unsigned>(mpz_get_ui(z));
  mpz_clear(z);
  return next;
}

// The row counts the segment sieve can read, as the rules state them.
bool rows_readable(int r)
{
  return r == 0 || (r >= 1 && r <= 25 && r % 3 == 1) || (r >= 27 && r <= 48 && r % 3 == 0) ||
         (r >= 49 && r <= 317 && r % 4 == 1) || (r >= 318 && r % 4 == 2);
}

TEST(TinySoe, SmallestCountIsTheFirstPrimes)
{
  std::vector<unsigned> primes = first_primes(54);
  unsigned expected = 2;
  for (unsigned p : primes) {
    ASSERT_EQ(p, expected);
    expected = gmp_next_prime(expected);
  }
  EXPECT_EQ(primes[53], 251u);
}

// Every prime is the successor of the one before: checked with GMP over the
// first 30000 and then at every 97th index, plus the landmarks of the table.
TEST(TinySoe, LargestCountHasNoGapsOrStrays)
{
  std::vector<unsigned> primes = first_primes(largest_prime_count);
  for (int i = 0; i + 1 < largest_prime_count; i += i < 30000 ? 1 : 97) {
    ASSERT_EQ(primes[i + 1], gmp_next_prime(primes[i])) << "after index " << i;
  }
  for (int i = 0; i + 1 < largest_prime_count; i++) ASSERT_LT(primes[i], primes[i + 1]);
  EXPECT_EQ(primes[54], 257u);
  EXPECT_EQ(primes[6453], 64513u);
  EXPECT_EQ(primes[6454], 64553u);
  EXPECT_EQ(primes[6709], 67369u);
  EXPECT_EQ(primes[6710], 67391u);
  EXPECT_EQ(primes[12342], 132229u);
  EXPECT_EQ(primes[81206], 1037059u);
  EXPECT_EQ(primes[largest_prime_count - 1], 16742237u);
  // The named counts of primes below 2^16, 2^17 and 2^20.
  EXPECT_LT(primes[6541], 1u << 16);
  EXPECT_GT(primes[6542], 1u << 16);
  EXPECT_LT(primes[12250], 1u << 17);
  EXPECT_GT(primes[12251], 1u << 17);
  EXPECT_LT(primes[82024], 1u << 20);
  EXPECT_GT(primes[82025], 1u << 20);
}

// In pieces sieved side by side, the segments still give the same primes, also
// with more pieces asked for than there are segments.
TEST(TinySoe, AnyNumberOfPiecesGivesTheSamePrimes)
{
  for (int count : {54, 1078, 90678, 810550, largest_prime_count}) {
    const std::vector<unsigned> whole = first_primes(count);
    for (unsigned pieces : {2u, 7u, 64u, 1000u}) {
      ASSERT_EQ(first_primes(count, pieces), whole) << count << " primes, " << pieces << " pieces";
    }
  }
}

TEST(FitPrimes, WorkedCounts)
{
  struct {
    int requested;
    int fitted;
  } cases[] = {
      {-5, 54},        {0, 54},         {309, 54},       {310, 310},       {565, 310},
      {566, 1078},     {1077, 1078},    {1078, 1078},    {5000, 4918},     {6453, 6454},
      {6709, 6454},    {6710, 6966},    {6965, 6966},    {82486, 82486},   {90000, 90678},
      {200000, 200246}, {210000, 210486}, {240000, 240182}, {270000, 269878},
      {300000, 300598}, {600000, 600630}, {650000, 649782}, {810000, 810550},
      {1050000, 1050166}, {1075000, largest_prime_count},
  };
  for (const auto &c : cases) EXPECT_EQ(gpusieve_fit_primes(c.requested), c.fitted) << c.requested;
}

// Over every count the settings allow: whole rows, a readable number of them,
// and the smallest such number not below the rows the request fills.
TEST(FitPrimes, EveryAllowedRequestGetsTheNextReadableRowCount)
{
  for (int requested = 0; requested <= 1075000; requested++) {
    int fitted = gpusieve_fit_primes(requested);
    ASSERT_EQ((fitted - 54) % 256, 0) << requested;
    int rows = (fitted - 54) / 256;
    ASSERT_TRUE(rows_readable(rows)) << requested;
    ASSERT_EQ(sieve_row_count_valid(rows), 1) << requested;
    int filled = requested < 310 ? 0 : (requested - 54) / 256;
    ASSERT_GE(rows, filled) << requested;
    for (int r = filled; r < rows; r++) ASSERT_FALSE(rows_readable(r)) << requested;
    ASSERT_LE(rows, 4202);
  }
}

TEST(AutoPrimes, ChosenByBitLevelAndExponent)
{
  struct {
    int bit_max_stage;
    unsigned exponent;
    int primes;
  } cases[] = {
      {60, 223, 90000},   {89, 31, 90000},    {90, 31, 200000},   {120, 40, 200000},
      {100, 41, 210000},  {100, 48, 210000},  {100, 49, 240000},  {100, 54, 240000},
      {100, 55, 270000},  {120, 63, 270000},  {90, 64, 300000},   {120, 127, 300000},
      {121, 61, 600000},  {152, 80, 600000},  {121, 81, 650000},  {152, 127, 650000},
      {153, 0, 810000},   {185, 200, 810000}, {186, 127, 1050000}, {252, 223, 1050000},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(gpusieve_auto_primes(c.bit_max_stage, c.exponent), c.primes)
        << c.bit_max_stage << " " << c.exponent;
  }
}

}  // namespace
