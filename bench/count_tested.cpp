// The number of candidates a whole run of one bit level tests: the k of the
// 960 tested classes that survive the sieve, counted from the bit arrays the
// run's own sieve produces with the default settings. Each class must fit one
// sieve segment, as the fixed lines of whole_runs.sh do. A range over
// several bit levels counts each level as its run does.
//   count_tested <0 MM | 1 Fermat> <exponent> <k_min> <k_max>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/runtime.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"

int main(int argc, char **argv)
{
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s fermat exponent k_min k_max\n", argv[0]);
    return 1;
  }
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.fermat = std::atoi(argv[1]);
  mystuff.exponent = static_cast<unsigned>(std::atoi(argv[2]));
  mystuff.gpu_sieve_processing_size = 8192;
  const unsigned long long k_min = std::strtoull(argv[3], nullptr, 10),
                           k_max = std::strtoull(argv[4], nullptr, 10);
  const int exponent = static_cast<int>(mystuff.exponent);
  int bit = exponent + 1;
  while (calculate_k_max(mystuff.fermat, exponent, bit + 1) < k_min) ++bit;

  const unsigned long long pps = static_cast<unsigned long long>(mystuff.gpu_sieve_processing_size);
  unsigned long long tested = 0;
  std::vector<unsigned> words(static_cast<size_t>(mystuff.gpu_sieve_size) / 32);
  for (; calculate_k_min(mystuff.fermat, exponent, bit) <= k_max; ++bit) {
    mystuff.bit_min = bit;
    mystuff.bit_max_stage = bit + 1;
    k_range_t k = effective_k_range(mystuff.fermat, mystuff.exponent, bit, bit + 1, k_min, k_max);
    for (int i = 0; i < NUM_CLASSES; ++i) {
      if (!class_needed(mystuff.fermat, mystuff.exponent, k.lo, i)) continue;
      const unsigned long long k_start = k.lo + static_cast<unsigned long long>(i);
      if (k_start > k.hi) continue;
      const unsigned long long count = (k.hi - k_start) / NUM_CLASSES + 1;
      if (count > static_cast<unsigned long long>(mystuff.gpu_sieve_size)) {
        std::fprintf(stderr, "a class holds more than one segment\n");
        return 1;
      }
      gpusieve_init(&mystuff);
      gpusieve_init_exponent(&mystuff);
      gpusieve_init_class(&mystuff, k_start);
      const unsigned long long bits = (count + pps - 1) / pps * pps;
      gpusieve(&mystuff, count);
      if (count != bits) gpusieve_clear_excess(&mystuff, count, bits);
      gpu_copy_to_host(words.data(), mystuff.d_bitarray, bits / 8);
      for (unsigned long long w = 0; w < bits / 32; ++w)
        tested += static_cast<unsigned>(__builtin_popcount(words[w]));
    }
  }
  gpusieve_release(&mystuff);
  std::printf("%llu\n", tested);
  return 0;
}
