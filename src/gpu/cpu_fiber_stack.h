// Stacks for the fibers that run the threads of a block. Each is mapped once,
// with an inaccessible guard page below it so that a kernel overflowing its
// stack faults at once instead of overwriting a neighbour, and is kept for
// the life of its worker.
#pragma once

#include <cstddef>

#include <boost/context/stack_context.hpp>

#include "gpu/cpu_fiber_sanitizer.h"

// Room for a kernel's locals (a few kB of wide integers) and the calls it
// makes, with a wide margin; only the pages a fiber touches cost memory.
// AddressSanitizer pads every local with redzones, and the frame of the
// widest kernels' testing loop alone then takes some 64 kB.
#if defined(RUZO_ASAN_FIBERS)
constexpr size_t cpu_fiber_stack_bytes = 512 * 1024;
#else
constexpr size_t cpu_fiber_stack_bytes = 64 * 1024;
#endif

struct cpu_fiber_stack {
  void *mapping;
  size_t mapping_bytes;
  boost::context::stack_context context;  // the usable part, as Boost.Context sees it
};

// Maps a stack; a failure to map (the system is out of memory) ends the
// process with a message, since a block cannot run without its stacks.
cpu_fiber_stack cpu_fiber_stack_map();
void cpu_fiber_stack_unmap(cpu_fiber_stack *stack);

// The allocator Boost.Context is handed with a preallocated stack: the
// stacks belong to their worker, so a finished fiber gives nothing back.
struct cpu_fiber_stack_keeper {
  void deallocate(boost::context::stack_context &) noexcept {}
};
