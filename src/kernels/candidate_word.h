// The word the kernel frame tests its candidates in: the plain word on the
// device, one candidate per thread; on the cpu build the lane word, eight
// candidates per call of a test.
#pragma once

#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

#if defined(__CUDACC__)
using candidate_word = unsigned;
#else
#include "kernels/lane_word.h"
using candidate_word = lane_word;
#endif

// Lane i of a wide integer of any word.
template <int N, typename Word>
RUZO_INLINE wide_int<N> wide_lane(const wide_int<N, Word> &x, int i)
{
  wide_int<N> r;
  RUZO_UNROLL
  for (int j = 0; j < N; ++j) r.w[j] = word_lane(x.w[j], i);
  return r;
}
