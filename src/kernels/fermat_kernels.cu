// The thirty-six Fermat kernels, each the frame over its per-candidate test
// (fermat_kernel_list.h), and their rows of the kernel table in the order of
// the selection.
#include "gpu/launch.h"
#include "kernels/fermat_kernel_list.h"
#include "kernels/frame_launch.h"
#include "kernels/fermat_test.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernel_table.h"

// Parameters exponent, k_base, bit_array, bits_per_block, d_RES and, for the
// kernels whose S comes from the bit level, shift = bit_min - (32 U - 33).
#define RUZO_SHIFT_PARAMETER_plain(type) , type shift
#define RUZO_SHIFT_PARAMETER_plus4(type) , type shift
#define RUZO_SHIFT_PARAMETER_per_step(type) , type shift
#define RUZO_SHIFT_PARAMETER_fixed(type)
#define RUZO_SHIFT_ARGUMENT_plain , unsigned(shift)
#define RUZO_SHIFT_ARGUMENT_plus4 , unsigned(shift)
#define RUZO_SHIFT_ARGUMENT_per_step , unsigned(shift)
#define RUZO_SHIFT_ARGUMENT_fixed

#define RUZO_FERMAT_KERNEL(name, J, bit_max, U, W, style, S, all_ones, blocks, shift_type) \
  __global__ void __launch_bounds__(frame_threads, blocks)                                 \
      name(unsigned exponent, int96 k_base, unsigned *bit_array, unsigned bits_per_block,  \
           unsigned *d_RES RUZO_SHIFT_PARAMETER_##style(shift_type))                       \
  {                                                                                        \
    fermat_frame<fermat_test<RUZO_FERMAT_CONFIG(U, W, style, S, all_ones, J)>>(            \
        exponent, k_base, bit_array, bits_per_block, d_RES RUZO_SHIFT_ARGUMENT_##style);   \
  }                                                                                        \
  RUZO_STATIC_SHARED_BYTES(name, frame_static_shared_bytes);

RUZO_FERMAT_KERNELS(RUZO_FERMAT_KERNEL)

#undef RUZO_FERMAT_KERNEL

namespace {

using fermat_kernel_t = void(unsigned, int96, unsigned *, unsigned, unsigned *);
template <typename Shift>
using fermat_shift_kernel_t = void(unsigned, int96, unsigned *, unsigned, unsigned *, Shift);

// The launch entries of the table: one launch over a segment.
template <fermat_kernel_t &Kernel>
int launch_fermat(const kernel_arguments_t *a)
{
  return launch_frame_kernel(Kernel, a, a->exponent, a->k_base, a->bit_array, a->bits_per_block, a->d_RES);
}

template <fermat_shift_kernel_t<unsigned> &Kernel>
int launch_fermat(const kernel_arguments_t *a)
{
  return launch_frame_kernel(Kernel, a, a->exponent, a->k_base, a->bit_array, a->bits_per_block, a->d_RES,
                             unsigned(a->shift));
}

template <fermat_shift_kernel_t<int> &Kernel>
int launch_fermat(const kernel_arguments_t *a)
{
  return launch_frame_kernel(Kernel, a, a->exponent, a->k_base, a->bit_array, a->bits_per_block, a->d_RES,
                             a->shift);
}

// C of the argument shift = bit_min - C; 0 for the kernels without it.
constexpr int fermat_shift_c(barrett_style style, int U) { return style == barrett_fixed ? 0 : 32 * U - 33; }

}  // namespace

// Name, family, n range, the largest bit level served, C of shift, W and the
// launch entry.
// clang-format off
#define RUZO_FERMAT_ROW(name, J, bit_max, U, W, style, S, all_ones, blocks, shift_type) \
  {#name, 1, 32 * (J), 32 * (J) + 31, bit_max, fermat_shift_c(barrett_##style, U), W, launch_fermat<name>},
// clang-format on

const kernel_info_t fermat_kernels[] = {RUZO_FERMAT_KERNELS(RUZO_FERMAT_ROW)};
const int fermat_kernel_count = sizeof fermat_kernels / sizeof fermat_kernels[0];

#undef RUZO_FERMAT_ROW
#undef RUZO_SHIFT_PARAMETER_plain
#undef RUZO_SHIFT_PARAMETER_plus4
#undef RUZO_SHIFT_PARAMETER_per_step
#undef RUZO_SHIFT_PARAMETER_fixed
#undef RUZO_SHIFT_ARGUMENT_plain
#undef RUZO_SHIFT_ARGUMENT_plus4
#undef RUZO_SHIFT_ARGUMENT_per_step
#undef RUZO_SHIFT_ARGUMENT_fixed
