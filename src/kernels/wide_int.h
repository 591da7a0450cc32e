// Fixed-width unsigned integers of 32-bit words, least significant word
// first, as the kernels keep them in registers. int96 also carries k from the
// host to the kernels.
#pragma once

template <int Words, typename Word = unsigned>
struct wide_int {
  Word w[Words];
};

using int96 = wide_int<3>;
using int128 = wide_int<4>;
using int160 = wide_int<5>;
using int192 = wide_int<6>;
using int224 = wide_int<7>;
using int256 = wide_int<8>;
using int288 = wide_int<9>;
using int320 = wide_int<10>;
using int352 = wide_int<11>;
using int384 = wide_int<12>;
using int416 = wide_int<13>;
using int448 = wide_int<14>;
using int480 = wide_int<15>;
using int512 = wide_int<16>;
