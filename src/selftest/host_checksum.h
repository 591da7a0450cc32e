// The checksum of a class's work as the host computes it: the residue of
// every candidate the host's own sieve keeps, from the host's big numbers,
// mixed and summed as the kernels do it.
#pragma once

#include "run/mystuff.h"
#include "run/range_checksum.h"

// What a correct device leaves for the class run from k_start up to k_max
// with a kernel of `words` words per number; the sieve and the residues are
// computed on the threads the device lends to host work.
class_checksum_t host_class_checksum(const mystuff_t *mystuff, unsigned long long k_start,
                                     unsigned long long k_max, int words);
