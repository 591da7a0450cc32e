/*
 * Recomputes a class's checksum without the device's results: the host's sieve picks the
 * candidates, parallel items add up the mixes of their residues, and the self-test compares sum
 * and count with the device's.
 */
#include "selftest/host_checksum.h"

#include <atomic>
#include <vector>

#include "bignum/dn.h"
#include "bignum/verify.h"
#include "gpu/runtime.h"
#include "selftest/host_candidate.h"
#include "selftest/sieve_check.h"

namespace {

struct checksum_work {
  const mystuff_t *mystuff;
  const std::vector<unsigned long long> *survivors;
  int words;
  std::atomic<unsigned long long> mix_sum{0};
};

void mix_candidate(void *context, size_t item)
{
  auto *work = static_cast<checksum_work *>(context);
  const mystuff_t *m = work->mystuff;
  const unsigned long long k = (*work->survivors)[item];
  unsigned q[DN_WORDS], x[DN_PRODUCT_WORDS];
  host_candidate(m->fermat, m->exponent, k, q);
  candidate_residue(m->fermat, m->exponent, q, x);
  // Below q, so within the kernel's words; the words above it are zero.
  unsigned residue[DN_WORDS] = {};
  // x keeps its length in x[0] and its words from x[1] on, while residue starts at index 0.
  for (unsigned i = 0; i < x[0]; ++i) residue[i] = x[i + 1];
  // Addition gives the same sum in whatever order the threads finish, so relaxed ordering is
  // enough.
  work->mix_sum.fetch_add(candidate_mix(k, residue, work->words), std::memory_order_relaxed);
}

}  // namespace

class_checksum_t host_class_checksum(const mystuff_t *mystuff, unsigned long long k_start,
                                     unsigned long long k_max, int words)
{
  // Keeps the unsigned subtraction below from wrapping.
  if (k_start > k_max) return {0, 0};
  const unsigned long long count = (k_max - k_start) / NUM_CLASSES + 1;
  const std::vector<unsigned> divisors = host_sieve_divisors(mystuff, k_start, count);
  std::vector<unsigned long long> survivors;
  for (unsigned long long j = 0; j < count; ++j)
    if (divisors[j] == 0) survivors.push_back(k_start + NUM_CLASSES * j);
  checksum_work work;
  work.mystuff = mystuff;
  work.survivors = &survivors;
  work.words = words;
  // work and survivors are locals, so every item must be finished when this returns.
  gpu_host_parallel_for(survivors.size(), mix_candidate, &work);
  return {work.mix_sum.load(), survivors.size()};
}
