// gpu_host_parallel_for over a callable: host_parallel_for(items, body) runs
// body(item) for every item of [0, items) on the threads the device lends to
// host work.
#pragma once

#include <cstddef>

#include "gpu/runtime.h"

template <typename Body>
void host_parallel_for(size_t items, const Body &body)
{
  gpu_host_parallel_for(
      items, [](void *context, size_t item) { (*static_cast<const Body *>(context))(item); },
      const_cast<void *>(static_cast<const void *>(&body)));
}
