// The word primitives against the table of their meanings: result and carry
// flag out for each carry in, and the shifts whose count reaches 32; the lane
// word's primitives, float helpers included, against the plain word's, lane
// by lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "kernels/lane_word.h"
#include "kernels/word_ops.h"

namespace {

// result + 2^32 * flag of each primitive, from 64-bit arithmetic; -1 marks a
// primitive that leaves the flag alone. run and run_lanes call the same
// primitive on the plain and on the lane word.
struct primitive_case {
  const char *name;
  // The flag is passed by reference: it brings the carry in and holds the carry out after the
  // call.
  unsigned (*run)(carry &, unsigned, unsigned, unsigned);
  // A generic lambda without captures converts to both pointer types, which lets one call text
  // fill this field and the one above.
  lane_word (*run_lanes)(lane_carry &, lane_word, lane_word, lane_word);
  // The whole result in 64 bits, before it is cut to a word. A negative difference wraps modulo
  // 2^64.
  uint64_t (*value)(uint64_t a, uint64_t b, uint64_t c, uint64_t cf);
  // When false, the test demands that the flag still holds the carry that came in, and the borrow
  // field has no effect, as in the __subc row.
  bool sets_flag;
  bool borrow;  // the flag is the borrow of a subtraction
};

// The call as run and as run_lanes.
#define RUZO_ON_BOTH_WORDS(call)                                          \
  [](auto &f, auto a, auto b, auto c) { return (void)f, (void)c, call; }, \
      [](auto &f, auto a, auto b, auto c) { return (void)f, (void)c, call; }

// The arguments are words held in 64 bits, so the product is at most (2^32 - 1)^2 and cannot
// overflow.
uint64_t lo(uint64_t a, uint64_t b) { return (a * b) & 0xffffffffu; }
uint64_t hi(uint64_t a, uint64_t b) { return (a * b) >> 32; }

// In the additive rows the largest value is 0xffffffff + 0xffffffff + 1 = 0x1ffffffff, so one flag
// bit is enough for the part above the word. lo and hi are taken before c is added, as the
// primitives add to half a product and not to the whole of it.
const primitive_case cases[] = {
    {"__add_cc", RUZO_ON_BOTH_WORDS(__add_cc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return a + b; }, true, false},
    {"__addc_cc", RUZO_ON_BOTH_WORDS(__addc_cc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a + b + cf; }, true, false},
    {"__addc", RUZO_ON_BOTH_WORDS(__addc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a + b + cf; }, false, false},
    {"__sub_cc", RUZO_ON_BOTH_WORDS(__sub_cc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return a - b; }, true, true},
    {"__subc_cc", RUZO_ON_BOTH_WORDS(__subc_cc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a - b - cf; }, true, true},
    {"__subc", RUZO_ON_BOTH_WORDS(__subc(f, a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t cf) { return a - b - cf; }, false, true},
    {"__umul32", RUZO_ON_BOTH_WORDS(__umul32(a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return lo(a, b); }, false, false},
    {"__umul32hi", RUZO_ON_BOTH_WORDS(__umul32hi(a, b)),
     [](uint64_t a, uint64_t b, uint64_t, uint64_t) { return hi(a, b); }, false, false},
    {"__umad32", RUZO_ON_BOTH_WORDS(__umad32(a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return lo(a, b) + c; }, false, false},
    {"__umad32_cc", RUZO_ON_BOTH_WORDS(__umad32_cc(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return lo(a, b) + c; }, true, false},
    {"__umad32c", RUZO_ON_BOTH_WORDS(__umad32c(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return lo(a, b) + c + cf; }, false, false},
    {"__umad32c_cc", RUZO_ON_BOTH_WORDS(__umad32c_cc(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return lo(a, b) + c + cf; }, true, false},
    {"__umad32hi", RUZO_ON_BOTH_WORDS(__umad32hi(a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return hi(a, b) + c; }, false, false},
    {"__umad32hi_cc", RUZO_ON_BOTH_WORDS(__umad32hi_cc(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t) { return hi(a, b) + c; }, true, false},
    {"__umad32hic", RUZO_ON_BOTH_WORDS(__umad32hic(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return hi(a, b) + c + cf; }, false, false},
    {"__umad32hic_cc", RUZO_ON_BOTH_WORDS(__umad32hic_cc(f, a, b, c)),
     [](uint64_t a, uint64_t b, uint64_t c, uint64_t cf) { return hi(a, b) + c + cf; }, true, false},
};

// The values around 0, the sign bit and the word's end, where carries and borrows change. Six of
// them give 6 * 6 * 6 = 216 triples, the limit used by both tests below.
const unsigned edges[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};

TEST(word_primitives, give_the_table_values_and_flags)
{
  // Seeded once for all primitives, so each one gets other random words but a rerun gets the same.
  std::mt19937 rng(7);
  for (const primitive_case &p : cases) {
    for (int round = 0; round < 2000; ++round) {
      // The base-6 digits of round pick a, b and c, so the first 216 rounds cover each triple
      // once. Round 71 = 1 * 36 + 5 * 6 + 5 takes a = b = 0xffffffff and c = 1. The other 1784
      // rounds are random.
      const unsigned a = round < 216 ? edges[round % 6] : rng();
      const unsigned b = round < 216 ? edges[round / 6 % 6] : rng();
      const unsigned c = round < 216 ? edges[round / 36 % 6] : rng();
      // Primitives without a carry input run with both values too, which shows that their result
      // does not depend on it.
      for (unsigned cf_in : {0u, 1u}) {
        // Made anew for each call, because the primitive may overwrite it.
        carry cf{cf_in};
        const unsigned r = p.run(cf, a, b, c);
        const uint64_t v = p.value(a, b, c, cf_in);
        ASSERT_EQ(r, unsigned(v)) << p.name << "(" << a << ", " << b << ", " << c << ") carry " << cf_in;
        // A sum leaves its carry in bit 32. A negative difference wraps, so 0 - 1 is 2^64 - 1 and
        // a shift by 32 would give 0xffffffff instead of 1. Bit 63 is set exactly when the
        // difference is below 0.
        const unsigned flag = p.borrow ? unsigned(v >> 63) : unsigned(v >> 32);
        ASSERT_EQ(cf.bit, p.sets_flag ? flag : cf_in) << p.name << "(" << a << ", " << b << ", " << c << ")";
      }
    }
  }
}

// Every edge triple and random ones spread over the lanes of a call, each
// with both carries in (lanes of one call carry in 0 and 1 alternately).
TEST(word_primitives, lanes_give_the_plain_values_and_flags)
{
  std::mt19937 rng(8);
  for (const primitive_case &p : cases) {
    // With eight lanes, 250 batches make 2000 triples, and the 216 edge triples fill the first 27
    // batches.
    for (int batch = 0; batch < 250; ++batch) {
      unsigned a[word_lanes], b[word_lanes], c[word_lanes];
      for (int i = 0; i < word_lanes; ++i) {
        // Numbers the triples across batches, so the edge triples run on from one call to the next
        // and neighbouring lanes hold different operands.
        const int triple = batch * word_lanes + i;
        a[i] = triple < 216 ? edges[triple % 6] : rng();
        b[i] = triple < 216 ? edges[triple / 6 % 6] : rng();
        c[i] = triple < 216 ? edges[triple / 36 % 6] : rng();
      }
      lane_word la, lb, lc;
      // Relies on the lane word being stored as word_lanes unsigned values in lane order.
      std::memcpy(&la, a, sizeof la);
      std::memcpy(&lb, b, sizeof lb);
      std::memcpy(&lc, c, sizeof lc);
      for (unsigned odd_lanes_carry : {0u, 1u}) {
        lane_carry lane_cf;
        // With odd_lanes_carry 1, lane 0 gets 0 ^ 1 ^ 1 = 0 and lane 1 gets 1 ^ 1 ^ 1 = 1; with 0
        // the pattern is reversed. Each lane so sees both carries, and a carry that leaked in from
        // a neighbour would differ from its own.
        for (int i = 0; i < word_lanes; ++i) lane_cf.bit.v[i] = unsigned(i % 2) ^ odd_lanes_carry ^ 1u;
        // run_lanes changes lane_cf in place, so the carries that went in are kept for the plain
        // calls and the messages.
        const lane_carry lane_cf_in = lane_cf;
        const lane_word r = p.run_lanes(lane_cf, la, lb, lc);
        for (int i = 0; i < word_lanes; ++i) {
          carry cf{lane_cf_in.bit.lane(i)};
          // The plain word is the reference here; the test above holds it to the table.
          const unsigned expected = p.run(cf, a[i], b[i], c[i]);
          ASSERT_EQ(r.lane(i), expected) << p.name << "(" << a[i] << ", " << b[i] << ", " << c[i]
                                         << ") carry " << lane_cf_in.bit.lane(i) << ", lane " << i;
          // Also compared for primitives that leave the flag alone, where both sides must still
          // hold the carry that went in.
          ASSERT_EQ(lane_cf.bit.lane(i), cf.bit) << p.name << "(" << a[i] << ", " << b[i] << ", " << c[i]
                                                 << ") carry " << lane_cf_in.bit.lane(i) << ", lane " << i;
        }
      }
    }
  }
}

TEST(word_primitives, umul32_umul32hi_clz_popcnt)
{
  // (2^32 - 1)^2 is 0xfffffffe00000001, whose halves are the two expected words.
  EXPECT_EQ(__umul32(0xffffffffu, 0xffffffffu), 1u);
  EXPECT_EQ(__umul32hi(0xffffffffu, 0xffffffffu), 0xfffffffeu);
  // Zero has no leading one to find, and the compiler builtin leaves that case undefined; here it
  // must count all 32 bits.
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
  // 0x80000001 has only its two end bits set, so a shift by 1 drops one and moves the other, and a
  // shift by 31 carries one end to the other.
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
  // The low word comes first and the high word second; the result is the low half of the joined 64
  // bits after the shift. Count 4 brings in the high word's last digit 7. Count 31 gives
  // 0x01234567 * 2 plus the low word's top bit, 0x02468acf.
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 0), 0x89abcdefu);
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 4), 0x789abcdeu);
  EXPECT_EQ(funnel_shift_right(0x89abcdefu, 0x01234567u, 31), 0x02468acfu);
}

// Every count of each shift, lanes of edge and random words.
TEST(word_shifts, lanes_give_the_plain_values)
{
  std::mt19937 rng(9);
  for (int batch = 0; batch < 20; ++batch) {
    lane_word x, y;
    for (int i = 0; i < word_lanes; ++i) {
      // The first batch takes edge words, y three places ahead of x, so that the funnel shift
      // joins two different words: 0 in x meets 0x80000000 in y.
      x.v[i] = batch == 0 ? edges[i % 6] : rng();
      y.v[i] = batch == 0 ? edges[(i + 3) % 6] : rng();
    }
    // All lanes shift by the same count, and 32 is included because the single-word shifts define
    // it.
    for (unsigned n = 0; n <= 32; ++n) {
      const lane_word left = shift_left_word(x, n), right = shift_right_word(x, n);
      for (int i = 0; i < word_lanes; ++i) {
        ASSERT_EQ(left.lane(i), shift_left_word(x.lane(i), n)) << x.lane(i) << " << " << n;
        ASSERT_EQ(right.lane(i), shift_right_word(x.lane(i), n)) << x.lane(i) << " >> " << n;
      }
      // The funnel shift is compared for counts 0 to 31 only.
      if (n == 32) continue;
      const lane_word funnel = funnel_shift_right(x, y, n);
      for (int i = 0; i < word_lanes; ++i)
        ASSERT_EQ(funnel.lane(i), funnel_shift_right(x.lane(i), y.lane(i), n))
            << y.lane(i) << ":" << x.lane(i) << " >> " << n;
    }
  }
}

// Compares bits because == calls NaN unequal to itself and -0.0 equal to 0.0. Two NaNs match here
// only with the same sign and payload.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// to_float_rn rounds to nearest even (2^24 + 1, the ties above 2^24, the top
// words), to_word_rz truncates and saturates (NaN, negatives, 2^31, 2^32 and
// beyond), and the float operations give the plain word's bits.
TEST(lane_floats, give_the_plain_values)
{
  std::mt19937 rng(10);
  // Ties and their neighbours. 0x1000001 lies midway between 2^24 and 2^24 + 2 and goes down to
  // the even 2^24, while 0x1000003 goes up to 2^24 + 4. 0x7fffffc0 and 0xffffff80 are ties that
  // round up to 2^31 and 2^32; the words one below them round down.
  const unsigned words[] = {0u,          1u,          0xffffffu,   0x1000001u,  0x1000003u,  0x2000005u,
                            0x7fffffbfu, 0x7fffffc0u, 0x80000000u, 0x80000080u, 0xffffff7fu, 0xffffff80u,
                            0xffffffffu, 12345678u,   0xfffffffeu, 0x00010000u};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // 2147483520 and 4294967040 are the largest floats below 2^31 and 2^32, so each stands next to
  // the limit it must not cross.
  const float reals[] = {nan,           -inf,          -1.0f,        -0.0f,         0.0f,
                         0.25f,         0.999999f,     1.0f,         1.5f,          16777215.0f,
                         2147483520.0f, 2147483648.0f, 2147483904.f, 4294967040.0f, 4294967296.0f,
                         1e30f,         inf,           3.0e9f};
  for (int batch = 0; batch < 100; ++batch) {
    lane_word w;
    lane_real x, y, z;
    for (int i = 0; i < word_lanes; ++i) {
      // Lists of different length share one index: the 16 words and 18 reals are used up first,
      // and random values follow. The limits below have to match the array lengths.
      const int k = batch * word_lanes + i;
      w.v[i] = k < 16 ? words[k] : rng();
      // A fraction from 0 to 1 scaled by 2^-40 to 2^39, so that truncation meets values below 1,
      // ordinary ones and ones beyond a word.
      x.v[i] = k < 18 ? reals[k] : std::ldexp(float(rng()) / 4294967296.0f, int(rng() % 80) - 40);
      // The low bit is set so that y is never 0 and the quotient never divides by zero.
      y.v[i] = std::ldexp(float(rng() | 1u), -int(rng() % 40));
      // In a quarter of the lanes z is the negated rounded product. A fused operation then returns
      // the product's rounding error, whereas a product rounded before the addition would give 0.
      z.v[i] = rng() % 4 == 0 ? -x.v[i] * y.v[i] : std::ldexp(float(rng()), -20);
    }
    const lane_real as_float = to_float_rn(w), product = mul_rn(x, y), quotient = div_rn(x, y),
                    fused = fma_rn(x, y, z);
    const lane_word as_word = to_word_rz(x);
    for (int i = 0; i < word_lanes; ++i) {
      ASSERT_TRUE(same_bits(as_float.lane(i), to_float_rn(w.lane(i)))) << w.lane(i);
      // Words have one representation per value, so plain equality is enough here.
      ASSERT_EQ(as_word.lane(i), to_word_rz(x.lane(i))) << x.lane(i);
      ASSERT_TRUE(same_bits(product.lane(i), mul_rn(x.lane(i), y.lane(i))))
          << x.lane(i) << " * " << y.lane(i);
      ASSERT_TRUE(same_bits(quotient.lane(i), div_rn(x.lane(i), y.lane(i))))
          << x.lane(i) << " / " << y.lane(i);
      ASSERT_TRUE(same_bits(fused.lane(i), fma_rn(x.lane(i), y.lane(i), z.lane(i))))
          << x.lane(i) << " * " << y.lane(i) << " + " << z.lane(i);
    }
  }
}

}  // namespace
