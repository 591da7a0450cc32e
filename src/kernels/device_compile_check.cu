// Built by the cuda build only, and linked into nothing: one kernel that
// calls every named member and every exponentiation style, so that nvcc
// compiles each template of the wide arithmetic for the device.
#include "kernels/exponentiation.h"
#include "kernels/kernel_frame.h"
#include "kernels/mersenne_candidate.h"
#include "kernels/wide_arith.h"

namespace {

template <int N>
__device__ wide_int<N> load(const unsigned *p)
{
  wide_int<N> x;
  for (int i = 0; i < N; ++i) x.w[i] = p[i];
  return x;
}

template <int N>
__device__ void store(unsigned *p, const wide_int<N> &x)
{
  for (int i = 0; i < N; ++i) p[i] ^= x.w[i];
}

template <class Config>
__device__ void exponentiate_check(unsigned *out, const unsigned *in)
{
  const wide_int<Config::W> f = load<Config::W>(in);
  store(out, exponentiate<Config>(f, make_negated_modulus<Config::U>(f), in[20], int(in[21])));
}

}  // namespace

__global__ void wide_arith_compile_check(unsigned *out, const unsigned *in)
{
  const int96 a3 = load<3>(in), b3 = load<3>(in + 3);
  const int128 a4 = load<4>(in), b4 = load<4>(in + 4);
  const int160 a5 = load<5>(in), b5 = load<5>(in + 5);
  const int192 a6 = load<6>(in), b6 = load<6>(in + 6);
  const int224 a7 = load<7>(in), b7 = load<7>(in + 7);
  const int256 a8 = load<8>(in), b8 = load<8>(in + 8);
  const float ft = __uint2float_rn(in[30]);
  out[0] = cmp_ge_96(a3, b3) + cmp_ge_128(a4, b4) + cmp_ge_160(a5, b5) + cmp_ge_192(a6, b6) +
           cmp_ge_224(a7, b7) + cmp_ge_256(a8, b8);

  int96 r3;
  int128 r4;
  int160 r5;
  int192 r6;
  int224 r7;
  int256 r8;
  sub_96(&r3, a3, b3), store(out, r3);
  sub_128(&r4, a4, b4), store(out, r4);
  sub_160(&r5, a5, b5), store(out, r5);
  sub_192(&r6, a6, b6), store(out, r6);
  sub_224(&r7, a7, b7), store(out, r7);
  sub_256(&r8, a8, b8), store(out, r8);
  mul_96(&r3, a3, b3), store(out, r3);
  mul_128(&r4, a4, b4), store(out, r4);
  mul_160(&r5, a5, b5), store(out, r5);
  mul_192(&r6, a6, b6), store(out, r6);
  mul_224(&r7, a7, b7), store(out, r7);
  mul_256(&r8, a8, b8), store(out, r8);
  mul_128_96(&r4, a4, b3), store(out, r4);
  mul_160_128(&r5, a5, b4), store(out, r5);
  mul_192_160(&r6, a6, b5), store(out, r6);
  mul_224_192(&r7, a7, b6), store(out, r7);
  mul_256_224(&r8, a8, b7), store(out, r8);

  int192 s6;
  int224 s7;
  int256 s8;
  int288 s9;
  int320 s10;
  int352 s11;
  int384 s12;
  int416 s13;
  int448 s14;
  int480 s15;
  int512 s16;
  square_96_192(&s6, a3), store(out, s6);
  square_96_160(&s6, a3), store(out, s6);
  square_128_256(&s8, a4), store(out, s8);
  square_128_224(&s7, a4), store(out, s7);
  square_160_320(&s10, a5), store(out, s10);
  square_160_288(&s9, a5), store(out, s9);
  square_192_384(&s12, a6), store(out, s12);
  square_192_352(&s11, a6), store(out, s11);
  old_straightforward_square_192_384(&s12, a6), store(out, s12);
  old_straightforward_square_192_352(&s11, a6), store(out, s11);
  square_224_448(&s14, a7), store(out, s14);
  square_224_416(&s13, a7), store(out, s13);
  square_256_512(&s16, a8), store(out, s16);
  square_256_480(&s15, a8), store(out, s15);

  mul_96_192_no_low3(&r3, a3, b3), store(out, r3);
  mul_128_256_no_low4(&r4, a4, b4), store(out, r4);
  mul_160_320_no_low5(&r5, a5, b5), store(out, r5);
  mul_192_384_no_low6(&r6, a6, b6), store(out, r6);
  mul_224_448_no_low7(&r7, a7, b7), store(out, r7);
  mul_256_512_no_low8(&r8, a8, b8), store(out, r8);

  mulsub_96(&r3, s6, a3, b3), store(out, r3);
  mulsub_128(&r4, s8, a4, b4), store(out, r4);
  mulsub_160(&r5, s10, a5, b5), store(out, r5);
  mulsub_128_224(&r4, s7, a4, b4), store(out, r4);
  mulsub_160_288(&r5, s9, a5, b5), store(out, r5);
  mulsub_160_128(&r5, s9, a5, b4), store(out, r5);
  mulsub_192_160(&r6, s11, a6, b5), store(out, r6);
  mulsub_160_128_initial(&r5, a5, b4), store(out, r5);

  div_160_96(&r3, load<5>(in), b3, ft), store(out, r3);
  div_192_96(&r3, s6, b3, ft), store(out, r3);
  div_224_96(&r4, s7, b3, ft), store(out, r4);
  div_224_128(&r4, s7, b4, ft), store(out, r4);
  div_256_128(&r4, s8, b4, ft), store(out, r4);
  div_288_128(&r5, s9, b4, ft), store(out, r5);
  div_288_160(&r5, s9, b5, ft), store(out, r5);
  div_320_160(&r5, s10, b5, ft), store(out, r5);
  div_352_160(&r6, s11, b5, ft), store(out, r6);
  div_352_192(&r6, s11, b6, ft), store(out, r6);
  div_384_192(&r6, s12, b6, ft), store(out, r6);
  div_416_192(&r7, s13, b6, ft), store(out, r7);
  div_416_224(&r7, s13, b7, ft), store(out, r7);
  div_448_224(&r7, s14, b7, ft), store(out, r7);
  div_480_224(&r8, s15, b7, ft), store(out, r8);
  div_480_256(&r8, s15, b8, ft), store(out, r8);
  div_512_256(&r8, s16, b8, ft), store(out, r8);

  mod_simple_96(&r3, a3, b3, ft), store(out, r3);
  mod_simple_128(&r4, a4, b4, ft), store(out, r4);
  mod_simple_160(&r5, a5, b5, ft), store(out, r5);
  mod_simple_192(&r6, a6, b6, ft), store(out, r6);
  mod_simple_224(&r7, a7, b7, ft), store(out, r7);
  mod_simple_256(&r8, a8, b8, ft), store(out, r8);
  mod_simple_128_96(&r3, a4, b3, ft), store(out, r3);
  mod_simple_160_128(&r4, a5, b4, ft), store(out, r4);
  mod_simple_192_160(&r5, a6, b5, ft), store(out, r5);
  mod_simple_224_192(&r6, a7, b6, ft), store(out, r6);
  mod_simple_256_224(&r7, a8, b7, ft), store(out, r7);
  out[1] = __float_as_uint(reciprocal_estimate(b8)) + shift_left_word(in[1], in[2]) +
           shift_right_word(in[1], in[2]) + ___clz(in[3]) + ___popcnt(in[4]);

  exponentiate_check<barrett_config<3, 3, barrett_plain, 128>>(out, in);
  exponentiate_check<barrett_config<6, 6, barrett_plus4, 256>>(out, in);
  exponentiate_check<barrett_config<8, 8, barrett_per_step, 256>>(out, in);
  exponentiate_check<barrett_config<4, 4, barrett_fixed, 128, 96, true>>(out, in);
  exponentiate_check<barrett_config<7, 6, barrett_fixed, 256, 176, false>>(out, in);
}

