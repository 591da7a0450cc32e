// Faults injected on purpose, for the tests that show the self-test and the
// host checks fail when the device goes wrong. Armed only by the environment
// variable RUZO_INJECT_FAULT, read once; unarmed, each hook is one test of a
// flag per segment or launch.
//
//   RUZO_INJECT_FAULT=residue:<kernel name>  every launch of that kernel
//       leaves its verification record with one bit of the residue flipped,
//       as an arithmetic fault of the kernel would;
//   RUZO_INJECT_FAULT=unrecorded:<kernel name>  the same for a candidate
//       that no record shows: only the launch's sum of mixes (the checksum
//       of its residues) changes;
//   RUZO_INJECT_FAULT=sieve:<k>  the sieve clears the bit of candidate k in
//       every segment that holds it, as a sieve fault would.
#pragma once

#include "kernels/kernel_table.h"
#include "run/mystuff.h"

// After the sieve of a segment whose bit 0 is k_base and which holds the k
// values of the class up to count of them.
void inject_sieve_fault(mystuff_t *mystuff, unsigned long long k_base, unsigned long long count);
// After a launch of kernel has finished.
void inject_residue_fault(mystuff_t *mystuff, const kernel_info_t *kernel);
