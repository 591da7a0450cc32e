// The sieve's named constants and the layout of its two device tables, shared
// by the host code that builds them and the kernels that read them.
#pragma once

// One segment-sieve thread block sieves one block of candidates in shared
// memory.
constexpr int block_size_in_bytes = 8192;
constexpr int block_size = 8 * block_size_in_bytes;
constexpr int threadsPerBlock = 256;

// 4620 = 4 * 3 * 5 * 7 * 11: the class filter already removes what these
// divide, and the k of a class lie 4620 apart.
constexpr unsigned class_k_stride = 4620;
constexpr int primesNotSieved = 5;
// 13 ... 251 (prime indexes 5 ... 53) are sieved in registers.
constexpr int primesHandledWithSpecialCode = 49;
constexpr int primesBelow64K = 6542;
constexpr int primesBelow128K = 12251;
constexpr int primesBelow1M = 82025;

// Row numbers where the row groups change.
constexpr int sieving64KCrossover = 25;
constexpr int sieving128KCrossover = 47;
constexpr int sieving1MCrossover = 317;

// The primes below 256: the sieve prime count is 54 plus whole rows.
constexpr int primes_below_rows = primesNotSieved + primesHandledWithSpecialCode;
constexpr int first_row_group2 = sieving64KCrossover + 1;
constexpr int first_row_group3 = sieving128KCrossover + 1;
constexpr int first_row_group4 = sieving1MCrossover;

// pinfo: a header of 16-bit bits to clear of the special primes, then the
// rows. A plane holds one 32-bit word per thread.
constexpr int pinfo_header_bytes = 1024;
constexpr int plane_bytes = 4 * threadsPerBlock;
constexpr int group1_row_bytes = 2 * plane_bytes;
constexpr int full_row_bytes = 3 * plane_bytes;
constexpr int compressed_row_bytes = plane_bytes;

// rowinfo, in 32-bit words: four tables of one entry per row, then a pair of
// words for every prime index: the prime s and the step inverse v = step^-1
// mod s, each below 2^24, and above them j = -s^-1 mod 4620, which every
// class set-up needs: its low 8 bits above s, its high 5 above v. j depends
// on s alone, so the host writes it with the primes; v changes with the
// number, and the kernels that write it keep j's bits.
constexpr int max_rows = 4224;
constexpr int rowinfo_row_offset = 0;
constexpr int rowinfo_first_prime = 1 * max_rows;
constexpr int rowinfo_prime_step = 2 * max_rows;
constexpr int rowinfo_row_mask = 3 * max_rows;
constexpr int rowinfo_prime_table = 4 * max_rows;
constexpr unsigned prime_table_value_mask = 0x00FFFFFFu;
constexpr int prime_table_j_shift = 24;
constexpr int prime_table_j_low_bits = 8;

// After the prime table, from the next 64-byte boundary, the step lanes:
// the class step reads a prime and its 4620^-1 mod s for each thread, in the
// order in which the threads of a row serve primes. Per block of a
// bit-to-clear launch (0 the special primes, r + 1 row r), a plane of the
// primes of threads 0 ... 255, then a plane of their inverses; a block-0
// thread without a special prime has zeros. The prime table lists a row's
// primes a row-group size apart, each with words the step has no use for.
constexpr int step_lanes_align_words = 16;
constexpr int step_lanes_block_words = 2 * threadsPerBlock;

// Row masks: the bits of a row's first-plane word that are not the bit to
// clear.
constexpr unsigned group1_mask = 0xFFFF0000u;
constexpr unsigned group2_mask = 0xFFFC0000u;
constexpr unsigned group3_mask = 0xFFF00000u;
constexpr unsigned group4_mask = 0xFF000000u;

// Where dp and dr sit in a compressed word of each group.
constexpr int group2_dp_shift = 18;
constexpr int group2_dr_shift = 25;
constexpr int group3_dp_shift = 20;
constexpr int group3_dr_shift = 27;
constexpr int group4_dp_shift = 24;
constexpr int group4_dr_shift = 31;
constexpr unsigned compressed_dp_mask = 0x7F;
