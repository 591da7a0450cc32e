// Sieve throughput: candidates per second of gpusieve over one segment of a
// tested MM31 class, the per-class set-up (the first bits to clear of every
// prime) of the numbers of the whole runs at their automatic prime counts,
// both from k itself and stepped from a near class, the tables of those
// counts built from nothing, and a short class whole: its set-up, then the
// sieve of its few blocks.
// RUZO_CPU_THREADS chooses the workers, as for every run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "gpu/cpu_workers.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"

namespace {

// The sieve of MM31 at bit level 89 with `primes` primes and a segment of
// `sieve_size` bits, its tables built.
void init_mm31_sieve(mystuff_t *mystuff, int primes, int sieve_size)
{
  mystuff_init(mystuff);
  mystuff->exponent = 31;
  mystuff->bit_max_stage = 89;
  mystuff->gpu_sieve_primes_auto = 0;
  mystuff->gpu_sieve_primes = primes;
  mystuff->gpu_sieve_size = sieve_size;
  gpusieve_init(mystuff);
  gpusieve_init_exponent(mystuff);
}

// Arguments: GPUSievePrimes, GPUSieveSize in Mi bits.
void BM_gpusieve(benchmark::State &state)
{
  mystuff_t mystuff;
  init_mm31_sieve(&mystuff, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)) << 20);
  gpusieve_init_class(&mystuff, 4620000);
  for (auto _ : state) gpusieve(&mystuff, static_cast<unsigned long long>(mystuff.gpu_sieve_size));
  state.SetItemsProcessed(state.iterations() * mystuff.gpu_sieve_size);
  char label[96];
  std::snprintf(label, sizeof(label), "primes %d, sieve %dM bits, %d worker%s",
                mystuff.gpu_sieve_primes, static_cast<int>(state.range(1)), cpu_worker_count(),
                cpu_worker_count() == 1 ? "" : "s");
  state.SetLabel(label);
  gpusieve_release(&mystuff);
}

// The ini default, the automatic counts of the lowest and a middle bit level,
// and the largest count.
BENCHMARK(BM_gpusieve)
    ->Args({82486, 128})
    ->Args({90000, 128})
    ->Args({300000, 128})
    ->Args({1075000, 128})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The sieve of a whole-run line at its automatic prime count: arguments
// Fermat (0 or 1), exponent, GPUSievePrimes.
void init_line_sieve(mystuff_t *mystuff, const benchmark::State &state)
{
  mystuff_init(mystuff);
  mystuff->fermat = static_cast<int>(state.range(0));
  mystuff->exponent = static_cast<unsigned>(state.range(1));
  mystuff->bit_max_stage = 100;
  mystuff->gpu_sieve_primes_auto = 0;
  mystuff->gpu_sieve_primes = static_cast<int>(state.range(2));
  gpusieve_init(mystuff);
  gpusieve_init_exponent(mystuff);
}

void label_line_sieve(benchmark::State &state, const mystuff_t &mystuff)
{
  char label[96];
  std::snprintf(label, sizeof(label), "%s%u, primes %d, %d worker%s", mystuff.fermat ? "F" : "MM",
                mystuff.exponent, mystuff.gpu_sieve_primes, cpu_worker_count(),
                cpu_worker_count() == 1 ? "" : "s");
  state.SetLabel(label);
}

// Arguments: those of the line's sieve, then the first k of a class. Each
// set-up starts from k, as the first class of a bit level does: the classes
// alternate between k and a k far from it.
void BM_gpusieve_init_class(benchmark::State &state)
{
  mystuff_t mystuff;
  init_line_sieve(&mystuff, state);
  const unsigned long long k_bases[] = {static_cast<unsigned long long>(state.range(3)),
                                        static_cast<unsigned long long>(state.range(3)) + 4620000000ull};
  unsigned next = 0;
  for (auto _ : state) {
    gpusieve_init_class(&mystuff, k_bases[next]);
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations() * mystuff.gpu_sieve_primes);
  label_line_sieve(state, mystuff);
  gpusieve_release(&mystuff);
}

// Arguments: those of the line's sieve, then the first k of a class and the
// distance of each set-up's k_base from the one before, as between the
// tested classes of a bit level.
void BM_gpusieve_class_step(benchmark::State &state)
{
  mystuff_t mystuff;
  init_line_sieve(&mystuff, state);
  unsigned long long k_base = static_cast<unsigned long long>(state.range(3));
  gpusieve_init_class(&mystuff, k_base);
  for (auto _ : state) {
    k_base += static_cast<unsigned long long>(state.range(4));
    gpusieve_init_class(&mystuff, k_base);
  }
  state.SetItemsProcessed(state.iterations() * mystuff.gpu_sieve_primes);
  label_line_sieve(state, mystuff);
  gpusieve_release(&mystuff);
}

// The five whole-run lines: the first k of a class of each, at its
// automatic prime count; the steps are the mean distance between the line's
// tested classes.
BENCHMARK(BM_gpusieve_init_class)
    ->Args({0, 31, 90000, 55412797440})
    ->Args({0, 61, 270000, 274972938240})
    ->Args({0, 127, 810000, 4296452160})
    ->Args({1, 63, 270000, 392071680})
    ->Args({1, 54, 90000, 8168160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_gpusieve_class_step)
    ->Args({0, 31, 90000, 55412797440, 5})
    ->Args({0, 61, 270000, 274972938240, 5})
    ->Args({0, 127, 810000, 4296452160, 5})
    ->Args({1, 63, 270000, 392071680, 2})
    ->Args({1, 54, 90000, 8168160, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The tables of a prime count built from nothing, as at the start of a run
// and wherever the automatic count changes: the primes, the host tables, the
// device buffers and their copies. Argument: GPUSievePrimes.
void BM_gpusieve_tables(benchmark::State &state)
{
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.gpu_sieve_primes_auto = 0;
  for (auto _ : state) {
    mystuff.gpu_sieve_primes = static_cast<int>(state.range(0));
    gpusieve_init(&mystuff);
    gpusieve_release(&mystuff);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  char label[64];
  std::snprintf(label, sizeof(label), "primes %d", static_cast<int>(state.range(0)));
  state.SetLabel(label);
}

// The automatic counts of the whole-run lines.
BENCHMARK(BM_gpusieve_tables)
    ->Arg(90000)
    ->Arg(270000)
    ->Arg(810000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: blocks of 65536 candidates. A class of a few blocks, as the
// whole runs have them (an MM31 class of the whole-run line sieves 7, a
// k*2^54+1 class 1): the set-up at 90678 primes, then the segment sieve.
// On many workers the sieve reads the rows that the set-up has just written
// on others, which a sieve alone over the same rows (BM_gpusieve) does not.
void BM_gpusieve_short_class(benchmark::State &state)
{
  mystuff_t mystuff;
  init_mm31_sieve(&mystuff, 90000, 128 << 20);
  const unsigned long long bits = static_cast<unsigned long long>(state.range(0)) * 65536;
  unsigned long long k_base = 4620000;
  for (auto _ : state) {
    k_base += 5;  // as far as the next tested class, on average
    gpusieve_init_class(&mystuff, k_base);
    gpusieve(&mystuff, bits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(bits));
  char label[96];
  std::snprintf(label, sizeof(label), "primes %d, %d block%s, %d worker%s", mystuff.gpu_sieve_primes,
                static_cast<int>(state.range(0)), state.range(0) == 1 ? "" : "s", cpu_worker_count(),
                cpu_worker_count() == 1 ? "" : "s");
  state.SetLabel(label);
  gpusieve_release(&mystuff);
}

BENCHMARK(BM_gpusieve_short_class)->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
