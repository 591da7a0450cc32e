// GPUSieveProcessSize against the shared memory of the device: the largest
// launch of the run, with the kernels' static shared memory, must fit one
// block; where it does not, the largest process size that fits is used.
#include <gtest/gtest.h>

#include <string>

#include "driver/device_fit.h"
#include "kernels/kernel_frame.h"

namespace {

struct fit_case {
  const char *name;
  int primes;         // GPUSievePrimes; -1: automatic
  int sieve_mbits;    // GPUSieveSize
  int process_kbits;  // GPUSieveProcessSize as read
  int max_shared;     // the device's limit per block
  int rc;
  int fitted_kbits;
  const char *message;  // expected in the output; null: nothing printed
};

// Survivor shares: 50% for the fewest primes the sieve takes (54), 30% from
// 1846 to 21813, 22% for the automatic counts. 105 Mi bits divide into every
// size.
const fit_case cases[] = {
    {"AutomaticFitsUpTo48", -1, 105, 48, 48 * 1024, 0, 48, nullptr},
    {"AutomaticAt56", -1, 105, 56, 48 * 1024, 0, 48,
     "WARNING: GPUSieveProcessSize=56 needs 50974 bytes of shared memory per block, more than the device's "
     "49152.  Using 48 instead\n"},
    {"AutomaticAt64", -1, 105, 64, 48 * 1024, 0, 48, "needs 58183 bytes"},
    // The size must divide the sieve: 48 and 40 do not divide 128 Mi bits.
    {"AutomaticAt64Of128", -1, 128, 64, 48 * 1024, 0, 32, "Using 32 instead"},
    {"OptInRoomKeeps64", -1, 128, 64, 64 * 1024, 0, 64, nullptr},
    {"SmallestPrimesAt8", 54, 105, 8, 48 * 1024, 0, 8, nullptr},
    {"SmallestPrimesAt16", 54, 105, 16, 48 * 1024, 0, 16, nullptr},
    {"SmallestPrimesAt24", 0, 105, 24, 48 * 1024, 0, 16, "needs 49664 bytes"},
    {"SmallestPrimesAt24WithOptIn", 54, 105, 24, 227 * 1024, 0, 24, nullptr},
    {"MiddlePrimesAt32", 5000, 105, 32, 48 * 1024, 0, 32, nullptr},
    // The launch alone fits exactly; with the static counters it does not.
    {"MiddlePrimesAt40", 5000, 105, 40, 48 * 1024, 0, 32, "needs 49664 bytes"},
    {"NothingFits", 54, 105, 8, 16 * 1024, 1, 8,
     "ERROR: even GPUSieveProcessSize=8 needs 16896 bytes of shared memory per block, more than the device's "
     "16384\n"},
};

class DeviceFit : public testing::TestWithParam<fit_case> {};

TEST_P(DeviceFit, ProcessSizeFitsTheSharedMemory)
{
  const fit_case &c = GetParam();
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.gpu_sieve_primes_auto = c.primes < 0;
  if (c.primes >= 0) mystuff.gpu_sieve_primes = c.primes;
  mystuff.gpu_sieve_size = c.sieve_mbits << 20;
  mystuff.gpu_sieve_processing_size = c.process_kbits << 10;
  testing::internal::CaptureStdout();
  EXPECT_EQ(fit_process_size(&mystuff, frame_static_shared_bytes, c.max_shared), c.rc);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mystuff.gpu_sieve_processing_size, c.fitted_kbits << 10);
  if (c.message) {
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  } else {
    EXPECT_EQ(out, "");
  }
  if (c.rc == 0) {
    EXPECT_LE(frame_static_shared_bytes + largest_kernel_shared_bytes(&mystuff, mystuff.gpu_sieve_processing_size),
              unsigned(c.max_shared));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, DeviceFit, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<fit_case> &info) { return info.param.name; });

// The binary holds code for the device it runs on, and the frame's counters
// are all the kernels' static shared memory.
TEST(DeviceCode, TheKernelsRunHere)
{
  gpu_device_properties_t deviceinfo;
  ASSERT_EQ(gpu_get_device_properties(&deviceinfo, 0), 0);
  size_t static_bytes = 0;
  EXPECT_EQ(check_device_code(&deviceinfo, &static_bytes), 0);
  EXPECT_EQ(static_bytes, frame_static_shared_bytes);
}

}  // namespace
