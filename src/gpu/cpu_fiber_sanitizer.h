// What the sanitizers must be told when a worker switches between its own
// stack and its fibers' stacks. They assume one stack per thread: unwarned,
// AddressSanitizer takes a fiber's stack for a wild region (a fiber calling
// a function that does not return makes it drop its checks of the stack,
// and the use-after-return frames of one fiber are freed under another),
// and ThreadSanitizer interleaves the call stacks of all fibers of a worker.
//
// Every execution context of a worker, its own and one per fiber stack, has
// a record; a suspended fiber carries the record of its stack, and the
// running context announces each switch. Without sanitizers the records
// are empty and every call compiles to nothing, so the executor's switches
// cost what they cost before.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RUZO_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUZO_ASAN_FIBERS 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define RUZO_TSAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUZO_TSAN_FIBERS 1
#endif
#endif

#if defined(RUZO_ASAN_FIBERS) || defined(RUZO_TSAN_FIBERS)
#define RUZO_FIBER_SANITIZER 1
#endif

#if defined(RUZO_ASAN_FIBERS)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(RUZO_TSAN_FIBERS)
#include <sanitizer/tsan_interface.h>
#endif

// One execution context.
struct cpu_fiber_context {
#if defined(RUZO_ASAN_FIBERS)
  const void *stack_bottom = nullptr;  // lowest address; the worker's own is learned at its first switch
  size_t stack_size = 0;
  void *fake_stack = nullptr;  // its use-after-return frames while it is switched out
#endif
#if defined(RUZO_TSAN_FIBERS)
  void *tsan_fiber = nullptr;
#endif
};

// What a suspended context carries: the record of the stack it is on. Meant
// as a base class, so that without sanitizers it takes no room.
struct cpu_fiber_marks {
#if defined(RUZO_FIBER_SANITIZER)
  cpu_fiber_context *context = nullptr;
#endif
};

// Per worker: its own context, and which one runs.
struct cpu_fiber_tracker {
#if defined(RUZO_FIBER_SANITIZER)
  cpu_fiber_context own;
  cpu_fiber_context *running = &own;
  cpu_fiber_context *switched_from = nullptr;
#endif
};

// On the worker, before its first switch.
inline void cpu_fiber_tracker_init(cpu_fiber_tracker *tracker)
{
#if defined(RUZO_TSAN_FIBERS)
  tracker->own.tsan_fiber = __tsan_get_current_fiber();
#endif
  (void)tracker;
}

// A fiber stack whose usable part starts at `bottom`, and the marks of the
// fiber made on it.
inline void cpu_fiber_context_of_stack(cpu_fiber_context *context, cpu_fiber_marks *marks, const void *bottom,
                                       size_t size)
{
#if defined(RUZO_ASAN_FIBERS)
  context->stack_bottom = bottom;
  context->stack_size = size;
#endif
#if defined(RUZO_TSAN_FIBERS)
  context->tsan_fiber = __tsan_create_fiber(0);
#endif
#if defined(RUZO_FIBER_SANITIZER)
  marks->context = context;
#endif
  (void)context, (void)marks, (void)bottom, (void)size;
}

// Once the fiber on that stack has ended for good.
inline void cpu_fiber_context_release(cpu_fiber_context *context)
{
#if defined(RUZO_TSAN_FIBERS)
  __tsan_destroy_fiber(context->tsan_fiber);
  context->tsan_fiber = nullptr;
#endif
  (void)context;
}

// Right before the running context switches to the one `target` carries.
// It parks with `keep`, or passes null when its fiber is returning and never
// runs again. An ending fiber still keeps its use-after-return frames:
// AddressSanitizer would free them at once, under the frames that return.
inline void cpu_fiber_switch_start(cpu_fiber_tracker *tracker, cpu_fiber_marks *keep,
                                   const cpu_fiber_marks &target)
{
#if defined(RUZO_FIBER_SANITIZER)
  cpu_fiber_context *from = tracker->running;
  cpu_fiber_context *to = target.context;
  if (keep != nullptr) keep->context = from;
#if defined(RUZO_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_bottom, to->stack_size);
#endif
#if defined(RUZO_TSAN_FIBERS)
  // Switching synchronises, as the fibers of a worker take turns.
  __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
  tracker->switched_from = from;
  tracker->running = to;
#endif
  (void)tracker, (void)keep, (void)target;
}

// First thing in a context once it runs, the first time or again.
inline void cpu_fiber_switch_finish(cpu_fiber_tracker *tracker)
{
#if defined(RUZO_ASAN_FIBERS)
  cpu_fiber_context *from = tracker->switched_from;
  const void *from_bottom = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(tracker->running->fake_stack, &from_bottom, &from_size);
  from->stack_bottom = from_bottom;
  from->stack_size = from_size;
#endif
  (void)tracker;
}
