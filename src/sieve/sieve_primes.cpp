#include "sieve/sieve_primes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/host_parallel.h"
#include "sieve/sieve_constants.h"

namespace {

// Flags of odd numbers per segment: a segment and the sieving primes stay in
// the first-level cache, where one array of flags for all of them (16 MB for
// the largest count) missed it at nearly every mark.
constexpr unsigned segment_flags = 16384;

template <typename T>
T *soe_buffer(size_t count)
{
  auto *buffer = static_cast<T *>(std::malloc(sizeof(T) * count));
  if (buffer == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  return buffer;
}

// How many odd numbers hold the first `count` primes: by Rosser's theorem the
// n-th prime is below n (ln n + ln ln n) for n >= 6, and below 40 n for every
// count the sieve allows.
unsigned flags_needed(unsigned count)
{
  const double n = count;
  const double bound = std::min(n * (std::log(n) + std::log(std::log(n))), 40.0 * n);
  return static_cast<unsigned>(bound / 2) + 1;
}

// The odd primes whose squares lie below 2 * flags, by the plain sieve.
std::vector<unsigned> sieving_primes(unsigned flags)
{
  const unsigned limit = static_cast<unsigned>(std::sqrt(2.0 * flags)) + 1;
  unsigned char *small = soe_buffer<unsigned char>(limit);
  std::vector<unsigned> primes;
  for (unsigned j = 0; j < limit; j++) small[j] = 1;
  for (unsigned j = 1; j < limit; j++) {
    if (!small[j]) continue;
    const unsigned p = 2 * j + 1;
    for (unsigned m = j + p; m < limit; m += p) small[m] = 0;
    if (static_cast<unsigned long long>(p) * p < 2ull * flags) primes.push_back(p);
  }
  std::free(small);
  return primes;
}

// The odd primes 2j + 1 of the flags j of segments [first, end), in order.
std::vector<unsigned> segment_primes(const std::vector<unsigned> &sieving, size_t first,
                                     size_t end, unsigned flag_count)
{
  unsigned char *flags = soe_buffer<unsigned char>(segment_flags);
  unsigned *found = soe_buffer<unsigned>(segment_flags);
  // Each sieving prime's next odd multiple from its square on, carried from
  // one segment to the next.
  std::vector<unsigned> next(sieving.size());
  const unsigned start = static_cast<unsigned>(first) * segment_flags;
  for (size_t i = 0; i < sieving.size(); i++) {
    const unsigned p = sieving[i];
    const unsigned square = (p * p - 1) / 2;
    next[i] = square >= start ? square : square + (start - square + p - 1) / p * p;
  }
  std::vector<unsigned> primes;
  for (size_t segment = first; segment < end; segment++) {
    const unsigned base = static_cast<unsigned>(segment) * segment_flags;
    const unsigned length = std::min(segment_flags, flag_count - base);
    for (unsigned j = 0; j < length; j++) flags[j] = 1;
    for (size_t i = 0; i < sieving.size(); i++) {
      const unsigned p = sieving[i];
      unsigned m = next[i] - base;
      for (; m < length; m += p) flags[m] = 0;
      next[i] = base + m;
    }
    // Written at every flag and kept where it is a prime: no branch to miss.
    unsigned n = 0;
    for (unsigned j = base == 0 ? 1 : 0; j < length; j++) {
      found[n] = 2 * (base + j) + 1;
      n += flags[j];
    }
    primes.insert(primes.end(), found, found + n);
  }
  std::free(found);
  std::free(flags);
  return primes;
}

}  // namespace

// Flag j stands for the odd number 2j + 1; every odd composite below 2 * flags
// has an odd prime factor whose square lies below it.
void tiny_soe(unsigned count, unsigned *primes, unsigned pieces_wanted)
{
  const unsigned flag_count = flags_needed(count);
  const std::vector<unsigned> sieving = sieving_primes(flag_count);
  const size_t segments = (flag_count + segment_flags - 1) / segment_flags;
  const size_t pieces = std::clamp<size_t>(pieces_wanted, 1, segments);
  std::vector<std::vector<unsigned>> found(pieces);
  host_parallel_for(pieces, [&](size_t piece) {
    found[piece] = segment_primes(sieving, segments * piece / pieces,
                                  segments * (piece + 1) / pieces, flag_count);
  });
  // Each piece's primes go to their place in the list side by side too: the
  // list's pages are fresh, and each first touch is a page fault.
  std::vector<size_t> place(pieces + 1);
  place[0] = 1;  // after the 2
  for (size_t piece = 0; piece < pieces; piece++) place[piece + 1] = place[piece] + found[piece].size();
  primes[0] = 2;
  host_parallel_for(pieces, [&](size_t piece) {
    const size_t take = std::min(found[piece].size(), count - std::min<size_t>(count, place[piece]));
    std::copy_n(found[piece].begin(), take, primes + place[piece]);
    std::vector<unsigned>().swap(found[piece]);
  });
  const size_t n = std::min<size_t>(count, place[pieces]);
  if (n < count) {
    std::printf("error: tiny_soe found %zu of %u primes\n", n, count);
    std::exit(1);
  }
}

// Row group 1 after row 0 is read in sets of 3; groups 2, 3 and 4 are one full
// row and then sets of 3, 4 and 4 compressed rows.
int sieve_row_count_valid(int rows)
{
  if (rows == 0) return 1;
  if (rows < first_row_group2) return rows % 3 == 1;
  if (rows == first_row_group2) return 0;
  if (rows <= first_row_group3) return rows % 3 == 0;
  if (rows <= first_row_group4) return rows % 4 == 1;
  return rows % 4 == 2;
}

int gpusieve_fit_primes(int requested)
{
  constexpr int smallest_with_rows = primes_below_rows + threadsPerBlock;
  if (requested < smallest_with_rows) return primes_below_rows;
  int rows = (requested - primes_below_rows) / threadsPerBlock;
  while (!sieve_row_count_valid(rows)) rows++;
  return primes_below_rows + threadsPerBlock * rows;
}

// Higher bit levels make each factor test dearer, so sieving more primes pays.
int gpusieve_auto_primes(int bit_max_stage, unsigned exponent)
{
  if (bit_max_stage <= 89) return 90000;
  if (bit_max_stage <= 120) {
    if (exponent <= 40) return 200000;
    if (exponent <= 48) return 210000;
    if (exponent <= 54) return 240000;
    if (exponent <= 63) return 270000;
    return 300000;
  }
  if (bit_max_stage <= 152) return exponent <= 80 ? 600000 : 650000;
  if (bit_max_stage <= 185) return 810000;
  return 1050000;
}
