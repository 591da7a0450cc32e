#include "selftest/selftest.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bignum/decimal.h"
#include "bignum/result_layout.h"
#include "bignum/verify.h"
#include "driver/version.h"
#include "gpu/runtime.h"
#include "report/result_lines.h"
#include "run/class_launcher.h"
#include "run/k_range.h"
#include "selftest/host_candidate.h"
#include "selftest/host_checksum.h"
#include "selftest/sieve_check.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

#ifndef RUZO_BUILD_FLAGS
#define RUZO_BUILD_FLAGS ""
#endif

namespace {

// What one case saw.
struct case_outcome_t {
  int classes = 0;  // tested classes run
  int records = 0;  // verification records checked against the host
  int sieved = 0;   // classes whose sieve was checked bit by bit
  int summed = 0;   // candidates whose residues the host summed to their class's checksum
  bool factor_found = false;
  std::string failure;  // the first fault seen; empty: passed
};

__attribute__((format(printf, 2, 3))) void note_failure(case_outcome_t *outcome, const char *format, ...)
{
  if (!outcome->failure.empty()) return;
  char text[1024];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  outcome->failure = text;
}

std::string decimal(unsigned *dn)
{
  char text[DECIMAL_TEXT_SIZE];
  dn_print(dn, text);
  return text;
}

// Every launch's verification record: it must stand for a candidate of the
// segment, and its residue must be the host's.
void check_launch(void *context, mystuff_t *mystuff, unsigned long long k_base, unsigned long long count,
                  int words)
{
  auto *outcome = static_cast<case_outcome_t *>(context);
  record_check_t check;
  const record_verdict_t verdict = check_verification_record(mystuff, count, words, &check);
  switch (verdict) {
    case record_skipped:
      return;
    case record_passed:
      break;
    case record_unreadable:
      note_failure(outcome, "verification record not read: %s", gpu_get_error_string(check.error));
      return;
    case record_bad_width:
      note_failure(outcome, "verification record of %u words per number, expected %d", check.words, words);
      return;
    case record_class_divisor:
    case record_sieve_divisor:
      note_failure(outcome, "tested q = %s, divisible by %u, which the %s removes", decimal(check.q).c_str(),
                   check.divisor, verdict == record_class_divisor ? "class filter" : "sieve");
      return;
    case record_wrong_residue:
      note_failure(outcome, "q = %s: residue %s from the device, %s expected", decimal(check.q).c_str(),
                   decimal(check.residue).c_str(), decimal(check.expected).c_str());
      return;
  }
  unsigned long long k;
  const bool in_segment = candidate_k(mystuff->fermat, mystuff->exponent, check.q, &k) && k >= k_base &&
                          (k - k_base) % NUM_CLASSES == 0 && (k - k_base) / NUM_CLASSES < count;
  if (!in_segment)
    note_failure(outcome, "verification record of q = %s, not a candidate of the segment from k = %llu",
                 decimal(check.q).c_str(), k_base);
  ++outcome->records;
}

// The factors of the class just run: only the case's published factor may
// be among them, named for the number it divides.
void read_factors(mystuff_t *mystuff, const selftest_case_t &c, case_outcome_t *outcome)
{
  const unsigned count = mystuff->h_RES[0];
  if (count == 0) return;
  if (count > RESULT_FACTOR_SLOTS || mystuff->h_RES[1] != static_cast<unsigned>(c.kernel->words)) {
    note_failure(outcome, "%u factors of %u words reported in one class", count, mystuff->h_RES[1]);
    return;
  }
  for (unsigned i = 0; i < count; ++i) {
    unsigned q[DN_WORDS];
    factor_words(mystuff, i, q);
    // Named as the factor line names it, from the host's own check.
    const factor_kind_t kind = classify_factor(mystuff->fermat, mystuff->exponent, q);
    char number[80];
    factor_number_name(mystuff, &kind, number, sizeof(number));
    const std::string line = std::string(number) + " " + factor_kind_verb(&kind) + ": " + decimal(q);
    const std::string expected =
        c.factor == nullptr ? "" : std::string(c.factor->number) + " has a factor: " + c.factor->q;
    if (kind.divides && line == expected && !outcome->factor_found)
      outcome->factor_found = true;
    else if (kind.divides)
      note_failure(outcome, "reported \"%s\", which is not the factor expected", line.c_str());
    else
      note_failure(outcome, "reported %s as a factor, which divides no number of the line", decimal(q).c_str());
  }
}

// Reads the case's line as the work queue would and sets up the record for
// its one bit level; false (with the failure noted) when the line is not
// the run the case stands for.
bool set_up_run(mystuff_t *mystuff, const selftest_case_t &c, k_range_t *k, case_outcome_t *outcome)
{
  if (c.line.empty()) {
    note_failure(outcome, "no bit level of the kernel is accepted on a worktodo line");
    return false;
  }
  assignment_t a;
  size_t rest;
  const bool decoded = decode_worktodo_line(c.line.c_str(), &a, &rest) == LINE_OK;
  const int fermat = decoded && a.type == ASSIGNMENT_FERMAT ? 1 : 0;
  if (!decoded || !valid_assignment(fermat, a.exponent, a.bit_min, a.bit_max, a.k_max, 0)) {
    note_failure(outcome, "the line is not a valid assignment");
    return false;
  }
  // The first bit level, as the run takes it, must hold the line's k range.
  const int stage = a.bit_min + 1;
  *k = effective_k_range(fermat, a.exponent, a.bit_min, stage, a.k_min, a.k_max);
  const k_range_t whole = effective_k_range(fermat, a.exponent, a.bit_min, a.bit_max, a.k_min, a.k_max);
  if (k->lo != whole.lo || k->hi != whole.hi) {
    note_failure(outcome, "the line's k range reaches beyond its first bit level");
    return false;
  }
  mystuff->fermat = fermat;
  mystuff->exponent = a.exponent;
  mystuff->bit_min = a.bit_min;
  mystuff->bit_max = a.bit_max;
  mystuff->bit_max_stage = stage;
  mystuff->k_min = a.k_min;
  mystuff->k_max = a.k_max;
  std::snprintf(mystuff->number_name, sizeof(mystuff->number_name), fermat ? "k*2^%u+1" : "MM%u", a.exponent);
  const kernel_info_t *selected = select_kernel(fermat, a.exponent, stage);
  if (selected != c.kernel) {
    note_failure(outcome, "the line selects %s", selected == nullptr ? "no kernel" : selected->name);
    return false;
  }
  return true;
}

// The sieve of the class just run, whose last segment is still in the bit
// array, against the host's.
void check_class_sieve(mystuff_t *mystuff, unsigned long long k_start, unsigned long long k_max,
                       case_outcome_t *outcome)
{
  const unsigned long long count = (k_max - k_start) / NUM_CLASSES + 1;
  const unsigned long long segment = static_cast<unsigned long long>(mystuff->gpu_sieve_size);
  const unsigned long long earlier = (count - 1) / segment * segment;
  const sieve_mismatch_t m = check_sieved_segment(mystuff, k_start + NUM_CLASSES * earlier, count - earlier);
  ++outcome->sieved;
  if (m.found && m.kept)
    note_failure(outcome, "the sieve kept k = %llu, whose q is divisible by %u", m.k, m.prime);
  else if (m.found)
    note_failure(outcome, "the sieve removed k = %llu, whose q has no factor among the sieve primes", m.k);
}

// The checksum of the class just run against the host's residues of every
// candidate its sieve keeps: every tested candidate, not only the recorded
// ones, and every segment of the class.
void check_class_checksum(const mystuff_t *mystuff, unsigned long long k_start, unsigned long long k_max,
                          int words, case_outcome_t *outcome)
{
  const class_checksum_t device = class_checksum_of(mystuff->h_RES);
  const class_checksum_t host = host_class_checksum(mystuff, k_start, k_max, words);
  if (device.mix_sum != host.mix_sum || device.tested != host.tested)
    note_failure(outcome,
                 "checksum of the class from k = %llu: %016llx over %llu candidates from the device, "
                 "%016llx over %llu from the host's residues",
                 k_start, device.mix_sum, device.tested, host.mix_sum, host.tested);
  outcome->summed += static_cast<int>(host.tested);
}

case_outcome_t run_case(mystuff_t *mystuff, const selftest_case_t &c)
{
  case_outcome_t outcome;
  k_range_t k;
  if (!set_up_run(mystuff, c, &k, &outcome)) return outcome;

  const launch_check_t every_launch{check_launch, &outcome};
  // The first classes of the case, and the class that holds its factor.
  for (int i = 0; i < NUM_CLASSES; ++i) {
    if (!class_needed(mystuff->fermat, mystuff->exponent, k.lo, i)) continue;
    const unsigned long long k_start = k.lo + static_cast<unsigned long long>(i);
    const bool holds_factor =
        c.factor != nullptr && c.factor->k >= k_start && (c.factor->k - k_start) % NUM_CLASSES == 0;
    if (outcome.classes >= c.classes && !holds_factor) continue;
    ++outcome.classes;
    unsigned long long resume_at;  // never set: no stop inside a class here
    const int error = run_class(k_start, k.hi, mystuff, nullptr, &resume_at, &every_launch);
    if (error != 0) {
      note_failure(&outcome, "the device reported error %d: %s", error, gpu_get_error_string(error));
      break;
    }
    read_factors(mystuff, c, &outcome);

    if (k_start <= k.hi && (outcome.sieved < c.sieve_sample || holds_factor))
      check_class_sieve(mystuff, k_start, k.hi, &outcome);
    // After the sieve's check, whose finding says more when both fail.
    check_class_checksum(mystuff, k_start, k.hi, c.kernel->words, &outcome);
  }
  if (c.factor != nullptr && !outcome.factor_found)
    note_failure(&outcome, "expected \"%s has a factor: %s\", found none", c.factor->number, c.factor->q);
  if (outcome.records == 0) note_failure(&outcome, "no verification record to check");
  return outcome;
}

}  // namespace

