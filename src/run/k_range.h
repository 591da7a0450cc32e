// k bounds of a bit level and the class filter: the single definition of a
// run's k range, used by the driver, the run, checkpoints and result lines.
#pragma once

// Smallest k whose candidate q lies at or above 2^bit (exact).
// Double Mersenne numbers: p is 31, 61, 89, 107 or 127 (any other ends the
// process) and bit at most p + 64, where k still fits 64 bits.
unsigned long long calculate_k_min(int fermat, int exponent, int bit);
// Largest k whose candidate q lies below 2^bit (exact; 2^64 - 1 for Fermat
// levels 64 bits above n).
unsigned long long calculate_k_max(int fermat, int exponent, int bit);
// 1 when class class_index (k = k_min + class_index + 4620 j) can hold factors.
int class_needed(int fermat, unsigned exponent, unsigned long long k_min, int class_index);

struct k_range_t {
  unsigned long long lo;
  unsigned long long hi;
};

// The computed bounds of bit_lo..bit_hi narrowed by the line's own bounds
// (0 = none).
k_range_t effective_k_range(int fermat, unsigned exponent, int bit_lo, int bit_hi,
                            unsigned long long line_k_min, unsigned long long line_k_max);
