// Checkpoint files: one CRC-protected line per number ("M127.ckp",
// "F130.ckp") telling how far the run of a bit level has come.
#pragma once

unsigned checkpoint_checksum(const char *text, unsigned length);

// k_min and k_max are the line's own bounds (0 = none). Replaces the file in
// one step, so a crash leaves the old checkpoint or the new one. Returns 0,
// or 1 after the warning that the file could not be written.
int checkpoint_write(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                      unsigned long long k_max, int class_index, int factors);
// 1 when a file matches this run exactly, with its last finished class and
// factor count; 0 otherwise (class -1, factors 0).
int checkpoint_read(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                    unsigned long long k_max, int nocheck, int *class_index, int *factors);
// Removes the file, and the temporary one a write cut short left behind.
void checkpoint_delete(int fermat, unsigned exponent);