int run_selftest(mystuff_t *mystuff, int device, selftest_length_t length)
{
  // The settings of a run without ruzo.ini, but for the sieve's segment.
  mystuff->gpu_sieve_size = selftest_sieve_size;
  mystuff->gpu_sieve_processing_size = 8 << 10;
  mystuff->checkpoints = 0;
  mystuff->stages = 1;

  const std::vector<selftest_case_t> cases = selftest_cases(length);
  int failed = 0, classes = 0, records = 0, sieved = 0, summed = 0;
  std::printf("Self-test: %d cases\n", static_cast<int>(cases.size()));
  for (const selftest_case_t &c : cases) {
    const case_outcome_t outcome = run_case(mystuff, c);
    classes += outcome.classes;
    records += outcome.records;
    sieved += outcome.sieved;
    summed += outcome.summed;
    const bool passed = outcome.failure.empty();
    if (!passed) ++failed;
    if (!passed || mystuff->verbosity > 0) {
      std::printf("%-4s %-30s %-8s %-48s %d classes, %d residues, %d sieved, %d summed", passed ? "ok" : "FAIL",
                  c.kernel != nullptr ? c.kernel->name : "(no kernel)", c.what, c.line.c_str(), outcome.classes,
                  outcome.records, outcome.sieved, outcome.summed);
      if (!passed) std::printf(": %s", outcome.failure.c_str());
      std::printf("\n");
    }
  }

  gpu_device_properties_t properties;
  gpu_get_device_properties(&properties, device);
  if (failed == 0)
    std::printf("Self-test passed: all %d cases", static_cast<int>(cases.size()));
  else
    std::printf("Self-test FAILED: %d of %d cases", failed, static_cast<int>(cases.size()));
  std::printf(" (%d classes, %d recorded residues checked by the host and %d more summed to the classes'"
              " checksums, %d classes sieved by the host too)\n",
              classes, records, summed, sieved);
  std::printf("  device %d: %s, backend %s, build %s %s%s%s\n", device, properties.name, RUZO_BACKEND_NAME, RUZO_NAME,
              RUZO_VERSION, *RUZO_BUILD_FLAGS ? " " : "", RUZO_BUILD_FLAGS);
  return failed == 0 ? 0 : 1;
}
