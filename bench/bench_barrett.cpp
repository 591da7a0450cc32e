// Barrett squaring steps per second on one thread, for each width U = 3..8
// and each style, at the top of the range that style serves, with the plain
// word (one candidate) and the lane word (eight candidates, counted as eight
// steps). The steps form one dependency chain, as the steps of one candidate
// do. These rates bound the candidate tests per second of the cpu build.
#include <benchmark/benchmark.h>

#include <string>

#include "kernels/exponentiation.h"
#include "kernels/lane_word.h"

namespace {

// A fixed, irregular odd f with its top bit at top_bit; seed picks it.
template <int W>
wide_int<W> sample_modulus(int top_bit, unsigned long long seed = 1)
{
  wide_int<W> f{};
  unsigned long long x = 0x9e3779b97f4a7c15ull * seed;
  for (int i = 0; i < W; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    f.w[i] = unsigned(x);
  }
  for (int b = top_bit; b < 32 * W; ++b) f.w[b / 32] &= ~(1u << (b % 32));
  f.w[top_bit / 32] |= 1u << (top_bit % 32);
  f.w[0] |= 1u;
  return f;
}

// The moduli of one call: f, or eight different ones of the same size.
template <int W>
wide_int<W> sample_moduli(int top_bit, unsigned)
{
  return sample_modulus<W>(top_bit);
}
template <int W>
wide_int<W, lane_word> sample_moduli(int top_bit, lane_word)
{
  wide_int<W> f[word_lanes];
  for (int i = 0; i < word_lanes; ++i) f[i] = sample_modulus<W>(top_bit, 1 + i);
  return pack_lanes(f);
}

template <class Config, typename Word>
void barrett_steps(benchmark::State &state, int top_bit)
{
  constexpr int U = Config::U, W = Config::W;
  const wide_int<W, Word> f = sample_moduli<W>(top_bit, Word(0));
  const unsigned shift = Config::takes_shift ? unsigned(top_bit - (32 * U - 33)) : 0u;
  const auto ft = reciprocal_estimate(f);
  wide_int<U, Word> u;
  div(&u, Config::template dividend<Word>(shift), f, ft);
  const auto modulus = make_negated_modulus<U>(f);
  wide_int<U, Word> a;
  initial_residue<Config::q0_word>(&a, u, Config::q0_bits(shift), modulus);
  for (auto _ : state) {
    barrett_step<Config>(&a, u, shift, modulus);
    if (Config::style == barrett_per_step) {
      wide_int<W, Word> r;
      mod_simple(&r, a, f, ft);
      a = resize<U>(r);
    }
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * lanes_of<Word>);
}

template <int U>
using plain = barrett_config<U, U, barrett_plain, U <= 4 ? 128 : 256>;
template <int U>
using plus4 = barrett_config<U, U, barrett_plus4, U <= 4 ? 128 : 256>;
template <int U>
using per_step = barrett_config<U, U, barrett_per_step, U <= 4 ? 128 : 256>;
template <int U>
using fixed = barrett_config<U, U, barrett_fixed, U <= 4 ? 128 : 256, 32 * (U - 1), true>;

template <int U, typename Word>
void register_width(const std::string &suffix)
{
  // The top level of each style: plain 32U - 10 (M31's 88 at U = 3), plus4
  // 32U - 8, per step 32U - 5, fixed S + 11.
  const std::string u = "U" + std::to_string(U) + "/";
  benchmark::RegisterBenchmark((u + "plain" + suffix).c_str(), barrett_steps<plain<U>, Word>, 32 * U - 10);
  benchmark::RegisterBenchmark((u + "plus4" + suffix).c_str(), barrett_steps<plus4<U>, Word>, 32 * U - 8);
  benchmark::RegisterBenchmark((u + "per_step" + suffix).c_str(), barrett_steps<per_step<U>, Word>,
                               32 * U - 5);
  benchmark::RegisterBenchmark((u + "fixed" + suffix).c_str(), barrett_steps<fixed<U>, Word>,
                               32 * (U - 1) + 11);
}

template <int U>
void register_width()
{
  register_width<U, unsigned>("");
  register_width<U, lane_word>("/lanes");
}

const int registered = [] {
  register_width<3>();
  register_width<4>();
  register_width<5>();
  register_width<6>();
  register_width<7>();
  register_width<8>();
  return 0;
}();

}  // namespace
