// The checksum of a class's work as the host computes it: the residue of
// every candidate the sieve keeps, from the host's big numbers, mixed and
// summed as the kernels do it.
#pragma once

#include <vector>

#include "run/mystuff.h"
#include "run/range_checksum.h"

// For the candidates k of `survivors` (all the class tests) and a kernel of
// `words` words per number; the residues are computed on the threads the
// device lends to host work.
class_checksum_t host_class_checksum(const mystuff_t *mystuff, const std::vector<unsigned long long> &survivors,
                                     int words);
