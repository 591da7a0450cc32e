// The program's identity, as banner, help text and result lines print it.
#pragma once

#define RUZO_NAME "ruzo"
#define RUZO_VERSION "0.28"
// Where the build runs its kernels.
#if defined(RUZO_BACKEND_CUDA)
#define RUZO_BACKEND_NAME "cuda"
#else
#define RUZO_BACKEND_NAME "cpu"
#endif
// Threads per block of the factor-test kernels.
#define THREADS_PER_BLOCK 256
