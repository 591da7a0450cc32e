// The thirty-six Fermat kernels, one line each, in the order of the kernel
// selection: within each range of n by the largest bit level they serve.
// The kernels, their table rows and the tests all expand this list.
//
// X(name, J, bit_max, U, W, style, S, all_ones, blocks, shift_type):
//   J         n = 32 J .. 32 J + 31
//   bit_max   largest bit level the kernel is selected for; q < 2^bit_max
//   U, W      words of the residue and of q
//   style     plain, plus4, per_step (argument shift, S = bit_min) or fixed
//   S         the fixed Barrett shift, with the dividend 2^(S + 32 U), or
//             2^(S + 32 U) - 1 when all_ones is 1 (fixed style only)
//   blocks    minimum resident blocks per multiprocessor
//   shift_type  the type of the shift parameter (ignored by fixed kernels)
#pragma once

#define RUZO_FERMAT_KERNELS(X)                                               \
  X(virlan_barrett89_F0_31gs, 0, 89, 3, 3, plain, 0, 0, 3, unsigned)         \
  X(virlan_barrett96_F0_31gs, 0, 96, 4, 3, fixed, 80, 0, 3, unsigned)        \
  X(virlan_barrett89_F32_63gs, 1, 89, 3, 3, plain, 0, 0, 3, int)             \
  X(virlan_barrett96_F32_63gs, 1, 96, 4, 3, fixed, 80, 0, 3, unsigned)       \
  X(virlan_barrett108_F32_63gs, 1, 108, 4, 4, fixed, 96, 1, 3, unsigned)     \
  X(virlan_barrett120_F32_63gs, 1, 120, 4, 4, plain, 0, 0, 3, unsigned)      \
  X(virlan_barrett128_F32_63gs, 1, 128, 5, 4, fixed, 112, 0, 3, unsigned)    \
  X(virlan_barrett108_F64_95gs, 2, 108, 4, 4, fixed, 96, 1, 3, unsigned)     \
  X(virlan_barrett120_F64_95gs, 2, 120, 4, 4, plain, 0, 0, 3, unsigned)      \
  X(virlan_barrett128_F64_95gs, 2, 128, 5, 4, fixed, 112, 0, 3, unsigned)    \
  X(virlan_barrett140_F64_95gs, 2, 140, 5, 5, fixed, 128, 1, 4, unsigned)    \
  X(virlan_barrett152_F64_95gs, 2, 152, 5, 5, plain, 0, 0, 4, unsigned)      \
  X(virlan_barrett160_F64_95gs, 2, 160, 6, 5, fixed, 144, 0, 4, unsigned)    \
  X(virlan_barrett140_F96_127gs, 3, 140, 5, 5, fixed, 128, 1, 3, unsigned)   \
  X(virlan_barrett152_F96_127gs, 3, 152, 5, 5, plain, 0, 0, 3, unsigned)     \
  X(virlan_barrett160_F96_127gs, 3, 160, 6, 5, fixed, 144, 0, 4, unsigned)   \
  X(virlan_barrett172_F96_127gs, 3, 172, 6, 6, fixed, 160, 1, 4, unsigned)   \
  X(virlan_barrett183_F96_127gs, 3, 183, 6, 6, plain, 0, 0, 4, unsigned)     \
  X(virlan_barrett172_F128_159gs, 4, 172, 6, 6, fixed, 160, 1, 4, unsigned)  \
  X(virlan_barrett183_F128_159gs, 4, 183, 6, 6, plain, 0, 0, 4, unsigned)    \
  X(virlan_barrett185_F128_159gs, 4, 185, 6, 6, plus4, 0, 0, 4, unsigned)    \
  X(virlan_barrett188_F128_159gs, 4, 188, 6, 6, per_step, 0, 0, 4, unsigned) \
  X(virlan_barrett192_F128_159gs, 4, 192, 7, 6, fixed, 176, 0, 4, unsigned)  \
  X(virlan_barrett204_F128_159gs, 4, 204, 7, 7, fixed, 192, 1, 4, unsigned)  \
  X(virlan_barrett215_F128_159gs, 4, 215, 7, 7, plain, 0, 0, 4, unsigned)    \
  X(virlan_barrett204_F160_191gs, 5, 204, 7, 7, fixed, 192, 1, 4, unsigned)  \
  X(virlan_barrett215_F160_191gs, 5, 215, 7, 7, plain, 0, 0, 4, unsigned)    \
  X(virlan_barrett217_F160_191gs, 5, 217, 7, 7, plus4, 0, 0, 4, unsigned)    \
  X(virlan_barrett220_F160_191gs, 5, 220, 7, 7, per_step, 0, 0, 4, unsigned) \
  X(virlan_barrett224_F160_191gs, 5, 224, 8, 7, fixed, 208, 0, 4, unsigned)  \
  X(virlan_barrett236_F160_191gs, 5, 236, 8, 8, fixed, 224, 1, 4, unsigned)  \
  X(virlan_barrett247_F160_191gs, 5, 247, 8, 8, plain, 0, 0, 4, unsigned)    \
  X(virlan_barrett236_F192_223gs, 6, 236, 8, 8, fixed, 224, 1, 4, unsigned)  \
  X(virlan_barrett247_F192_223gs, 6, 247, 8, 8, plain, 0, 0, 4, unsigned)    \
  X(virlan_barrett249_F192_223gs, 6, 249, 8, 8, plus4, 0, 0, 4, unsigned)    \
  X(virlan_barrett252_F192_223gs, 6, 252, 8, 8, per_step, 0, 0, 4, unsigned)

// The test configuration of a kernel from its line.
#define RUZO_FERMAT_CONFIG(U, W, style, S, all_ones, J) \
  fermat_config<barrett_config<U, W, barrett_##style, ((U) <= 4 ? 128 : 256), S, all_ones>, J>
