// The checksum of a bit level's work: the sums of the candidates' mixes
// that the kernels leave for each class (kernels/residue_checksum.h),
// chained in class order with each class's index and count of tested
// candidates, so that a skipped, partly tested or repeated class changes it
// as surely as a wrong residue. Two correct runs of the same line with the
// same sieve settings give the same value on any backend and any number of
// workers, stopped and resumed or not.
#pragma once

struct range_checksum_t {
  unsigned long long value;   // the chain over the classes folded in so far
  unsigned long long tested;  // candidates tested in them
  int known;                  // 0 once classes were run that this record missed
};

// What the kernels left for one class, or for the part of it run so far.
struct class_checksum_t {
  unsigned long long mix_sum;  // the sum of the candidates' mixes, modulo 2^64
  unsigned long long tested;   // candidates tested
};

// The class's sum and count as the class launcher leaves them in h_RES.
class_checksum_t class_checksum_of(const unsigned *h_RES);

// The value of a range no class of which has been folded in.
void range_checksum_start(range_checksum_t *checksum);

// Folds in one whole class: its index, the sum of its candidates' mixes and
// its count of tested candidates.
void range_checksum_add_class(range_checksum_t *checksum, int class_index, class_checksum_t class_sum);

// The mix of one tested candidate (kernels/residue_checksum.h) as the host
// computes it: k and the `words` words of its final residue, least
// significant first, 1 <= words <= RESULT_WIDEST_NUMBER.
unsigned long long candidate_mix(unsigned long long k, const unsigned *residue, int words);
