// One launch of a factor-test kernel over a segment, the body of every launch
// entry of the kernel table: the kernel is allowed the dynamic shared memory
// the launch asks for (more than the default needs the device's opt-in),
// launched, and waited for.
#pragma once

#include "gpu/launch.h"
#include "gpu/runtime.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernel_table.h"

template <typename Kernel, typename... Arguments>
int launch_frame_kernel(Kernel &kernel, const kernel_arguments_t *a, Arguments... arguments)
{
  if (const int error = gpu_allow_dynamic_shared(&kernel, a->shared_bytes)) return error;
  RUZO_LAUNCH(kernel, a->blocks, frame_threads, a->shared_bytes)(arguments...);
  return gpu_launch_result();
}
