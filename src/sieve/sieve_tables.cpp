#include "sieve/sieve_tables.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "sieve/sieve_constants.h"

unsigned sieve_ceiling_reciprocal(unsigned p) { return 0xFFFFFFFFu / p + 1; }

unsigned sieve_rounded_reciprocal(unsigned p)
{
  return static_cast<unsigned>(4294967296.0 / p - 0.5);
}

namespace {

// j = -r^-1 mod 4620 for a residue r prime to 4620, by the extended
// Euclidean algorithm.
unsigned negated_inverse_mod_4620(unsigned r)
{
  int r0 = static_cast<int>(class_k_stride), r1 = static_cast<int>(r);
  int t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int q = r0 / r1;
    const int rest = r0 - q * r1;
    r0 = r1;
    r1 = rest;
    const int t = t0 - q * t1;
    t0 = t1;
    t1 = t;
  }
  // r0 = 1 and t0 r = 1 mod 4620, with |t0| < 4620.
  return static_cast<unsigned>(t0 > 0 ? static_cast<int>(class_k_stride) - t0 : -t0);
}

// j of every residue mod 4620 that a prime s > 11 can have: one Euclid per
// residue rather than one per table prime.
std::vector<unsigned> negated_inverses_mod_4620()
{
  std::vector<unsigned> j(class_k_stride, 0);
  for (unsigned r = 1; r < class_k_stride; r++) {
    if (std::gcd(r, class_k_stride) == 1) j[r] = negated_inverse_mod_4620(r);
  }
  return j;
}

int group2_rows(int rows) { return std::min(rows, first_row_group3) - first_row_group2; }
int group3_rows(int rows) { return std::min(rows, first_row_group4) - first_row_group3; }
int group4_rows(int rows) { return rows - first_row_group4; }

int group_bytes(int group_rows)
{
  return group_rows > 0 ? full_row_bytes + compressed_row_bytes * (group_rows - 1) : 0;
}

// A compressed group: reciprocal, set size and the fields of its words.
struct compressed_group_t {
  unsigned (*reciprocal)(unsigned p);
  int set_rows;
  int dp_shift;
  int dr_shift;
  unsigned dr_limit;
  unsigned mask;
};

constexpr compressed_group_t group2 = {sieve_ceiling_reciprocal, 3, group2_dp_shift,
                                       group2_dr_shift, 127, group2_mask};
constexpr compressed_group_t group3 = {sieve_rounded_reciprocal, 4, group3_dp_shift,
                                       group3_dr_shift, 31, group3_mask};
constexpr compressed_group_t group4 = {sieve_rounded_reciprocal, 4, group4_dp_shift,
                                       group4_dr_shift, 1, group4_mask};

struct table_writer_t {
  const unsigned *primes;
  unsigned char *pinfo;
  unsigned *rowinfo;
  int row;        // next row to write
  int offset;     // its byte offset in pinfo
  int bad_count;  // compressed entries that did not fit
};

unsigned *plane(table_writer_t *w, int offset, int index)
{
  return reinterpret_cast<unsigned *>(w->pinfo + offset + index * plane_bytes);
}

void add_row(table_writer_t *w, int first_prime, int step, unsigned mask, int bytes)
{
  w->rowinfo[rowinfo_row_offset + w->row] = static_cast<unsigned>(w->offset);
  w->rowinfo[rowinfo_first_prime + w->row] = static_cast<unsigned>(first_prime);
  w->rowinfo[rowinfo_prime_step + w->row] = static_cast<unsigned>(step);
  w->rowinfo[rowinfo_row_mask + w->row] = mask;
  w->row++;
  w->offset += bytes;
}

// Row group 1: the prime above the 16-bit bit to clear, and its reciprocal.
void write_group1_row(table_writer_t *w, int first_prime)
{
  unsigned *packed = plane(w, w->offset, 0);
  unsigned *reciprocal = plane(w, w->offset, 1);
  for (int t = 0; t < threadsPerBlock; t++) {
    unsigned p = w->primes[first_prime + t];
    packed[t] = p << 16;
    reciprocal[t] = sieve_ceiling_reciprocal(p);
  }
  add_row(w, first_prime, 1, group1_mask, group1_row_bytes);
}

// Bit to clear, reciprocal and prime, each a whole word.
void write_full_row(table_writer_t *w, int first_prime, int step,
                    unsigned (*reciprocal_of)(unsigned))
{
  unsigned *bit_to_clear = plane(w, w->offset, 0);
  unsigned *reciprocal = plane(w, w->offset, 1);
  unsigned *prime = plane(w, w->offset, 2);
  for (int t = 0; t < threadsPerBlock; t++) {
    unsigned p = w->primes[first_prime + step * t];
    bit_to_clear[t] = 0;
    reciprocal[t] = reciprocal_of(p);
    prime[t] = p;
  }
  add_row(w, first_prime, step, 0, full_row_bytes);
}

