#include "sieve/sieve_tables.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <vector>

#include "gpu/host_parallel.h"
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

// How one row's words are made from its primes primes[first + step * t].
struct row_layout_t {
  enum kind_t { group1, full, compressed } kind;
  int offset;  // in pinfo
  int first;
  int step;
  unsigned (*reciprocal)(unsigned p);  // of a group 1 or full row
  const compressed_group_t *group;     // of a compressed row
  int base_back;  // a compressed row's base: its thread's prime this many before
};

// Where every row lies and what it holds, in row order; the row table of
// rowinfo is written on the way.
struct layout_writer_t {
  unsigned *rowinfo;
  std::vector<row_layout_t> rows;
  int offset = pinfo_header_bytes;

  void add(row_layout_t row, unsigned mask, int bytes)
  {
    const size_t r = rows.size();
    row.offset = offset;
    rowinfo[rowinfo_row_offset + r] = static_cast<unsigned>(offset);
    rowinfo[rowinfo_first_prime + r] = static_cast<unsigned>(row.first);
    rowinfo[rowinfo_prime_step + r] = static_cast<unsigned>(row.step);
    rowinfo[rowinfo_row_mask + r] = mask;
    rows.push_back(row);
    offset += bytes;
  }

  // A full row, then rows whose words hold the steps from the thread's base:
  // its prime in the row just before the set of rows.
  void add_compressed_group(int first, int group_rows, const compressed_group_t &g)
  {
    add({row_layout_t::full, 0, first, group_rows, g.reciprocal, nullptr, 0}, 0, full_row_bytes);
    for (int j = 1; j < group_rows; j++) {
      const int base_back = (j - 1) % g.set_rows + 1;
      add({row_layout_t::compressed, 0, first + j, group_rows, nullptr, &g, base_back}, g.mask,
          compressed_row_bytes);
    }
  }
};

std::vector<row_layout_t> lay_out_rows(int rows, unsigned *rowinfo)
{
  layout_writer_t w{rowinfo, {}};
  w.rows.reserve(static_cast<size_t>(rows));
  int c = primes_below_rows;
  for (int r = 0; r < std::min(rows, sieving64KCrossover); r++, c += threadsPerBlock) {
    w.add({row_layout_t::group1, 0, c, 1, sieve_ceiling_reciprocal, nullptr, 0}, group1_mask,
          group1_row_bytes);
  }
  if (rows > sieving64KCrossover) {
    w.add({row_layout_t::full, 0, c, 1, sieve_ceiling_reciprocal, nullptr, 0}, 0, full_row_bytes);
    c += threadsPerBlock;
  }
  const compressed_group_t *groups[] = {&group2, &group3, &group4};
  const int group_rows[] = {group2_rows(rows), group3_rows(rows), group4_rows(rows)};
  for (int g = 0; g < 3 && group_rows[g] > 0; g++) {
    w.add_compressed_group(c, group_rows[g], *groups[g]);
    c += threadsPerBlock * group_rows[g];
  }
  return w.rows;
}

unsigned *plane(unsigned char *pinfo, int offset, int index)
{
  return reinterpret_cast<unsigned *>(pinfo + offset + index * plane_bytes);
}

// One row's words; returns how many of its compressed entries did not fit
// their fields.
int write_row(const row_layout_t &row, const unsigned *primes, unsigned char *pinfo)
{
  const auto prime = [&](int t) { return primes[row.first + row.step * t]; };
  unsigned *word = plane(pinfo, row.offset, 0);
  switch (row.kind) {
    case row_layout_t::group1:
      // The prime above the 16-bit bit to clear, and its reciprocal.
      for (int t = 0; t < threadsPerBlock; t++) {
        word[t] = prime(t) << 16;
        plane(pinfo, row.offset, 1)[t] = row.reciprocal(prime(t));
      }
      return 0;
    case row_layout_t::full:
      // Bit to clear, reciprocal and prime, each a whole word.
      for (int t = 0; t < threadsPerBlock; t++) {
        word[t] = 0;
        plane(pinfo, row.offset, 1)[t] = row.reciprocal(prime(t));
        plane(pinfo, row.offset, 2)[t] = prime(t);
      }
      return 0;
    case row_layout_t::compressed:
      break;
  }
  const compressed_group_t &g = *row.group;
  int bad_count = 0;
  for (int t = 0; t < threadsPerBlock; t++) {
    const unsigned p = prime(t);
    const unsigned base = primes[row.first + row.step * t - row.base_back];
    const unsigned dp = (p - base) / 2;
    const unsigned dr = g.reciprocal(base) - g.reciprocal(p);
    if (dp > compressed_dp_mask || dr > g.dr_limit) {
      std::printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(dp),
                  static_cast<int>(dr));
      bad_count++;
    }
    word[t] = (dr << g.dr_shift) + (dp << g.dp_shift);
  }
  return bad_count;
}

// 4620^-1 mod s = (j s + 1) / 4620, with j = -s^-1 mod 4620.
unsigned inverse_of_4620(unsigned s, const std::vector<unsigned> &j_of)
{
  return static_cast<unsigned>(
      (static_cast<unsigned long long>(j_of[s % class_k_stride]) * s + 1) / class_k_stride);
}

// The step lanes of one block of a bit-to-clear launch: the primes its threads
// serve, and their inverses of 4620.
void write_step_lanes(unsigned *block_lanes, int thread, unsigned s,
                      const std::vector<unsigned> &j_of)
{
  block_lanes[thread] = s;
  block_lanes[threadsPerBlock + thread] = inverse_of_4620(s, j_of);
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
  const int rows = (prime_count - primes_below_rows) / threadsPerBlock;
  const std::vector<row_layout_t> layout = lay_out_rows(rows, rowinfo);
  const std::vector<unsigned> inverses = negated_inverses_mod_4620();
  unsigned *lanes = rowinfo + sieve_step_lanes_word(prime_count);
  // Block 0 serves the special primes alone.
  std::fill(lanes, lanes + step_lanes_block_words, 0u);
  for (int t = primesNotSieved; t < primes_below_rows; t++) {
    write_step_lanes(lanes, t, primes[t], inverses);
  }

  std::atomic<int> bad_count{0};
  host_parallel_for(layout.size(), [&](size_t r) {
    const row_layout_t &row = layout[r];
    bad_count += write_row(row, primes, pinfo);
    unsigned *block_lanes = lanes + step_lanes_block_words * (r + 1);
    for (int t = 0; t < threadsPerBlock; t++) {
      write_step_lanes(block_lanes, t, primes[row.first + row.step * t], inverses);
    }
  });
  constexpr size_t primes_per_piece = 16384;
  const size_t count = static_cast<size_t>(prime_count);
  host_parallel_for((count + primes_per_piece - 1) / primes_per_piece, [&](size_t piece) {
    const size_t end = std::min(count, (piece + 1) * primes_per_piece);
    for (size_t i = std::max<size_t>(piece * primes_per_piece, primesNotSieved); i < end; i++) {
      const unsigned j = inverses[primes[i] % class_k_stride];
      const unsigned j_low = j & ((1u << prime_table_j_low_bits) - 1);
      rowinfo[rowinfo_prime_table + 2 * i] = primes[i] | j_low << prime_table_j_shift;
      rowinfo[rowinfo_prime_table + 2 * i + 1] = (j >> prime_table_j_low_bits)
                                                 << prime_table_j_shift;
    }
  });
  return bad_count;
}
