// The BOINC API starts its timer thread with a stack of 32 KiB. A thread's
// stack also holds the program's thread-local memory, which in the cpu
// build (the executor's shared memory of a block) is several times that,
// so the thread could not start. Sizes this small are raised here, for the
// API and any other caller alike; larger ones pass unchanged.
#include <dlfcn.h>
#include <pthread.h>

namespace {

constexpr size_t smallest_stack = 1u << 20;

}  // namespace

extern "C" int pthread_attr_setstacksize(pthread_attr_t *attributes, size_t size)
{
  using setter_t = int (*)(pthread_attr_t *, size_t);
  static const setter_t system_setter =
      reinterpret_cast<setter_t>(dlsym(RTLD_NEXT, "pthread_attr_setstacksize"));
  return system_setter(attributes, size < smallest_stack ? smallest_stack : size);
}
