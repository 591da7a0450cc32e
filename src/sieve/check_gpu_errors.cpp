#include "sieve/check_gpu_errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/exit_status.h"
#include "gpu/runtime.h"

void __checkCudaErrors(int code, const char *file, int line)
{
  if (code == gpu_success) return;
  // The name only: the build directory says nothing to a user.
  const char *slash = std::strrchr(file, '/');
  std::fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", slash ? slash + 1 : file, line, code,
               gpu_get_error_string(code));
  exit_from_any_thread(EXIT_STATUS_DEVICE_ERROR);
}
