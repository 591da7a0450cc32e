// The per-exponent inverses, the per-class first bits to clear and their
// advance by one segment: the kernels and the host functions that launch them.
#include <cstdio>
#include <cstdlib>

#include "gpu/launch.h"
#include "gpu/runtime.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_state.h"
#include "sieve/sieve_state_device.h"
#include "sieve/sieve_tables.h"

#define SIEVE_KERNEL \
  __global__ void __launch_bounds__(threadsPerBlock, sieve_min_blocks_per_multiprocessor)

SIEVE_KERNEL CalcModularInversesM31(int *rowinfo)
{
  calc_modular_inverses(mersenne_candidates_t<31>{}, rowinfo);
}
SIEVE_KERNEL CalcModularInversesM61(int *rowinfo)
{
  calc_modular_inverses(mersenne_candidates_t<61>{}, rowinfo);
}
SIEVE_KERNEL CalcModularInversesM89(int *rowinfo)
{
  calc_modular_inverses(mersenne_candidates_t<89>{}, rowinfo);
}
SIEVE_KERNEL CalcModularInversesM107(int *rowinfo)
{
  calc_modular_inverses(mersenne_candidates_t<107>{}, rowinfo);
}
SIEVE_KERNEL CalcModularInversesM127(int *rowinfo)
{
  calc_modular_inverses(mersenne_candidates_t<127>{}, rowinfo);
}

SIEVE_KERNEL CalcModularInversesFermat(int exponent, int *rowinfo)
{
  calc_modular_inverses(fermat_candidates_t{exponent}, rowinfo);
}

SIEVE_KERNEL CalcBitToClearM31(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}
SIEVE_KERNEL CalcBitToClearM61(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}
SIEVE_KERNEL CalcBitToClearM89(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}
SIEVE_KERNEL CalcBitToClearM107(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}
SIEVE_KERNEL CalcBitToClearM127(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}

// The exponent enters through the inverses alone.
SIEVE_KERNEL CalcBitToClearFermat(int /*exponent*/, int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  calc_bit_to_clear(k_base, rowinfo, pinfo);
}

// The same for every number: the step moves k alone.
SIEVE_KERNEL StepBitToClear(unsigned step, const unsigned *step_lanes, int *rowinfo, unsigned char *pinfo)
{
  step_bit_to_clear(step, step_lanes, rowinfo, pinfo);
}

SIEVE_KERNEL AdvanceBitToClear(int sieve_bits, int *rowinfo, unsigned char *pinfo)
{
  advance_bit_to_clear(sieve_bits, rowinfo, pinfo);
}

namespace {

// The kernels of the five double Mersenne numbers, by p.
struct mersenne_state_kernels_t {
  unsigned p;
  void (*inverses)(int *rowinfo);
  void (*bits_to_clear)(int96 k_base, int *rowinfo, unsigned char *pinfo);
};

constexpr mersenne_state_kernels_t mersenne_state_kernels[] = {
    {31, CalcModularInversesM31, CalcBitToClearM31},
    {61, CalcModularInversesM61, CalcBitToClearM61},
    {89, CalcModularInversesM89, CalcBitToClearM89},
    {107, CalcModularInversesM107, CalcBitToClearM107},
    {127, CalcModularInversesM127, CalcBitToClearM127},
};

// Valid assignments never miss: the k range of another p ends the run first.
const mersenne_state_kernels_t &kernels_for(unsigned p)
{
  for (const mersenne_state_kernels_t &kernels : mersenne_state_kernels) {
    if (kernels.p == p) return kernels;
  }
  std::printf("ERROR: the sieve knows no MM%u\n", p);
  std::exit(1);
}

// One block for the special primes, one per row.
dim3 state_grid() { return dim3(primes_per_thread + 1); }

int *rowinfo_of(mystuff_t *mystuff) { return reinterpret_cast<int *>(mystuff->d_rowinfo); }

unsigned char *pinfo_of(mystuff_t *mystuff)
{
  return reinterpret_cast<unsigned char *>(mystuff->d_pinfo);
}

const unsigned *step_lanes_of(mystuff_t *mystuff)
{
  return reinterpret_cast<const unsigned *>(mystuff->d_rowinfo) +
         sieve_step_lanes_word(mystuff->gpu_sieve_primes);
}

}  // namespace

int gpusieve_init_exponent(mystuff_t *mystuff)
{
  if (!gpusieve_exponent_key_changed(mystuff)) return gpu_success;
  int *rowinfo = rowinfo_of(mystuff);
  if (mystuff->fermat) {
    RUZO_LAUNCH(CalcModularInversesFermat, state_grid(), threadsPerBlock, 0)(
        static_cast<int>(mystuff->exponent), rowinfo);
  } else {
    RUZO_LAUNCH((*kernels_for(mystuff->exponent).inverses), state_grid(), threadsPerBlock, 0)(
        rowinfo);
  }
  return gpu_launch_result();
}

int gpusieve_init_class(mystuff_t *mystuff, unsigned long long k_base)
{
  int96 k = {{static_cast<unsigned>(k_base), static_cast<unsigned>(k_base >> 32), 0}};
  int *rowinfo = rowinfo_of(mystuff);
  unsigned char *pinfo = pinfo_of(mystuff);
  unsigned step;
  if (gpusieve_class_step(k_base, step)) {
    RUZO_LAUNCH(StepBitToClear, state_grid(), threadsPerBlock, 0)(step, step_lanes_of(mystuff), rowinfo,
                                                                  pinfo);
  } else if (mystuff->fermat) {
    RUZO_LAUNCH(CalcBitToClearFermat, state_grid(), threadsPerBlock, 0)(
        static_cast<int>(mystuff->exponent), k, rowinfo, pinfo);
  } else {
    RUZO_LAUNCH((*kernels_for(mystuff->exponent).bits_to_clear), state_grid(), threadsPerBlock,
                0)(k, rowinfo, pinfo);
  }
  const int error = gpu_launch_result();
  if (error == gpu_success) gpusieve_bits_to_clear_set(k_base);
  return error;
}

int gpusieve_continue_class(mystuff_t *mystuff)
{
  RUZO_LAUNCH(AdvanceBitToClear, state_grid(), threadsPerBlock, 0)(
      mystuff->gpu_sieve_size, rowinfo_of(mystuff), pinfo_of(mystuff));
  const int error = gpu_launch_result();
  if (error == gpu_success) gpusieve_bits_to_clear_moved(static_cast<unsigned long long>(mystuff->gpu_sieve_size));
  return error;
}
