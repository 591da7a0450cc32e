/*
 * Damages device memory on request so that the checks have something to catch. The environment
 * setting is parsed into one fault, which both hooks consult: one clears a bit of the sieve's
 * output before the candidates are tested, the other alters a finished launch's checksum or
 * verification record. Each copies the words it needs to the host and writes back just the one it
 * changed.
 */
#include "selftest/injected_faults.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "bignum/result_layout.h"
#include "gpu/runtime.h"

namespace {

// kernel_name belongs to residue and unrecorded, k to sieve.
struct injected_fault {
  enum { none, residue, unrecorded, sieve } kind = none;
  std::string kernel_name;
  unsigned long long k = 0;
};

injected_fault read_fault()
{
  injected_fault fault;
  const char *setting = std::getenv("RUZO_INJECT_FAULT");
  if (setting == nullptr) return fault;
  // The length compared is also the offset of the value, so both must change with the prefix. A
  // setting that matches no prefix leaves kind at none.
  if (std::strncmp(setting, "residue:", 8) == 0) {
    fault.kind = injected_fault::residue;
    fault.kernel_name = setting + 8;
  } else if (std::strncmp(setting, "unrecorded:", 11) == 0) {
    fault.kind = injected_fault::unrecorded;
    fault.kernel_name = setting + 11;
  } else if (std::strncmp(setting, "sieve:", 6) == 0) {
    fault.kind = injected_fault::sieve;
    fault.k = std::strtoull(setting + 6, nullptr, 10);
  }
  return fault;
}

const injected_fault &armed_fault()
{
  // Initialised on the first call, so later changes to the environment have no effect.
  static const injected_fault fault = read_fault();
  return fault;
}

}  // namespace

void inject_sieve_fault(mystuff_t *mystuff, unsigned long long k_base, unsigned long long count)
{
  const injected_fault &fault = armed_fault();
  if (fault.kind != injected_fault::sieve) return;
  // count may reach past this segment, but the bit array is used for gpu_sieve_size bits at most.
  const unsigned long long bits = count < static_cast<unsigned long long>(mystuff->gpu_sieve_size)
                                      ? count
                                      : static_cast<unsigned long long>(mystuff->gpu_sieve_size);
  // The lower bound is tested first because the unsigned difference would wrap. A remainder means
  // that k belongs to another class.
  if (fault.k < k_base || (fault.k - k_base) % NUM_CLASSES != 0) return;
  // A k that lies 70 * NUM_CLASSES above k_base has bit 70, which is bit 6 of word 2.
  const unsigned long long bit = (fault.k - k_base) / NUM_CLASSES;
  if (bit >= bits) return;
  unsigned word;
  gpu_copy_to_host(&word, mystuff->d_bitarray + bit / 32, sizeof(word));
  // The other 31 candidates of the word keep their state.
  word &= ~(1u << (bit % 32));
  gpu_copy_to_device(mystuff->d_bitarray + bit / 32, &word, sizeof(word));
}

void inject_residue_fault(mystuff_t *mystuff, const kernel_info_t *kernel)
{
  const injected_fault &fault = armed_fault();
  if (fault.kind == injected_fault::none || fault.kind == injected_fault::sieve || fault.kernel_name != kernel->name)
    return;
  if (fault.kind == injected_fault::unrecorded) {
    // A wrong residue changes its candidate's mix, and so the sum; added,
    // not flipped, so that the launches of a class of several segments do
    // not undo each other's change.
    unsigned low;
    gpu_copy_to_host(&low, mystuff->d_RES + RESULT_CHECKSUM_WORD, sizeof(low));
    // At the largest value this wraps to 0 without a carry into the next word, which still changes
    // the sum.
    low += 1u;
    gpu_copy_to_device(mystuff->d_RES + RESULT_CHECKSUM_WORD, &low, sizeof(low));
    return;
  }
  // A record that stands for no tested candidate (q = 0) is left alone.
  const int w = kernel->words;
  // One leading word, then w words of q and w of the residue: for w = 3, q is in 1 .. 3 and the
  // residue in 4 .. 6.
  unsigned record[1 + 2 * RESULT_WIDEST_NUMBER];
  unsigned *device_record = mystuff->d_RES + verification_record_offset(w);
  gpu_copy_to_host(record, device_record, (1 + 2 * w) * sizeof(unsigned));
  bool tested = false;
  for (int i = 0; i < w; ++i) tested = tested || record[1 + i] != 0;
  if (!tested) return;
  // Flipping a bit always yields a different residue, while q stays intact and still names a real
  // candidate.
  record[1 + w] ^= 1u;
  gpu_copy_to_device(device_record + 1 + w, record + 1 + w, sizeof(unsigned));
}
