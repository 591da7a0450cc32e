// Where things sit in the result buffer that the factor-test kernels fill:
// word 0 counts the factors, word 1 holds W (words per number), ten factor
// slots of W words follow from word 2, and the verification record of one
// exponentiation (W, then q and its residue, W words each) comes after them.
//
// Ten slots of 8 words end at word 81, so for W = 8 the record moves from
// word 80 to word 82 and the host copies 82 factor-area words; the buffer's
// 100 words still hold it (words 82..98).
//
// Words 100 .. 103 carry the checksum of the class's work (see
// kernels/residue_checksum.h): the sum of the candidates' mixes, then the
// number of candidates tested, each 64 bits, low word first, at an even word
// so that the kernels add to them with 64-bit atomics.
#pragma once

#define RESULT_FACTOR_SLOTS 10
// The factor count of a class wraps to 0 past this value, so no class
// reports more.
#define RESULT_FACTOR_COUNT_LIMIT 10000
// The widest numbers a kernel stores, in words.
#define RESULT_WIDEST_NUMBER 8

// Words 0 .. n - 1 of the factor area for W words per number.
constexpr int factor_area_words(int words)
{
  return 2 + RESULT_FACTOR_SLOTS * words > 80 ? 2 + RESULT_FACTOR_SLOTS * words : 80;
}

// The word that holds W at the start of the verification record.
constexpr int verification_record_offset(int words) { return factor_area_words(words); }

// The checksum words: sum of the mixes at +0, candidates tested at +2.
#define RESULT_CHECKSUM_WORD 100
#define RESULT_CHECKSUM_WORDS 4
