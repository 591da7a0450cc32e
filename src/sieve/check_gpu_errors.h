// The sieve's check of a runtime result: anything but success ends the
// process, since a table that failed to reach the device would sieve wrongly.
#pragma once

// Returns for 0; otherwise prints "<file>(<line>) : CUDA Runtime API error
// <code>: <text>." to standard error and ends the process with the status
// of a device that failed during the run.
void __checkCudaErrors(int code, const char *file, int line);

#define checkCudaErrors(call) __checkCudaErrors((call), __FILE__, __LINE__)
