// The word primitives against the table of their meanings: result and carry
// flag out for each carry in, and the shifts whose count reaches 32.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "kernels/word_ops.h"

namespace {

// result + 2^32 * flag of each primitive, from 64-bit arithmetic; -1 marks a
// primitive that leaves the flag alone.
struct primitive_case {
  const char *name;
  unsigned (*run)(carry &, unsigned, unsigned, unsigned);
  uint64_t (*value)(uint64_t a, uint64_t b, uint64_t c, uint64_t cf);
  bool sets_flag;
  bool borrow;  // the flag is the borrow of a subtraction
};

uint64_t lo(uint64_t a, uint64_t b) { return (a * b) & 0xffffffffu; }
uint64_t hi(uint64_t a, uint64_t b) { return (a * b) >> 32; }

const primitive_case cases[] = {
    {"__add_cc", [](carry &f, unsigned a, unsigned b, unsigned) { return __add_cc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return a + b; }, true, false},
    {"__addc_cc", [](carry &f, unsigned a, unsigned b, unsigned) { return __addc_cc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a + b + cf; }, true, false},
    {"__addc", [](carry &f, unsigned a, unsigned b, unsigned) { return __addc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a + b + cf; }, false, false},
    {"__sub_cc", [](carry &f, unsigned a, unsigned b, unsigned) { return __sub_cc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return a - b; }, true, true},
    {"__subc_cc", [](carry &f, unsigned a, unsigned b, unsigned) { return __subc_cc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a - b - cf; }, true, true},
    {"__subc", [](carry &f, unsigned a, unsigned b, unsigned) { return __subc(f, a, b); },
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a - b - cf; }, false, true},
    {"__umad32", [](carry &, unsigned a, unsigned b, unsigned c) { return __umad32(a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return lo(a, b) + c; }, false, false},
    {"__umad32_cc", [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32_cc(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return lo(a, b) + c; }, true, false},
    {"__umad32c", [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32c(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return lo(a, b) + c + cf; }, false, false},
    {"__umad32c_cc", [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32c_cc(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return lo(a, b) + c + cf; }, true, false},
    {"__umad32hi", [](carry &, unsigned a, unsigned b, unsigned c) { return __umad32hi(a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return hi(a, b) + c; }, false, false},
    {"__umad32hi_cc", [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32hi_cc(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return hi(a, b) + c; }, true, false},
    {"__umad32hic", [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32hic(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return hi(a, b) + c + cf; }, false, false},
    {"__umad32hic_cc",
     [](carry &f, unsigned a, unsigned b, unsigned c) { return __umad32hic_cc(f, a, b, c); },
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return hi(a, b) + c + cf; }, true, false},
};

TEST(word_primitives, give_the_table_values_and_flags)
{
  std::mt19937 rng(7);
  const unsigned edges[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  for (const primitive_case &p : cases) {
    for (int round = 0; round < 2000; ++round) {
      const unsigned a = round < 216 ? edges[round % 6] : rng();
      const unsigned b = round < 216 ? edges[round / 6 % 6] : rng();
      const unsigned c = round < 216 ? edges[round / 36 % 6] : rng();
      for (unsigned cf_in : {0u, 1u}) {
        carry cf{cf_in};
        const unsigned r = p.run(cf, a, b, c);
        const uint64_t v = p.value(a, b, c, cf_in);
        ASSERT_EQ(r, unsigned(v)) << p.name << "(" << a << ", " << b << ", " << c << ") carry " << cf_in;
        const unsigned flag = p.borrow ? unsigned(v >> 63) : unsigned(v >> 32);
        ASSERT_EQ(cf.bit, p.sets_flag ? flag : cf_in) << p.name << "(" << a << ", " << b << ", " << c << ")";
      }
    }
  }
}

TEST(word_primitives, umul32_umul32hi_clz_popcnt)
{
  EXPECT_EQ(__umul32(0xffffffffu, 0xffffffffu), 1u);
  EXPECT_EQ(__umul32hi(0xffffffffu, 0xffffffffu), 0xfffffffeu);
  EXPECT_EQ(___clz(0u), 32u);
  EXPECT_EQ(___clz(1u), 31u);
  EXPECT_EQ(___clz(0x80000000u), 0u);
  EXPECT_EQ(___popcnt(0u), 0u);
  EXPECT_EQ(___popcnt(0xffffffffu), 32u);
  EXPECT_EQ(___popcnt(0x80000001u), 2u);
}

// A count of 32 gives 0, where a plain C++ shift would be undefined.
TEST(word_shifts, count_32_gives_zero)
{
  struct shift_case {
    unsigned x, n, left, right;
  };
  const shift_case table[] = {
      {0x80000001u, 0, 0x80000001u, 0x80000001u},
      {0x80000001u, 1, 0x00000002u, 0x40000000u},
      {0x80000001u, 31, 0x80000000u, 0x00000001u},
      {0x80000001u, 32, 0u, 0u},
      {0xffffffffu, 32, 0u, 0u},
  };
  for (const shift_case &s : table) {
    EXPECT_EQ(shift_left_word(s.x, s.n), s.left) << s.x << " << " << s.n;
    EXPECT_EQ(shift_right_word(s.x, s.n), s.right) << s.x << " >> " << s.n;
  }
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 0), 0x89abcdefu);
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 4), 0x789abcdeu);
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 31), 0x02468acfu);
}

}  // namespace