namespace {

// A per-candidate test shaped like the kernel families' (q from k, one
// exponentiation, a comparison), to compile the frame around it.
struct compile_check_test {
  static constexpr int W = 3;
  template <typename Word>
  __device__ static candidate_outcome<3, Word> test(const wide_int<2, Word> &k, const candidate_arguments &a)
  {
    candidate_outcome<3, Word> o;
    o.q = wide_int<3, Word>{{k.w[0] | Word(1), k.w[1], Word(1)}};
    o.residue = exponentiate<barrett_config<3, 3, barrett_plain, 128>>(o.q, make_negated_modulus<3>(o.q),
                                                                       a.shift, int(a.exponent));
    o.factor = mersenne_factor_found(o.residue);
    return o;
  }
};

}  // namespace

__global__ void __launch_bounds__(256, 3)
    frame_compile_check(int96 k_base, unsigned *bit_array, unsigned bits_per_block, unsigned *d_RES,
                        unsigned shift)
{
  mersenne_frame<compile_check_test>(k_base, bit_array, bits_per_block, d_RES, shift);
}

__global__ void __launch_bounds__(256, 3)
    fermat_frame_compile_check(unsigned exponent, int96 k_base, unsigned *bit_array, unsigned bits_per_block,
                               unsigned *d_RES, unsigned shift)
{
  fermat_frame<compile_check_test>(exponent, k_base, bit_array, bits_per_block, d_RES, shift);
}
