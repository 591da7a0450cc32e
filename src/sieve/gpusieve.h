// The GPU sieve: for each segment of a class, a bit array in which exactly the
// candidates k whose q has no prime factor from 13 up to the largest table
// prime keep a 1. The class launcher calls, per class: gpusieve_init,
// gpusieve_init_exponent, gpusieve_init_class, and per segment gpusieve and
// (for a short last one) gpusieve_clear_excess, with gpusieve_continue_class
// between two segments. Every call has finished on the device when it returns;
// those that launch return the runtime's error, 0 if none.
#pragma once

#include "run/mystuff.h"

// Rows of the calling host thread's tables; each sieve thread holds one
// prime of each row.
extern thread_local unsigned primes_per_thread;

// Builds the tables and the device buffers at the first class, and again when
// the automatically chosen prime count changes.
void gpusieve_init(mystuff_t *mystuff);
// Computes every prime's inverse of the step between two candidates of a
// class, when the exponent, the number type or the bit level changed.
int gpusieve_init_exponent(mystuff_t *mystuff);
// Every prime's first bit to clear for a class whose bit 0 is k_base.
int gpusieve_init_class(mystuff_t *mystuff, unsigned long long k_base);
// Moves the bits to clear on by one segment of gpu_sieve_size bits.
int gpusieve_continue_class(mystuff_t *mystuff);
// Sieves the first min(num_bits, gpu_sieve_size) bits of d_bitarray, in
// blocks of 65536 bits; the bits after them in the last block are 0.
int gpusieve(mystuff_t *mystuff, unsigned long long num_bits);
// Zeroes bits first_bit ... 32 * (end_bit / 32) - 1, the candidates past a
// class's end.
int gpusieve_clear_excess(mystuff_t *mystuff, unsigned long long first_bit,
                          unsigned long long end_bit);
// gpusieve_init where classes run side by side on threads of their own: the
// calling thread's sieve gets tables of its own but reads the prime table
// with the inverses of `owner`'s sieve (made ready by gpusieve_init_exponent
// for the level) instead of a copy, which every class set-up would stream
// through the caches again. Valid while the owner's tables stay; the
// owner's thread runs no class meanwhile.
void gpusieve_init_sharing(mystuff_t *mystuff, const mystuff_t *owner);
// Releases the device buffers and the host tables kept for the class
// threads; the next gpusieve_init builds everything anew.
void gpusieve_release(mystuff_t *mystuff);
