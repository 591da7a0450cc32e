// Start-up checks on given versions and device properties.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/startup.h"

namespace {

// Only the capability and the thread limit vary between cases. The fixed values feed the expected
// texts: 4 multiprocessors give 128, 192 or 768 shader cores at 32, 48 or 192 each, and 1500000
// kHz is shown as 1500MHz.
gpu_device_properties_t device(int major, int minor, int threads)
{
  gpu_device_properties_t p;
  // Clears the fields not set below, so that a check reading one of them sees zero, not stack
  // garbage.
  std::memset(&p, 0, sizeof(p));
  std::strcpy(p.name, "Test device");
  p.major = major;
  p.minor = minor;
  p.max_threads_per_block = threads;
  p.multiprocessor_count = 4;
  p.clock_rate_khz = 1500000;
  return p;
}

// One call of check_gpu_versions: the three versions in the order of its parameters, then what it
// must return and print.
struct version_case {
  int build, runtime, driver;
  int rc;
  const char *message;  // expected in the output, or null for none
};

TEST(DeviceChecks, Versions)
{
  const version_case cases[] = {
      {12020, 12020, 12020, 0, nullptr},
      {12020, 12020, 13000, 0, nullptr},  // a newer driver is fine
      {12020, 12020, 12010, 1,
       "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n"
       "       Please update your graphics driver.\n"},
      {12020, 12030, 12030, 1,
       "ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n"},
      {12020, 12010, 12010, 1, "ERROR: current CUDA driver version is lower"},  // the driver is checked first
      // No driver at all is not an old one.
      {12020, 12020, 0, 1, "ERROR: no CUDA driver was found.  Is the NVIDIA driver installed and loaded?\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    int rc = check_gpu_versions(c.build, c.runtime, c.driver, 1);
    // The capture ends before the expectations, so that a failure message reaches the test log and
    // not the captured text.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc) << c.runtime << " " << c.driver;
    // Holds for the rejected cases too: the version is printed whatever the outcome. One literal
    // serves because each case has build 12020.
    EXPECT_NE(out.find("  binary compiled for CUDA  12.20\n"), std::string::npos);
    if (c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Zero is also lower than 12020, so a plain comparison would tell the user to update a driver
    // that is not there.
    if (c.driver == 0) {
      EXPECT_EQ(out.find("update your graphics driver"), std::string::npos) << out;
    }
  }
}

TEST(DeviceChecks, VersionsSilentAtVerbosityZero)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_gpu_versions(12020, 12020, 12020, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// `expected` is searched for in every case and so, unlike the message of version_case, must not be
// null.
struct device_case {
  int major, minor, threads;
  int rc;
  const char *expected;
};

TEST(DeviceChecks, Devices)
{
  const device_case cases[] = {
      {1, 3, 512, 1,
       "  compute capability        1.3\nSorry, devices with compute capability 1.x are not supported!\n"},
      {2, 0, 1024, 0,
       "  number of multiprocessors 4 (128 shader cores)\n  clock rate                1500MHz\n"},
      {2, 1, 1024, 0, "  number of multiprocessors 4 (192 shader cores)\n"},
      {3, 0, 1024, 0, "  number of multiprocessors 4 (768 shader cores)\n"},
      {3, 5, 1024, 0, "  number of multiprocessors 4 (unknown number of shader cores)\n"},
      {5, 2, 1024, 0,
       "  maximum threads per block 1024\n  number of multiprocessors 4 (unknown number of shader cores)\n"},
      {5, 2, 128, 1, "\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n"},
  };
  for (const auto &c : cases) {
    mystuff_t mystuff;
    // A fresh state for each case, so that the capability checked below can't be left over from
    // the case before.
    mystuff_init(&mystuff);
    gpu_device_properties_t p = device(c.major, c.minor, c.threads);
    testing::internal::CaptureStdout();
    int rc = check_gpu_device(&p, &mystuff);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc) << c.major << "." << c.minor;
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    // With start position 0, rfind can match only at the very beginning: this asks whether the
    // output starts with the header, also for devices that are refused.
    EXPECT_EQ(out.rfind("\nCUDA device info\n  name                      Test device\n", 0), 0u) << out;
    // The capability is stored even when the device is rejected, as in the 1.3 and the 128 thread
    // cases.
    EXPECT_EQ(mystuff.compcap_major, c.major);
    EXPECT_EQ(mystuff.compcap_minor, c.minor);
  }
}

TEST(DeviceChecks, OldCapabilityRejectedAtVerbosityZero)
{
  mystuff_t mystuff;
  mystuff_init(&mystuff);
  mystuff.verbosity = 0;
  gpu_device_properties_t p = device(1, 1, 512);
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_gpu_device(&p, &mystuff), 1);
  // Compares the whole output: verbosity 0 drops the device info but not the reason for the
  // refusal.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Sorry, devices with compute capability 1.x are not supported!\n");
}

// A request no device can meet fails as an exhausted one does, on either
// backend, and leaves its error to be read.
int failing_alloc(void **pointer, size_t)
{
  // Ignores the size asked for and requests 2^62 bytes. The cast comes first because shifting a
  // plain int that far is undefined.
  return gpu_malloc(pointer, size_t(1) << 62);
}

TEST(DeviceChecks, ResultBufferAllocation)
{
  // The allocators are passed in as function pointers, so that either one can be made to fail
  // while the other works.
  struct {
    gpu_allocator_t host, device;
    int rc;
    const char *expected;
  } cases[] = {
      {gpu_host_alloc, gpu_malloc, 0, ""},
      {failing_alloc, gpu_malloc, 1,
       "ERROR: cudaHostAlloc(h_RES) failed\n  cudaGetLastError() returned 2: out of memory\n"},
      {gpu_host_alloc, failing_alloc, 1,
       "ERROR: cudaMalloc(d_RES) failed\n  cudaGetLastError() returned 2: out of memory\n"},
  };
  for (const auto &c : cases) {
    mystuff_t mystuff;
    mystuff_init(&mystuff);
    testing::internal::CaptureStdout();
    int rc = allocate_result_buffers(&mystuff, c.host, c.device);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      // ASSERT, not EXPECT: a null pointer must end the test before the writes below go through
      // it.
      ASSERT_NE(mystuff.h_RES, nullptr);
      ASSERT_NE(mystuff.d_RES, nullptr);
      mystuff.h_RES[RESULT_BUFFER_WORDS - 1] = 1;  // all 400 bytes are usable
      mystuff.d_RES[RESULT_BUFFER_WORDS - 1] = 1;
    }
    // Runs after failures as well, so it must cope with a host buffer that has no device buffer
    // beside it, as in the last case.
    release_buffers(&mystuff);
    // The runtime keeps its last error until it is read. Zero here shows that the failed
    // allocation's error 2 was consumed when it was reported and can't surface in a later check.
    EXPECT_EQ(gpu_get_last_error(), 0);
  }
}

}  // namespace
