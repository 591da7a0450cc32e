// The device's float intrinsics against exact rational arithmetic (GMP):
// each result must be the exact value rounded once as the device rounds,
// through ties, subnormals, overflow and the saturation of conversions.
#include "gpu/device.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gmp.h>
#include <gtest/gtest.h>

namespace {

uint32_t bits_of(float x)
{
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

float float_of(uint32_t bits)
{
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

struct rational {
  mpq_t q;
  rational() { mpq_init(q); }
  explicit rational(float x)
  {
    mpq_init(q);
    mpq_set_d(q, x);  // exact: every float is a double
  }
  ~rational() { mpq_clear(q); }
  rational(const rational &) = delete;
  rational &operator=(const rational &) = delete;
};

// The float nearest to a nonzero exact value, ties to the even significand,
// with gradual underflow (down to a signed zero) and overflow to infinity.
float round_to_nearest(const mpq_t exact)
{
  rational magnitude;
  mpq_abs(magnitude.q, exact);
  // e with 2^e <= |x| < 2^(e+1)
  long e = static_cast<long>(mpz_sizeinbase(mpq_numref(magnitude.q), 2)) -
           static_cast<long>(mpz_sizeinbase(mpq_denref(magnitude.q), 2));
  rational power;
  mpq_set_ui(power.q, 1, 1);
  if (e >= 0) mpq_mul_2exp(power.q, power.q, e);
  else mpq_div_2exp(power.q, power.q, -e);
  if (mpq_cmp(magnitude.q, power.q) < 0) --e;
  // Normal values keep 24 significant bits; subnormals are multiples of 2^-149.
  const long quantum = (e < -126 ? -126 : e) - 23;
  rational scaled;
  if (quantum >= 0) mpq_div_2exp(scaled.q, magnitude.q, quantum);
  else mpq_mul_2exp(scaled.q, magnitude.q, -quantum);
  mpz_t whole;
  mpz_init(whole);
  mpz_fdiv_q(whole, mpq_numref(scaled.q), mpq_denref(scaled.q));
  rational fraction;
  mpq_set_z(fraction.q, whole);
  mpq_sub(fraction.q, scaled.q, fraction.q);
  rational half;
  mpq_set_ui(half.q, 1, 2);
  const int side = mpq_cmp(fraction.q, half.q);
  if (side > 0 || (side == 0 && mpz_odd_p(whole))) mpz_add_ui(whole, whole, 1);
  // At most 2^24, so exact as a float; the scaling is exact or overflows.
  const float result = std::ldexp(static_cast<float>(mpz_get_ui(whole)), static_cast<int>(quantum));
  mpz_clear(whole);
  return mpq_sgn(exact) < 0 ? -result : result;
}

// Random finite floats, most of them at the edges: zeros, the smallest and
// largest subnormals and normals, powers of two and their neighbours.
class float_source {
 public:
  float next()
  {
    switch (random_() % 4) {
      case 0: return finite(float_of(static_cast<uint32_t>(random_())));
      case 1: return pick_edge();
      case 2: return neighbour(pick_edge());
      default: {
        // Any exponent, so products and quotients reach overflow and underflow.
        const int exponent = static_cast<int>(random_() % 300) - 150;
        const float significand = 1.0f + static_cast<float>(random_() % (1u << 23)) * 0x1p-23f;
        return finite((random_() & 1 ? -1.0f : 1.0f) * std::ldexp(significand, exponent));
      }
    }
  }
  uint64_t raw() { return random_(); }

 private:
  float pick_edge()
  {
    static const float edges[] = {0.0f,          1.0f,          0x1p-149f,     0x1p-127f,
                                  0x1.fffffcp-127f, 0x1p-126f,  0x1.fffffep127f, 0x1p127f,
                                  0x1p24f,       0x1p23f,       3.0f,          4294967296.0f,
                                  0x1.fffffep-1f, 0x1p-75f};
    const float edge = edges[random_() % (sizeof edges / sizeof edges[0])];
    return random_() & 1 ? -edge : edge;
  }
  float neighbour(float x)
  {
    const int steps = static_cast<int>(random_() % 3) + 1;
    for (int i = 0; i < steps; ++i) x = std::nextafter(x, random_() & 1 ? INFINITY : -INFINITY);
    return finite(x);
  }
  static float finite(float x) { return std::isfinite(x) ? x : 1.5f; }

  std::mt19937_64 random_{0x5eed1234};
};

void expect_same_float(float got, float expected, const char *operation, float a, float b, float c)
{
  ASSERT_EQ(bits_of(got), bits_of(expected))
      << operation << " of " << std::hexfloat << a << ", " << b << ", " << c << ": got " << got
      << ", expected " << expected;
}

// The sign of an exactly zero result: that of two zeros of the same sign, else +0.
float zero_sum(bool negative_a, bool negative_b) { return negative_a && negative_b ? -0.0f : 0.0f; }

void check_fmul(float a, float b)
{
  rational exact(a), rb(b);
  mpq_mul(exact.q, exact.q, rb.q);
  const float expected = mpq_sgn(exact.q) != 0 ? round_to_nearest(exact.q)
                                                : (std::signbit(a) != std::signbit(b) ? -0.0f : 0.0f);
  expect_same_float(__fmul_rn(a, b), expected, "__fmul_rn", a, b, 0);
}

void check_fdiv(float a, float b)
{
  if (b == 0.0f) return;
  rational exact(a), rb(b);
  mpq_div(exact.q, exact.q, rb.q);
  const float expected = mpq_sgn(exact.q) != 0 ? round_to_nearest(exact.q)
                                                : (std::signbit(a) != std::signbit(b) ? -0.0f : 0.0f);
  expect_same_float(__fdiv_rn(a, b), expected, "__fdiv_rn", a, b, 0);
}

void check_fmaf(float a, float b, float c)
{
  rational exact(a), rb(b), rc(c);
  mpq_mul(exact.q, exact.q, rb.q);
  const bool product_zero = mpq_sgn(exact.q) == 0;
  mpq_add(exact.q, exact.q, rc.q);
  float expected;
  if (mpq_sgn(exact.q) != 0) expected = round_to_nearest(exact.q);
  else if (product_zero && c == 0.0f) expected = zero_sum(std::signbit(a) != std::signbit(b), std::signbit(c));
  else expected = 0.0f;  // exact cancellation
  expect_same_float(__fmaf_rn(a, b, c), expected, "__fmaf_rn", a, b, c);
}

TEST(FloatIntrinsics, ArithmeticIsRoundedOnceToNearestEven)
{
  float_source source;
  for (int i = 0; i < 100000; ++i) {
    const float a = source.next(), b = source.next(), c = source.next();
    check_fmul(a, b);
    check_fdiv(a, b);
    check_fmaf(a, b, c);
    if (HasFatalFailure()) return;
  }
}

TEST(FloatIntrinsics, ExactTiesGoToTheEvenNeighbour)
{
  float_source source;
  for (int i = 0; i < 20000; ++i) {
    // An odd multiple of 3 with 25 bits lies halfway between two floats.
    const uint32_t near = (1u << 24) + 8 + static_cast<uint32_t>(source.raw() % ((1u << 24) - 16));
    const uint32_t tie = near - near % 6 + 3;
    const int scale = static_cast<int>(source.raw() % 200) - 100;
    check_fmul(3.0f, std::ldexp(static_cast<float>(tie / 3), scale));
    // The same tie made by a sum: 3 * m + c with a small c.
    const float m = static_cast<float>((tie - 5) / 3);
    check_fmaf(3.0f, m, static_cast<float>(tie - 3 * ((tie - 5) / 3)));
    // Quotients land on ties only among subnormals: (2k + 1) * 2^-150.
    const uint32_t k = static_cast<uint32_t>(source.raw() % (1u << 22));
    const int j = static_cast<int>(source.raw() % 127) + 1;
    check_fdiv(std::ldexp(static_cast<float>(2 * k + 1), j - 150), std::ldexp(1.0f, j));
    check_fmul(std::ldexp(static_cast<float>(2 * k + 1), -75), 0x1p-75f);
    if (HasFatalFailure()) return;
  }
}

float uint_reference(uint32_t x)
{
  if (x == 0) return 0.0f;
  rational exact;
  mpq_set_ui(exact.q, x, 1);
  return round_to_nearest(exact.q);
}

TEST(FloatIntrinsics, UnsignedToFloatRoundsToNearestEven)
{
  std::vector<uint32_t> values = {0,           1,           (1u << 24) - 1, 1u << 24,
                                  (1u << 24) + 1, (1u << 24) + 2, (1u << 24) + 3, 0x7fffffc0u,
                                  0x80000080u, 0x80000180u, 0xffffff00u, 0xffffff7fu,
                                  0xffffff80u, 0xffffff81u, 0xffffffffu};
  std::mt19937 random(77);
  for (int i = 0; i < 100000; ++i) values.push_back(random() >> (random() % 32));
  for (uint32_t x : values) {
    ASSERT_EQ(bits_of(__uint2float_rn(x)), bits_of(uint_reference(x))) << "x = " << x;
  }
}

uint32_t truncation_reference(float x)
{
  if (std::isnan(x) || x <= 0.0f) return 0;
  if (x >= 4294967296.0f) return 0xffffffffu;
  rational exact(x);
  mpz_t whole;
  mpz_init(whole);
  mpz_fdiv_q(whole, mpq_numref(exact.q), mpq_denref(exact.q));
  const uint32_t result = static_cast<uint32_t>(mpz_get_ui(whole));
  mpz_clear(whole);
  return result;
}

TEST(FloatIntrinsics, FloatToUnsignedTruncatesAndSaturates)
{
  std::vector<float> values = {0.0f,          -0.0f,          0x1p-149f,   0x1.fffffep-1f,
                               1.0f,          1.5f,           -0.75f,      -1.0f,
                               -4294967296.0f, 0x1.fffffep31f, 4294967296.0f, 0x1p33f,
                               0x1.fffffep127f, INFINITY,      -INFINITY,   std::nanf(""),
                               -std::nanf(""), 16777215.5f,   2147483648.0f};
  float_source source;
  for (int i = 0; i < 100000; ++i) values.push_back(source.next());
  for (float x : values) {
    ASSERT_EQ(__float2uint_rz(x), truncation_reference(x)) << std::hexfloat << "x = " << x;
  }
  EXPECT_EQ(__float2uint_rz(4294967040.0f), 4294967040u);
  EXPECT_EQ(__float2uint_rz(4294967296.0f), 0xffffffffu);
  EXPECT_EQ(__float2uint_rz(-1.0f), 0u);
}

TEST(IntegerIntrinsics, MatchTheDeviceAtTheEdges)
{
  EXPECT_EQ(__popc(0u), 0);
  EXPECT_EQ(__popc(0xffffffffu), 32);
  EXPECT_EQ(__popc(0x80000001u), 2);
  EXPECT_EQ(__clz(0), 32);
  EXPECT_EQ(__clz(1), 31);
  EXPECT_EQ(__clz(-1), 0);
  EXPECT_EQ(__clz(0x00010000), 15);
  EXPECT_EQ(__umulhi(0xffffffffu, 0xffffffffu), 0xfffffffeu);
  EXPECT_EQ(__umulhi(0x80000000u, 2u), 1u);
  EXPECT_EQ(__umulhi(0xffffffffu, 1u), 0u);
}

}  // namespace
