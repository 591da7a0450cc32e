// Every GPUSieveProcessSize the ini file accepts, with the fewest, a middle
// and the automatic prime counts: the run finds the published factor of
// MM31, with the process size reduced (and a warning naming the limit) where
// a block's shared memory would not fit the device.
#include <gtest/gtest.h>

#include <string>

#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// 105 Mi bits divide into every process size from 8 to 64 Ki bits.
const char *const line = "MMFactor=31,56474844800,56474846800\n";
const char *const factor_line = "MM31 has a factor: 242557615644693265201";

struct primes_setting {
  const char *name;
  const char *ini_line;  // empty: the automatic count
};

const primes_setting prime_settings[] = {{"fewest", "GPUSievePrimes=0\n"},
                                          {"middle", "GPUSievePrimes=5000\n"},
                                          {"automatic", ""}};

TEST(ProcessSizes, EveryAcceptedSizeRuns)
{
  for (const primes_setting &primes : prime_settings) {
    for (int size = 8; size <= 64; size += 8) {
      SCOPED_TRACE(std::string(primes.name) + " primes, GPUSieveProcessSize=" + std::to_string(size));
      scratch_dir dir;
      dir.write("ruzo.ini", std::string(primes.ini_line) + "GPUSieveSize=105\nGPUSieveProcessSize=" +
                                std::to_string(size) + "\n");
      dir.write("worktodo.txt", line);
      const run_result r = run_ruzo(dir.path(), {}, {{"RUZO_CPU_THREADS=2"}});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(count_of(r.out, factor_line), 1u) << r.out;
      EXPECT_EQ(count_of(dir.read("results.txt"), factor_line), 1u);
      const bool reduced = r.out.find("WARNING: GPUSieveProcessSize=" + std::to_string(size) + " needs ") !=
                           std::string::npos;
      EXPECT_EQ(reduced, r.out.find("more than the device's 49152.  Using ") != std::string::npos) << r.out;
    }
  }
}

}  // namespace