// A full row, then rows whose words hold the steps from the thread's base:
// its prime in the row just before the set of rows.
void write_compressed_group(table_writer_t *w, int first_prime, int group_rows,
                            const compressed_group_t &g)
{
  write_full_row(w, first_prime, group_rows, g.reciprocal);
  int group_offset = w->offset;
  for (int j = 1; j < group_rows; j++) {
    add_row(w, first_prime + j, group_rows, g.mask, compressed_row_bytes);
  }
  for (int set = 1; set < group_rows; set += g.set_rows) {
    for (int t = 0; t < threadsPerBlock; t++) {
      int thread_first = first_prime + group_rows * t;
      unsigned base = w->primes[thread_first + set - 1];
      for (int j = set; j < set + g.set_rows && j < group_rows; j++) {
        unsigned p = w->primes[thread_first + j];
        unsigned dp = (p - base) / 2;
        unsigned dr = g.reciprocal(base) - g.reciprocal(p);
        if (dp > compressed_dp_mask || dr > g.dr_limit) {
          std::printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(dp),
                      static_cast<int>(dr));
          w->bad_count++;
        }
        plane(w, group_offset + compressed_row_bytes * (j - 1), 0)[t] =
            (dr << g.dr_shift) + (dp << g.dp_shift);
      }
    }
  }
}

// The step lanes of every block of a bit-to-clear launch, from the row
// table just written: the primes its threads serve, and 4620^-1 mod s =
// (j s + 1) / 4620.
void write_step_lanes(int prime_count, const unsigned *primes, const std::vector<unsigned> &j_of,
                      unsigned *rowinfo)
{
  const int rows = (prime_count - primes_below_rows) / threadsPerBlock;
  unsigned *lanes = rowinfo + sieve_step_lanes_word(prime_count);
  // Every row's lanes are written below; of block 0 only the special primes'.
  std::fill(lanes, lanes + step_lanes_block_words, 0u);
  const auto write = [&](unsigned *block_lanes, int thread, unsigned s) {
    block_lanes[thread] = s;
    block_lanes[threadsPerBlock + thread] =
        static_cast<unsigned>((static_cast<unsigned long long>(j_of[s % class_k_stride]) * s + 1) /
                              class_k_stride);
  };
  for (int t = primesNotSieved; t < primes_below_rows; t++) write(lanes, t, primes[t]);
  for (int r = 0; r < rows; r++) {
    const unsigned first = rowinfo[rowinfo_first_prime + r];
    const unsigned step = rowinfo[rowinfo_prime_step + r];
    for (int t = 0; t < threadsPerBlock; t++) {
      write(lanes + step_lanes_block_words * (r + 1), t, primes[first + step * t]);
    }
  }
}

}  // namespace

int sieve_pinfo_bytes(int rows)
{
  int bytes = pinfo_header_bytes + group1_row_bytes * std::min(rows, sieving64KCrossover);
  if (rows > sieving64KCrossover) bytes += full_row_bytes;
  return bytes + group_bytes(group2_rows(rows)) + group_bytes(group3_rows(rows)) +
         group_bytes(group4_rows(rows));
}

int sieve_rowinfo_bytes(int prime_count) { return 8 * prime_count + 4 * rowinfo_prime_table; }

int sieve_step_lanes_word(int prime_count)
{
  const int end = sieve_rowinfo_bytes(prime_count) / 4;
  return (end + step_lanes_align_words - 1) / step_lanes_align_words * step_lanes_align_words;
}

int sieve_rowinfo_allocation_bytes(int prime_count)
{
  const int blocks = 1 + (prime_count - primes_below_rows) / threadsPerBlock;
  return 4 * (sieve_step_lanes_word(prime_count) + step_lanes_block_words * blocks);
}

int sieve_build_tables(int prime_count, const unsigned *primes, unsigned char *pinfo,
                       unsigned *rowinfo)
{
  int rows = (prime_count - primes_below_rows) / threadsPerBlock;
  table_writer_t w = {primes, pinfo, rowinfo, 0, pinfo_header_bytes, 0};
  int c = primes_below_rows;
  for (; w.row < std::min(rows, sieving64KCrossover); c += threadsPerBlock) {
    write_group1_row(&w, c);
  }
  if (rows > sieving64KCrossover) {
    write_full_row(&w, c, 1, sieve_ceiling_reciprocal);
    c += threadsPerBlock;
  }
  const compressed_group_t *groups[] = {&group2, &group3, &group4};
  int group_rows[] = {group2_rows(rows), group3_rows(rows), group4_rows(rows)};
  for (int g = 0; g < 3 && group_rows[g] > 0; g++) {
    write_compressed_group(&w, c, group_rows[g], *groups[g]);
    c += threadsPerBlock * group_rows[g];
  }
  const std::vector<unsigned> inverses = negated_inverses_mod_4620();
  for (int i = primesNotSieved; i < prime_count; i++) {
    const unsigned j = inverses[primes[i] % class_k_stride];
    const unsigned j_low = j & ((1u << prime_table_j_low_bits) - 1);
    rowinfo[rowinfo_prime_table + 2 * i] = primes[i] | j_low << prime_table_j_shift;
    rowinfo[rowinfo_prime_table + 2 * i + 1] = (j >> prime_table_j_low_bits) << prime_table_j_shift;
  }
  write_step_lanes(prime_count, primes, inverses, rowinfo);
  return w.bad_count;
}
