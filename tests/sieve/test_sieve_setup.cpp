// gpusieve_init: which prime count it builds, what reaches the device, when
// it rebuilds and when it leaves the device alone; and the runtime-error
// check that guards its allocations and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/exit_status.h"
#include "gpu/runtime.h"
#include "run/mystuff.h"
#include "sieve/check_gpu_errors.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_primes.h"
#include "sieve/sieve_tables.h"

namespace {

class SieveSetup : public ::testing::Test {
 protected:
  void SetUp() override
  {
    mystuff_init(&mystuff);
    mystuff.exponent = 31;
    mystuff.bit_min = 80;
    mystuff.bit_max_stage = 81;
    mystuff.gpu_sieve_size = 4 << 20;
  }
  void TearDown() override { gpusieve_release(&mystuff); }

  template <typename T>
  std::vector<T> read_device(const void *device, size_t bytes)
  {
    std::vector<T> host(bytes / sizeof(T));
    EXPECT_EQ(gpu_copy_to_host(host.data(), device, bytes), gpu_success);
    return host;
  }

  // The device tables hold what the host builds for the same count: pinfo's
  // rows (the header belongs to the device) and all of rowinfo.
  void expect_device_tables_of(int prime_count)
  {
    int rows = (prime_count - 54) / 256;
    std::vector<unsigned> primes(prime_count);
    tiny_soe(static_cast<unsigned>(prime_count), primes.data(), 1);
    std::vector<unsigned char> pinfo(sieve_pinfo_bytes(rows));
    std::vector<unsigned> rowinfo(sieve_rowinfo_allocation_bytes(prime_count) / 4);
    ASSERT_EQ(sieve_build_tables(prime_count, primes.data(), pinfo.data(), rowinfo.data()), 0);
    std::vector<unsigned char> device_pinfo =
        read_device<unsigned char>(mystuff.d_pinfo, pinfo.size());
    EXPECT_TRUE(std::equal(pinfo.begin() + 1024, pinfo.end(), device_pinfo.begin() + 1024));
    EXPECT_EQ(read_device<unsigned>(mystuff.d_rowinfo, 4 * rowinfo.size()), rowinfo);
  }

  // A word of rowinfo's prime table that no rebuild leaves as it is.
  void poke_marker()
  {
    unsigned marker = 0xDEADBEEF;
    ASSERT_EQ(gpu_copy_to_device(mystuff.d_rowinfo + 16896 + 2 * 5, &marker, 4), gpu_success);
  }
  bool marker_present()
  {
    return read_device<unsigned>(mystuff.d_rowinfo + 16896 + 2 * 5, 4)[0] == 0xDEADBEEF;
  }

  mystuff_t mystuff;
};

TEST_F(SieveSetup, IniCountIsFittedAndServesTheWholeProcess)
{
  mystuff.gpu_sieve_primes_auto = 0;
  mystuff.gpu_sieve_primes = 5000;
  gpusieve_init(&mystuff);
  EXPECT_EQ(mystuff.gpu_sieve_primes, 4918);
  EXPECT_EQ(primes_per_thread, 19u);
  ASSERT_NE(mystuff.d_bitarray, nullptr);
  expect_device_tables_of(4918);

  // A later bit level changes nothing on the device.
  poke_marker();
  mystuff.bit_max_stage = 150;
  gpusieve_init(&mystuff);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(primes_per_thread, 19u);
}

TEST_F(SieveSetup, NoRowsAtAll)
{
  mystuff.gpu_sieve_primes_auto = 0;
  mystuff.gpu_sieve_primes = 0;
  gpusieve_init(&mystuff);
  EXPECT_EQ(mystuff.gpu_sieve_primes, 54);
  EXPECT_EQ(primes_per_thread, 0u);
  expect_device_tables_of(54);
}

TEST_F(SieveSetup, AutomaticCountRebuildsOnlyWhenItChanges)
{
  mystuff.gpu_sieve_primes_auto = 1;
  gpusieve_init(&mystuff);
  EXPECT_EQ(mystuff.gpu_sieve_primes, 90678);
  EXPECT_EQ(primes_per_thread, 354u);
  expect_device_tables_of(90678);

  // Same count for the next bit level: the device is left alone.
  poke_marker();
  mystuff.bit_max_stage = 89;
  gpusieve_init(&mystuff);
  EXPECT_TRUE(marker_present());

  mystuff.bit_max_stage = 95;
  gpusieve_init(&mystuff);
  EXPECT_EQ(mystuff.gpu_sieve_primes, 200246);
  EXPECT_EQ(primes_per_thread, 782u);
  ASSERT_NE(mystuff.d_bitarray, nullptr);
  EXPECT_FALSE(marker_present());
  expect_device_tables_of(200246);
}

TEST(CheckGpuErrors, SuccessReturns)
{
  __checkCudaErrors(gpu_success, "x.cu", 1);
  checkCudaErrors(gpu_success);
}

TEST(CheckGpuErrorsDeathTest, FailureEndsTheProcessWithTheDeviceErrorStatus)
{
  EXPECT_EXIT(__checkCudaErrors(gpu_error_memory_allocation, "build/dir/gpusieve.cu", 123),
              ::testing::ExitedWithCode(EXIT_STATUS_DEVICE_ERROR),
              "^gpusieve.cu\\(123\\) : CUDA Runtime API error 2: out of memory\\.\n$");
}

}  // namespace
