// Buffers that tests hand to kernels. On a GPU a kernel reads and writes
// device memory only, so a test that launches one allocates through the
// runtime boundary, copies its input in and its output back: the same test
// then runs on a GPU and on the CPU executor.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "gpu/runtime.h"

template <typename T>
struct device_buffer {
  T *data = nullptr;
  size_t size = 0;

  explicit device_buffer(size_t count) : size(count)
  {
    void *pointer = nullptr;
    // Never empty: a zero-byte allocation may give no pointer at all.
    EXPECT_EQ(gpu_malloc(&pointer, (count > 0 ? count : 1) * sizeof(T)), 0);
    data = static_cast<T *>(pointer);
  }
  explicit device_buffer(const std::vector<T> &host) : device_buffer(host.size()) { copy_in(host); }
  ~device_buffer() { gpu_free(data); }
  device_buffer(const device_buffer &) = delete;
  device_buffer &operator=(const device_buffer &) = delete;

  void copy_in(const std::vector<T> &host)
  {
    ASSERT_EQ(host.size(), size);
    EXPECT_EQ(gpu_copy_to_device(data, host.data(), size * sizeof(T)), 0);
  }
  std::vector<T> copy_out() const
  {
    std::vector<T> host(size);
    EXPECT_EQ(gpu_copy_to_host(host.data(), data, size * sizeof(T)), 0);
    return host;
  }
};
