#include "gpu/cpu_fiber_stack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "driver/exit_status.h"

namespace {

constexpr size_t cache_line = 64;

}  // namespace

cpu_fiber_stack cpu_fiber_stack_map()
{
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (cpu_fiber_stack_bytes + page - 1) / page * page;
  cpu_fiber_stack stack{};
  stack.mapping_bytes = usable + page;
  stack.mapping = mmap(nullptr, stack.mapping_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack.mapping == MAP_FAILED || mprotect(stack.mapping, page, PROT_NONE) != 0) {
    // The device is out of memory (a limit on the process's memory, say).
    // Ended at once: an exit would run the pool's destructor, which waits
    // for this very worker.
    std::printf("ERROR: the CPU executor cannot map a %zu-byte stack (%s)\n", stack.mapping_bytes,
                std::strerror(errno));
    exit_from_any_thread(EXIT_STATUS_DEVICE_ERROR);
  }
  // Stacks grow downwards from the top of the mapping. Tops a whole number
  // of pages apart would all fall into the same few cache sets, and a block
  // switches between hundreds of them each round: each stack starts one
  // cache line lower than the one made before it.
  static thread_local unsigned made = 0;
  const size_t stagger = (made++ % (page / cache_line)) * cache_line;
  stack.context.size = usable - stagger;
  stack.context.sp = static_cast<char *>(stack.mapping) + stack.mapping_bytes - stagger;
  return stack;
}

void cpu_fiber_stack_unmap(cpu_fiber_stack *stack)
{
  munmap(stack->mapping, stack->mapping_bytes);
  stack->mapping = nullptr;
}
