// The fifteen double-Mersenne kernels, each the frame over its configuration
// (mersenne_configs.h), and their rows of the kernel table in the order of
// the selection: by p, then by the largest bit level each one serves.
#include "gpu/launch.h"
#include "kernels/frame_launch.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernel_table.h"
#include "kernels/mersenne_configs.h"

// Parameters k_base, bit_array, bits_per_block, d_RES and, for the kernels
// whose S comes from the bit level, shift = bit_min - (32 U - 33).
#define RUZO_MERSENNE_KERNEL(name)                                                          \
  __global__ void __launch_bounds__(frame_threads, name##_config::min_blocks)               \
      name(int96 k_base, unsigned *bit_array, unsigned bits_per_block, unsigned *d_RES)     \
  {                                                                                         \
    static_assert(!name##_config::takes_shift, "a kernel with a fixed S");                  \
    mersenne_frame<mersenne_test<name##_config>>(k_base, bit_array, bits_per_block, d_RES); \
  }                                                                                         \
  RUZO_STATIC_SHARED_BYTES(name, frame_static_shared_bytes);
#define RUZO_MERSENNE_KERNEL_WITH_SHIFT(name)                                                           \
  __global__ void __launch_bounds__(frame_threads, name##_config::min_blocks)                           \
      name(int96 k_base, unsigned *bit_array, unsigned bits_per_block, unsigned *d_RES, unsigned shift) \
  {                                                                                                     \
    static_assert(name##_config::takes_shift, "a kernel whose S comes from shift");                     \
    mersenne_frame<mersenne_test<name##_config>>(k_base, bit_array, bits_per_block, d_RES, shift);      \
  }                                                                                                     \
  RUZO_STATIC_SHARED_BYTES(name, frame_static_shared_bytes);

RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett89_M31gs)
RUZO_MERSENNE_KERNEL(virlan_barrett96_M31gs)
RUZO_MERSENNE_KERNEL(virlan_barrett108_M61gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett120_M61gs)
RUZO_MERSENNE_KERNEL(virlan_barrett128_M61gs)
RUZO_MERSENNE_KERNEL(virlan_barrett128_M89gs)
RUZO_MERSENNE_KERNEL(virlan_barrett140_M89gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett152_M89gs)
RUZO_MERSENNE_KERNEL(virlan_barrett160_M89gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett152_M107gs)
RUZO_MERSENNE_KERNEL(virlan_barrett160_M107gs)
RUZO_MERSENNE_KERNEL(virlan_barrett172_M107gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett183_M127gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett185_M127gs)
RUZO_MERSENNE_KERNEL_WITH_SHIFT(virlan_barrett188_M127gs)

#undef RUZO_MERSENNE_KERNEL
#undef RUZO_MERSENNE_KERNEL_WITH_SHIFT

namespace {

using mersenne_kernel_t = void(int96, unsigned *, unsigned, unsigned *);
using mersenne_shift_kernel_t = void(int96, unsigned *, unsigned, unsigned *, unsigned);

// The launch entries of the table: one launch over a segment.
template <mersenne_kernel_t &Kernel>
int launch_mersenne(const kernel_arguments_t *a)
{
  return launch_frame_kernel(Kernel, a, a->k_base, a->bit_array, a->bits_per_block, a->d_RES);
}

template <mersenne_shift_kernel_t &Kernel>
int launch_mersenne(const kernel_arguments_t *a)
{
  return launch_frame_kernel(Kernel, a, a->k_base, a->bit_array, a->bits_per_block, a->d_RES, unsigned(a->shift));
}

// Name, family, p, p, the largest bit level served, C of shift (0: none), W
// and the launch entry, from the kernel and its configuration.
template <class Config, auto &Kernel>
constexpr kernel_info_t mersenne_row(const char *name, int bit_max)
{
  constexpr int shift_c = Config::takes_shift ? 32 * Config::U - 33 : 0;
  return {name, 0, Config::p, Config::p, bit_max, shift_c, Config::W, launch_mersenne<Kernel>};
}

}  // namespace

#define RUZO_MERSENNE_ROW(name, bit_max) mersenne_row<name##_config, name>(#name, bit_max)

// clang-format off
const kernel_info_t mersenne_kernels[] = {
    RUZO_MERSENNE_ROW(virlan_barrett89_M31gs, 89),
    RUZO_MERSENNE_ROW(virlan_barrett96_M31gs, 96),
    RUZO_MERSENNE_ROW(virlan_barrett108_M61gs, 108),
    RUZO_MERSENNE_ROW(virlan_barrett120_M61gs, 120),
    RUZO_MERSENNE_ROW(virlan_barrett128_M61gs, 125),
    RUZO_MERSENNE_ROW(virlan_barrett128_M89gs, 128),
    RUZO_MERSENNE_ROW(virlan_barrett140_M89gs, 140),
    RUZO_MERSENNE_ROW(virlan_barrett152_M89gs, 152),
    RUZO_MERSENNE_ROW(virlan_barrett160_M89gs, 153),
    RUZO_MERSENNE_ROW(virlan_barrett152_M107gs, 152),
    RUZO_MERSENNE_ROW(virlan_barrett160_M107gs, 160),
    RUZO_MERSENNE_ROW(virlan_barrett172_M107gs, 172),
    RUZO_MERSENNE_ROW(virlan_barrett183_M127gs, 183),
    RUZO_MERSENNE_ROW(virlan_barrett185_M127gs, 185),
    RUZO_MERSENNE_ROW(virlan_barrett188_M127gs, 188),
};
// clang-format on
const int mersenne_kernel_count = sizeof mersenne_kernels / sizeof mersenne_kernels[0];

#undef RUZO_MERSENNE_ROW

int factor_kernel_static_shared_bytes(size_t *bytes)
{
  return gpu_kernel_static_shared_bytes(virlan_barrett89_M31gs, bytes);
}
