// The host tables: the worked row table of a 90678-prime run, and for counts
// across every row group a decoding of pinfo, as the segment sieve reads it,
// back into the primes and reciprocals it must hold.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "gpu/runtime.h"
#include "sieve/sieve_primes.h"
#include "sieve/sieve_tables.h"

namespace {

// Several workers, whatever the machine: the tables must not depend on how
// their rows are shared out.
const int several_workers = setenv("RUZO_CPU_THREADS", "3", 1);

struct tables_t {
  int rows;
  std::vector<unsigned> primes;
  std::vector<unsigned char> pinfo;
  std::vector<unsigned> rowinfo;
  int bad;
};

tables_t build(int prime_count)
{
  tables_t t;
  t.rows = (prime_count - 54) / 256;
  t.primes.resize(prime_count);
  tiny_soe(static_cast<unsigned>(prime_count), t.primes.data(), 1);
  t.pinfo.assign(sieve_pinfo_bytes(t.rows), 0xA5);
  t.rowinfo.assign(sieve_rowinfo_allocation_bytes(prime_count) / 4, 0xA5A5A5A5u);
  t.bad = sieve_build_tables(prime_count, t.primes.data(), t.pinfo.data(), t.rowinfo.data());
  return t;
}

unsigned pinfo_word(const tables_t &t, unsigned byte_offset)
{
  unsigned w;
  std::memcpy(&w, &t.pinfo[byte_offset], 4);
  return w;
}

unsigned row_offset(const tables_t &t, int r) { return t.rowinfo[r]; }
unsigned row_first(const tables_t &t, int r) { return t.rowinfo[4224 + r]; }
unsigned row_step(const tables_t &t, int r) { return t.rowinfo[8448 + r]; }
unsigned row_mask(const tables_t &t, int r) { return t.rowinfo[12672 + r]; }

// Exact integer forms of the two reciprocals.
unsigned ceiling_reciprocal(unsigned p)
{
  return static_cast<unsigned>(((1ull << 32) + p - 1) / p);
}
unsigned rounded_reciprocal(unsigned p)
{
  return static_cast<unsigned>(((1ull << 33) - p) / (2ull * p));
}

TEST(SieveTables, WorkedRowTableOf90678Primes)
{
  tables_t t = build(90678);
  ASSERT_EQ(t.rows, 354);
  EXPECT_EQ(t.bad, 0);
  EXPECT_EQ(sieve_pinfo_bytes(354), 397312);
  EXPECT_EQ(sieve_rowinfo_bytes(90678), 8 * 90678 + 67584);
  struct {
    int row;
    unsigned offset, first, step, mask;
  } rows[] = {
      {0, 1024, 54, 1, 0xFFFF0000},       {1, 3072, 310, 1, 0xFFFF0000},
      {24, 50176, 6198, 1, 0xFFFF0000},   {25, 52224, 6454, 1, 0},
      {26, 55296, 6710, 22, 0},           {27, 58368, 6711, 22, 0xFFFC0000},
      {47, 78848, 6731, 22, 0xFFFC0000},  {48, 79872, 12342, 269, 0},
      {49, 82944, 12343, 269, 0xFFF00000}, {316, 356352, 12610, 269, 0xFFF00000},
      {317, 357376, 81206, 37, 0},        {318, 360448, 81207, 37, 0xFF000000},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(row_offset(t, r.row), r.offset) << r.row;
    EXPECT_EQ(row_first(t, r.row), r.first) << r.row;
    EXPECT_EQ(row_step(t, r.row), r.step) << r.row;
    EXPECT_EQ(row_mask(t, r.row), r.mask) << r.row;
  }
  // First-plane words of thread 0 (thread 1 for the second row 27 entry).
  EXPECT_EQ(pinfo_word(t, 1024), 0x01010000u);
  EXPECT_EQ(pinfo_word(t, 1024 + 1024), 16711936u);
  EXPECT_EQ(pinfo_word(t, 58368), 0x10100000u);
  EXPECT_EQ(pinfo_word(t, 58368 + 4), 0x04040000u);
  EXPECT_EQ(pinfo_word(t, 82944), 0x08200000u);
  EXPECT_EQ(pinfo_word(t, 360448), 0x0B000000u);
  // The prime table: prime s of index i in the low 24 bits of word 16896 + 2i,
  // j = -s^-1 mod 4620 in the top 8 bits of that word and the next.
  for (int i = 5; i < 90678; i++) {
    const unsigned first = t.rowinfo[16896 + 2 * i], second = t.rowinfo[16896 + 2 * i + 1];
    ASSERT_EQ(first & 0xFFFFFF, t.primes[i]) << i;
    ASSERT_EQ(second & 0xFFFFFF, 0u) << i;
    const unsigned long long j = first >> 24 | (second >> 24) << 8;
    ASSERT_LT(j, 4620u) << i;
    ASSERT_EQ((j * t.primes[i] + 1) % 4620, 0u) << i;
  }
}

unsigned expected_mask(int row)
{
  if (row < 25) return 0xFFFF0000u;
  if (row == 25 || row == 26 || row == 48 || row == 317) return 0;
  if (row < 48) return 0xFFFC0000u;
  return row < 317 ? 0xFFF00000u : 0xFF000000u;
}

// Walks the rows in the segment sieve's order and formats, decoding each
// compressed set against its base, and checks that thread t of row r holds
// the prime of index first + t * step with its exact reciprocal and a bit to
// clear of 0.
void expect_rows_decode(const tables_t &t)
{
  unsigned offset = 1024;
  std::vector<unsigned> base_p(256), base_rec(256);
  for (int r = 0; r < t.rows; r++) {
    ASSERT_EQ(row_offset(t, r), offset) << "row " << r;
    bool group1 = r < 25;
    bool full = r == 25 || r == 26 || r == 48 || r == 317;
    bool rounded = r >= 48;
    // Compressed rows come in sets of 3 (group 2) or 4 (groups 3, 4) after
    // their group's full row; a set's base is the row just before it.
    int group_start = r >= 317 ? 317 : r >= 48 ? 48 : 26;
    int set_rows = r >= 48 ? 4 : 3;
    std::vector<unsigned> next_p(256), next_rec(256);
    for (unsigned th = 0; th < 256; th++) {
      unsigned word0 = pinfo_word(t, offset + 4 * th);
      unsigned p, rec;
      if (group1) {
        p = word0 >> 16;
        rec = pinfo_word(t, offset + 1024 + 4 * th);
        ASSERT_EQ(word0 & 0xFFFF, 0u);
      } else if (full) {
        ASSERT_EQ(word0, 0u);
        rec = pinfo_word(t, offset + 1024 + 4 * th);
        p = pinfo_word(t, offset + 2048 + 4 * th);
      } else {
        int dp_shift = r < 48 ? 18 : r < 317 ? 20 : 24;
        int dr_shift = r < 48 ? 25 : r < 317 ? 27 : 31;
        ASSERT_EQ(word0 & ((1u << dp_shift) - 1), 0u);
        p = base_p[th] + 2 * ((word0 >> dp_shift) & 0x7F);
        rec = base_rec[th] - (word0 >> dr_shift);
      }
      unsigned index = row_first(t, r) + th * row_step(t, r);
      ASSERT_LT(index, t.primes.size());
      ASSERT_EQ(p, t.primes[index]) << "row " << r << " thread " << th;
      ASSERT_EQ(rec, rounded ? rounded_reciprocal(p) : ceiling_reciprocal(p))
          << "row " << r << " thread " << th;
      next_p[th] = p;
      next_rec[th] = rec;
    }
    // The base moves on after a full row and after the last row of a set.
    bool ends_set = full || (!group1 && (r - group_start) % set_rows == 0);
    if (ends_set) {
      base_p = next_p;
      base_rec = next_rec;
    }
    ASSERT_EQ(row_mask(t, r), expected_mask(r)) << "row " << r;
    offset += group1 ? 2048 : full ? 3072 : 1024;
  }
  EXPECT_EQ(static_cast<int>(offset), sieve_pinfo_bytes(t.rows));
}

// The step lanes, on a 64-byte boundary after the prime table: for every
// block of a bit-to-clear launch and thread, the prime the thread serves and
// 4620^-1 mod it; zeros for the block-0 threads without a special prime.
void expect_step_lanes(const tables_t &t)
{
  const int prime_count = static_cast<int>(t.primes.size());
  const int first = sieve_step_lanes_word(prime_count);
  ASSERT_EQ(first % 16, 0);
  ASSERT_GE(first, 16896 + 2 * prime_count);
  ASSERT_EQ(sieve_rowinfo_allocation_bytes(prime_count), 4 * (first + 512 * (t.rows + 1)));
  for (int b = 0; b <= t.rows; b++) {
    for (unsigned th = 0; th < 256; th++) {
      const unsigned s = t.rowinfo[first + 512 * b + th], c = t.rowinfo[first + 512 * b + 256 + th];
      if (b == 0 && (th < 5 || th >= 54)) {
        ASSERT_EQ(s, 0u) << th;
        ASSERT_EQ(c, 0u) << th;
        continue;
      }
      const unsigned index = b == 0 ? th : row_first(t, b - 1) + th * row_step(t, b - 1);
      ASSERT_EQ(s, t.primes[index]) << "block " << b << " thread " << th;
      ASSERT_LT(c, s) << "block " << b << " thread " << th;
      ASSERT_EQ(4620ull * c % s, 1u) << "block " << b << " thread " << th;
    }
  }
}

TEST(SieveTables, RowsDecodeToTheirPrimesAcrossRowCounts)
{
  // The edges of every row group, the default and the largest count.
  for (int rows : {0, 1, 4, 25, 27, 30, 48, 49, 53, 317, 318, 322, 354, 1174, 4202}) {
    SCOPED_TRACE(rows);
    tables_t t = build(54 + 256 * rows);
    EXPECT_EQ(t.bad, 0);
    expect_rows_decode(t);
    expect_step_lanes(t);
    // Every prime index from 54 on sits in exactly one row slot.
    std::vector<char> seen(t.primes.size(), 0);
    for (int r = 0; r < t.rows; r++) {
      for (unsigned th = 0; th < 256; th++) seen[row_first(t, r) + th * row_step(t, r)]++;
    }
    for (size_t i = 54; i < seen.size(); i++) ASSERT_EQ(seen[i], 1) << i;
  }
}

// Rows and primes shared out over the host threads give the tables that one
// thread builds alone (a thread whose launches stay on it), word for word,
// unused words included.
TEST(SieveTables, SharedOutOverThreadsTheyAreTheSame)
{
  ASSERT_EQ(several_workers, 0);
  ASSERT_EQ(gpu_host_threads(), 3);
  for (int rows : {1, 30, 53, 354, 4202}) {
    SCOPED_TRACE(rows);
    const tables_t shared = build(54 + 256 * rows);
    tables_t alone;
    std::thread([&] {
      gpu_launch_on_this_thread();
      alone = build(54 + 256 * rows);
    }).join();
    EXPECT_EQ(shared.bad, 0);
    ASSERT_EQ(shared.pinfo, alone.pinfo);
    ASSERT_EQ(shared.rowinfo, alone.rowinfo);
  }
}

// Whatever the row count, a compressed entry's base is one of the 3 (group 2)
// or 4 (groups 3, 4) primes before it in list order, inside the group's index
// range. Over all such pairs the fields never overflow; the largest steps are
// those the field widths were chosen for.
TEST(SieveTables, CompressedFieldsFitForEveryAllowedCount)
{
  std::vector<unsigned> primes(1075766);
  tiny_soe(1075766, primes.data(), 1);
  struct {
    int first, end, set_rows;
    bool rounded;
    unsigned max_dp, max_dr;
  } groups[] = {
      {6710, 12342, 3, false, 49, 85},
      {12342, 81206, 4, true, 86, 24},
      {81206, 1075766, 4, true, 125, 1},
  };
  for (const auto &g : groups) {
    unsigned max_dp = 0, max_dr = 0;
    for (int i = g.first; i < g.end; i++) {
      for (int m = 1; m <= g.set_rows && i + m < g.end; m++) {
        unsigned b = primes[i], p = primes[i + m];
        unsigned rb = g.rounded ? rounded_reciprocal(b) : ceiling_reciprocal(b);
        unsigned rp = g.rounded ? rounded_reciprocal(p) : ceiling_reciprocal(p);
        max_dp = std::max(max_dp, (p - b) / 2);
        max_dr = std::max(max_dr, rb - rp);
      }
    }
    EXPECT_EQ(max_dp, g.max_dp) << g.first;
    EXPECT_EQ(max_dr, g.max_dr) << g.first;
  }
}

TEST(SieveTables, ReciprocalsMatchTheirExactForms)
{
  std::vector<unsigned> primes(1075766);
  tiny_soe(1075766, primes.data(), 1);
  for (size_t i = 5; i < primes.size(); i++) {
    ASSERT_EQ(sieve_ceiling_reciprocal(primes[i]), ceiling_reciprocal(primes[i])) << primes[i];
    ASSERT_EQ(sieve_rounded_reciprocal(primes[i]), rounded_reciprocal(primes[i])) << primes[i];
  }
}

}  // namespace
