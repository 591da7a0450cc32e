// The fifteen double-Mersenne kernels as configurations of one family, in the
// order of the selection table: p; U and W, the style, E0 and the constant S
// with its dividend (barrett_config); how multiples of q are formed and the
// words of q0; steps per pass of the loop (0: all unrolled); the minimum
// resident blocks per multiprocessor.
#pragma once

#include "kernels/mersenne_candidate.h"

using virlan_barrett89_M31gs_config =
    mersenne_config<31, barrett_config<3, 3, barrett_plain, 128>, mersenne_negated_special, 2, 0, 3>;
using virlan_barrett96_M31gs_config = mersenne_config<31, barrett_config<4, 3, barrett_fixed, 128, 80, false>,
                                                      mersenne_negated_special, 2, 0, 3>;
using virlan_barrett108_M61gs_config = mersenne_config<61, barrett_config<4, 4, barrett_fixed, 128, 96, true>,
                                                       mersenne_negated_special, 1, 0, 3>;
using virlan_barrett120_M61gs_config =
    mersenne_config<61, barrett_config<4, 4, barrett_plain, 128>, mersenne_negated_special, 1, 2, 3>;
using virlan_barrett128_M61gs_config =
    mersenne_config<61, barrett_config<5, 4, barrett_fixed, 256, 112, false>, mersenne_negated_general, 5, 4,
                    4>;
using virlan_barrett128_M89gs_config =
    mersenne_config<89, barrett_config<5, 4, barrett_fixed, 256, 112, false>, mersenne_negated_general, 5, 4,
                    4>;
using virlan_barrett140_M89gs_config =
    mersenne_config<89, barrett_config<5, 5, barrett_fixed, 256, 128, true>, mersenne_negated_special, 4, 0,
                    3>;
using virlan_barrett152_M89gs_config =
    mersenne_config<89, barrett_config<5, 5, barrett_plain, 256>, mersenne_negated_special, 4, 4, 3>;
using virlan_barrett160_M89gs_config =
    mersenne_config<89, barrett_config<6, 5, barrett_fixed, 256, 144, false>, mersenne_negated_special, 4, 4,
                    4>;
using virlan_barrett152_M107gs_config =
    mersenne_config<107, barrett_config<5, 5, barrett_plain, 256>, mersenne_split_q, 4, 4, 4>;
using virlan_barrett160_M107gs_config =
    mersenne_config<107, barrett_config<6, 5, barrett_fixed, 256, 144, false>, mersenne_split_q, 4, 4, 3>;
using virlan_barrett172_M107gs_config =
    mersenne_config<107, barrett_config<6, 6, barrett_fixed, 256, 160, true>, mersenne_split_q, 3, 0, 3>;
using virlan_barrett183_M127gs_config =
    mersenne_config<127, barrett_config<6, 6, barrett_plain, 256>, mersenne_split_q, 3, 4, 3>;
using virlan_barrett185_M127gs_config =
    mersenne_config<127, barrett_config<6, 6, barrett_plus4, 256>, mersenne_split_q, 3, 4, 4>;
using virlan_barrett188_M127gs_config =
    mersenne_config<127, barrett_config<6, 6, barrett_per_step, 256>, mersenne_split_q, 3, 2, 3>;
