// Sieve throughput: candidates per second of gpusieve over one segment of a
// tested MM31 class, with one worker and with all of them. Each worker count
// runs in its own process, since the executor sizes its pool once.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/cpu_workers.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"

namespace {

// Arguments: GPUSievePrimes, GPUSieveSize in Mi bits.
void BM_gpusieve(benchmark::State &state)
{
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.exponent = 31;
  mystuff.bit_max_stage = 89;
  mystuff.gpu_sieve_primes_auto = 0;
  mystuff.gpu_sieve_primes = static_cast<int>(state.range(0));
  mystuff.gpu_sieve_size = static_cast<int>(state.range(1)) << 20;
  gpusieve_init(&mystuff);
  gpusieve_init_exponent(&mystuff);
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

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (std::getenv("RUZO_CPU_THREADS") == nullptr) {
    pid_t child = fork();
    if (child == 0) {
      setenv("RUZO_CPU_THREADS", "1", 1);
      benchmark::RunSpecifiedBenchmarks();
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
