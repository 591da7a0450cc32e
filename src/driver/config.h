// The settings file ruzo.ini: key=value lines, each key read on its own.
#pragma once

#include "run/mystuff.h"

#define INI_FILE "ruzo.ini"

// Fills every setting of the record, warning about missing or clamped
// values; always returns 0.
int read_config(mystuff_t *mystuff);

// Both readers read a regular file only, of at most INI_FILE_MAX_BYTES;
// any other counts as missing.
// 0 when a line "key=<number>" exists (the first readable one wins), else 1.
int my_read_int(const char *filename, const char *key, int *value);
// 0 when a line "key=<text>" gives a non-empty text (without its line end
// and a carriage return before it; at most max_len - 1 characters are
// kept), else 1.
int my_read_string(const char *filename, const char *key, char *buffer, unsigned max_len);
