// Checkpoint files: one CRC-protected line per number ("M127.ckp",
// "F130.ckp") telling how far the run of a bit level has come.
#pragma once

#include <cstddef>

// The file of this number, "M127.ckp" or "F130.ckp".
void checkpoint_name(int fermat, unsigned exponent, char *name, size_t size);

unsigned checkpoint_checksum(const char *text, unsigned length);

// k_min and k_max are the line's own bounds (0 = none). With candidates_done
// 0 the line says that class_index is the last finished class; otherwise
// that class_index is under way and its first candidates_done candidates
// (k = class start + 4620 j for j below it) are tested, a line that a reader
// of class boundaries only rejects. Replaces the file in one step, so a
// crash leaves the old checkpoint or the new one. Returns 0, or 1 after the
// warning that the file could not be written.
int checkpoint_write(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                     unsigned long long k_max, int class_index, int factors,
                     unsigned long long candidates_done);
// 1 when a file matches this run exactly, with its class, factor count and
// candidates done as the writer took them; 0 otherwise (class -1, factors 0,
// candidates done 0).
int checkpoint_read(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                    unsigned long long k_max, int nocheck, int *class_index, int *factors,
                    unsigned long long *candidates_done);
// Removes the file, and the temporary one a write cut short left behind.
void checkpoint_delete(int fermat, unsigned exponent);
