#include "selftest/host_checksum.h"

#include <atomic>

#include "bignum/dn.h"
#include "gpu/runtime.h"
#include "kernels/residue_checksum.h"
#include "selftest/host_candidate.h"

namespace {

struct checksum_work {
  const mystuff_t *mystuff;
  const std::vector<unsigned long long> *survivors;
  int words;
  std::atomic<unsigned long long> mix_sum{0};
};

// The mix of k and a residue of W words (a normalised dn number).
template <int W>
unsigned long long mix_of(unsigned long long k, const unsigned *residue)
{
  wide_int<W> r{};
  for (unsigned i = 0; i < residue[0] && i < static_cast<unsigned>(W); ++i) r.w[i] = residue[i + 1];
  const wide_int<2> k_words{{static_cast<unsigned>(k), static_cast<unsigned>(k >> 32)}};
  return residue_mix_sum(mix_residue<W, unsigned>(k_words, r), 1);
}

unsigned long long mix_of_width(int words, unsigned long long k, const unsigned *residue)
{
  switch (words) {
    case 3:
      return mix_of<3>(k, residue);
    case 4:
      return mix_of<4>(k, residue);
    case 5:
      return mix_of<5>(k, residue);
    case 6:
      return mix_of<6>(k, residue);
    case 7:
      return mix_of<7>(k, residue);
    default:
      return mix_of<8>(k, residue);
  }
}

void mix_candidate(void *context, size_t item)
{
  auto *work = static_cast<checksum_work *>(context);
  const mystuff_t *m = work->mystuff;
  const unsigned long long k = (*work->survivors)[item];
  unsigned q[DN_WORDS], residue[DN_PRODUCT_WORDS];
  host_candidate(m->fermat, m->exponent, k, q);
  dn_power_of_two_tower(residue, m->fermat ? m->exponent - 2 : m->exponent, q);
  dn_normalise(residue);
  work->mix_sum.fetch_add(mix_of_width(work->words, k, residue), std::memory_order_relaxed);
}

}  // namespace

class_checksum_t host_class_checksum(const mystuff_t *mystuff, const std::vector<unsigned long long> &survivors,
                                     int words)
{
  checksum_work work;
  work.mystuff = mystuff;
  work.survivors = &survivors;
  work.words = words;
  gpu_host_parallel_for(survivors.size(), mix_candidate, &work);
  return {work.mix_sum.load(), survivors.size()};
}
