// Candidate tests per second of each double-Mersenne kernel: one launch over
// the first 128 blocks (8192 bits each) of a segment of a tested class that
// the real sieve left, at the default sieve prime count (about one bit in
// five set). RUZO_CPU_THREADS chooses the workers, as for every run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "gpu/cpu_workers.h"
#include "gpu/runtime.h"
#include "kernels/kernel_table.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"

namespace {

constexpr unsigned bits_per_block = 8192;
constexpr unsigned blocks = 128;

// Argument: the row of mersenne_kernels; the level is the one named in the
// label, the lowest the row serves unless a target level is given.
void BM_mersenne_kernel(benchmark::State &state, int bit_min)
{
  const kernel_info_t &row = mersenne_kernels[state.range(0)];
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.exponent = row.exponent_min;
  mystuff.bit_min = bit_min;
  mystuff.bit_max_stage = bit_min + 1;
  mystuff.gpu_sieve_primes_auto = 0;
  mystuff.gpu_sieve_size = 1 << 22;
  mystuff.gpu_sieve_processing_size = bits_per_block;
  gpusieve_init(&mystuff);
  gpusieve_init_exponent(&mystuff);
  const unsigned long long k_min = calculate_k_min(0, int(row.exponent_min), bit_min);
  int tested_class = 0;
  while (!class_needed(0, row.exponent_min, k_min, tested_class)) ++tested_class;
  const unsigned long long k_base = k_min + unsigned(tested_class);
  gpusieve_init_class(&mystuff, k_base);
  gpusieve(&mystuff, static_cast<unsigned long long>(mystuff.gpu_sieve_size));

  std::vector<unsigned> bits(blocks * bits_per_block / 32);
  gpu_copy_to_host(bits.data(), mystuff.d_bitarray, bits.size() * sizeof(unsigned));
  long long candidates = 0;
  for (unsigned word : bits) candidates += __builtin_popcount(word);

  unsigned *d_RES = nullptr;
  gpu_malloc(reinterpret_cast<void **>(&d_RES), RESULT_BUFFER_WORDS * sizeof(unsigned));
  kernel_arguments_t a{};
  a.blocks = blocks;
  a.shared_bytes = bits_per_block * 22 * 4 / 100;
  a.k_base = int96{{unsigned(k_base), unsigned(k_base >> 32), 0}};
  a.bit_array = mystuff.d_bitarray;
  a.bits_per_block = bits_per_block;
  a.d_RES = d_RES;
  a.shift = row.shift_c != 0 ? bit_min - row.shift_c : 0;
  for (auto _ : state) {
    row.launch(&a);
    gpu_synchronize();
  }
  state.SetItemsProcessed(state.iterations() * candidates);
  char label[128];
  std::snprintf(label, sizeof(label), "%s, level %d, %.1f%% candidates, %d worker%s", row.name, bit_min,
                100.0 * double(candidates) / (blocks * bits_per_block), cpu_worker_count(),
                cpu_worker_count() == 1 ? "" : "s");
  state.SetLabel(label);
  gpu_free(d_RES);
  gpusieve_release(&mystuff);
}

// The lowest level each row serves, and the target levels MM31 near 2^68,
// MM61 near 2^100, MM127 near 2^160.
int level_of(int row)
{
  static const int levels[] = {67, 89, 100, 108, 120, 112, 128, 140, 152, 128, 152, 160, 160, 183, 185};
  return levels[row];
}

void register_all()
{
  for (int i = 0; i < mersenne_kernel_count; ++i)
    benchmark::RegisterBenchmark(mersenne_kernels[i].name,
                                 [](benchmark::State &state) {
                                   BM_mersenne_kernel(state, level_of(int(state.range(0))));
                                 })
        ->Arg(i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

const int registered = (register_all(), 0);

}  // namespace
