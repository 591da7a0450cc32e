// Candidate tests per second of every Fermat kernel on the current backend,
// through its table row, over a bit array from the real sieve (the default
// 82486 primes leave about one candidate in five). Each kernel runs at the
// highest n of its range and at the top level it serves, plus the two
// reference points n = 54 near 2^80 and n = 63 near 2^92. RUZO_CPU_THREADS
// chooses the workers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/cpu_workers.h"
#include "gpu/runtime.h"
#include "kernels/kernel_table.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"

namespace {

// 32 blocks of 8192 bits: enough blocks for every worker, short enough that
// the widest kernels finish a launch in about a second on one thread.
constexpr int segment_bits = 1 << 18;
constexpr unsigned bits_per_block = 8192;

void BM_fermat_kernel(benchmark::State &state, const kernel_info_t *row, unsigned n, int bit_min)
{
  static mystuff_t mystuff;
  static bool sieve_ready = false;
  if (!sieve_ready) {
    mystuff_init(&mystuff);
    mystuff.gpu_sieve_primes_auto = 0;
    mystuff.gpu_sieve_size = segment_bits;
    mystuff.gpu_sieve_processing_size = int(bits_per_block);
    sieve_ready = true;
  }
  mystuff.fermat = 1;
  mystuff.exponent = n;
  mystuff.bit_min = bit_min;
  mystuff.bit_max_stage = bit_min + 1;
  gpusieve_init(&mystuff);
  gpusieve_init_exponent(&mystuff);
  const unsigned long long k_min = calculate_k_min(1, int(n), bit_min);
  int tested_class = 0;
  while (!class_needed(1, n, k_min, tested_class)) ++tested_class;
  const unsigned long long k_start = k_min + unsigned(tested_class);
  gpusieve_init_class(&mystuff, k_start);
  gpusieve(&mystuff, segment_bits);

  std::vector<unsigned> bits(segment_bits / 32);
  gpu_copy_to_host(bits.data(), mystuff.d_bitarray, segment_bits / 8);
  unsigned long long candidates = 0;
  for (unsigned w : bits) candidates += unsigned(__builtin_popcount(w));

  unsigned *d_RES = nullptr;
  gpu_malloc(reinterpret_cast<void **>(&d_RES), RESULT_BUFFER_WORDS * sizeof(unsigned));
  gpu_memset(d_RES, 0, RESULT_BUFFER_WORDS * sizeof(unsigned));
  kernel_arguments_t a{};
  a.blocks = segment_bits / bits_per_block;
  a.shared_bytes = bits_per_block * 2;
  a.exponent = n;
  a.k_base = int96{{unsigned(k_start), unsigned(k_start >> 32), 0}};
  a.bit_array = mystuff.d_bitarray;
  a.bits_per_block = bits_per_block;
  a.d_RES = d_RES;
  a.shift = row->shift_c == 0 ? 0 : bit_min - row->shift_c;
  for (auto _ : state) {
    row->launch(&a);
    gpu_synchronize();
  }
  gpu_free(d_RES);
  state.SetItemsProcessed(state.iterations() * (long long)candidates);
  char label[96];
  std::snprintf(label, sizeof label, "n %u, 2^%d, %d worker%s", n, bit_min, cpu_worker_count(),
                cpu_worker_count() == 1 ? "" : "s");
  state.SetLabel(label);
}

const kernel_info_t *row_named(const char *name)
{
  for (int i = 0; i < fermat_kernel_count; ++i)
    if (std::strcmp(fermat_kernels[i].name, name) == 0) return &fermat_kernels[i];
  return nullptr;
}

void add(const kernel_info_t *row, unsigned n, int bit_min)
{
  const std::string name = std::string(row->name) + "/n" + std::to_string(n) + "/" + std::to_string(bit_min);
  benchmark::RegisterBenchmark(name.c_str(), BM_fermat_kernel, row, n, bit_min)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.5);
}

const bool registered = [] {
  add(row_named("virlan_barrett89_F32_63gs"), 54, 79);
  add(row_named("virlan_barrett96_F32_63gs"), 63, 91);
  for (int i = 0; i < fermat_kernel_count; ++i) {
    const kernel_info_t *row = &fermat_kernels[i];
    const unsigned n = row->exponent_max;
    const int top_level = row->bit_max - 1 < int(n) + 63 ? row->bit_max - 1 : int(n) + 63;
    add(row, n, top_level);
  }
  return true;
}();

}  // namespace
