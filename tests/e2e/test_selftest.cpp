// ruzo -st on the built binary: it passes, names every kernel at both edges
// of its bit levels, touches no file, and fails (status 1) when a fault is
// injected into one kernel's residue or into the sieve.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "kernels/kernel_table.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

std::set<std::string> entries_of(const scratch_dir &dir)
{
  std::set<std::string> names;
  DIR *d = opendir(dir.path().c_str());
  while (dirent *e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

// The case lines of the output: status word, kernel, what the case is.
struct case_line {
  std::string status, kernel, what, text;
};

std::vector<case_line> case_lines(const std::string &out)
{
  std::vector<case_line> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    case_line c;
    fields >> c.status >> c.kernel >> c.what;
    c.text = line;
    if (c.status == "ok" || c.status == "FAIL") lines.push_back(c);
  }
  return lines;
}

std::vector<const kernel_info_t *> all_kernels()
{
  std::vector<const kernel_info_t *> kernels;
  for (int i = 0; i < mersenne_kernel_count; ++i) kernels.push_back(&mersenne_kernels[i]);
  for (int i = 0; i < fermat_kernel_count; ++i) kernels.push_back(&fermat_kernels[i]);
  return kernels;
}

run_result run_selftest(const scratch_dir &dir, const std::vector<std::string> &env = {})
{
  run_options options;
  options.env = env;
  return run_ruzo(dir.path(), {"-st"}, options);
}

// In a directory it may not write, beside settings and work it must not
// read: every kernel passes at its bottom and its top, and the directory
// is as it was.
TEST(SelfTest, PassesEveryKernelAtBothEdgesAndTouchesNoFile)
{
  scratch_dir dir;
  // Settings that would make every launch fail, and work it must not start.
  dir.write("ruzo.ini", "GPUSieveProcessSize=64\nGPUSievePrimes=54\n");
  dir.write("worktodo.txt", "MMFactor=31,56465605800,56484085800\n");
  const std::set<std::string> before = entries_of(dir);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  run_options options;
  options.unprivileged = true;
  const run_result r = run_ruzo(dir.path(), {"-st"}, options);
  chmod(dir.path().c_str(), 0755);

  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Runtime options"), std::string::npos) << "the ini file was read";
  EXPECT_EQ(r.out.find("got assignment"), std::string::npos) << "the worktodo file was read";
  EXPECT_NE(r.out.find("Self-test passed: all "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  device 0: CPU executor ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", backend cpu, build ruzo 0.28 ("), std::string::npos) << r.out;
  EXPECT_EQ(entries_of(dir), before);
  EXPECT_EQ(dir.read("worktodo.txt"), "MMFactor=31,56465605800,56484085800\n");

  const std::vector<case_line> lines = case_lines(r.out);
  for (const kernel_info_t *kernel : all_kernels()) {
    for (const char *edge : {"bottom", "top"}) {
      int found = 0;
      for (const case_line &c : lines) found += c.kernel == kernel->name && c.what == edge && c.status == "ok";
      EXPECT_EQ(found, 1) << kernel->name << " " << edge;
    }
  }
  for (const case_line &c : lines) EXPECT_EQ(c.status, "ok") << c.text;
  // Every published factor's case, e.g. the smaller F_m that F28's factor
  // divides with n = 36.
  EXPECT_NE(r.out.find("virlan_barrett89_F32_63gs      F28      FermatFactor=36,"), std::string::npos) << r.out;
}

// With a fault in one kernel: every case of that kernel fails with `says`
// in its line, every other case passes, and the status is 1. Returns the
// number of failed cases.
int fails_only_kernel(const run_result &r, const std::string &kernel, const std::string &says)
{
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  int failed = 0;
  for (const case_line &c : case_lines(r.out)) {
    EXPECT_EQ(c.status, c.kernel == kernel ? "FAIL" : "ok") << c.text;
    if (c.status != "FAIL") continue;
    ++failed;
    EXPECT_NE(c.text.find(says), std::string::npos) << c.text;
  }
  return failed;
}

// One kernel's recorded residue corrupted: its cases fail with the q and
// both residues.
TEST(SelfTest, FailsTheKernelWhoseResidueIsCorrupted)
{
  scratch_dir dir;
  const std::string kernel = "virlan_barrett172_F128_159gs";
  const run_result r = run_selftest(dir, {"RUZO_INJECT_FAULT=residue:" + kernel});
  // Its bottom, its top and the factors of F142 and F150.
  EXPECT_EQ(fails_only_kernel(r, kernel, " from the device, "), 4) << r.out;
  EXPECT_NE(r.out.find(" expected"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Self-test FAILED: 4 of "), std::string::npos) << r.out;
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{".", ".."}));
}

// A wrong residue of a candidate no record shows: every class run is
// summed and caught by its checksum, also the classes beyond the sieve's
// sample and the class of the "segments" case, whose factor lies in its
// second segment.
TEST(SelfTest, FailsEveryCaseOfTheKernelWithAWrongResidueOutsideTheRecords)
{
  scratch_dir dir;
  const std::string kernel = "virlan_barrett89_M31gs";
  const run_result r = run_selftest(dir, {"RUZO_INJECT_FAULT=unrecorded:" + kernel});
  // Its bottom, its top, the two factors of MM31 and the segments case.
  EXPECT_EQ(fails_only_kernel(r, kernel, " candidates from the device, "), 5) << r.out;
  EXPECT_NE(r.out.find("FAIL virlan_barrett89_M31gs         segments "), std::string::npos) << r.out;
}

// The sieve made to clear the bit of F28's factor: the self-test names the
// removed k and the factor it then misses.
TEST(SelfTest, FailsWhenTheSieveRemovesAKnownFactor)
{
  scratch_dir dir;
  const run_result r = run_selftest(dir, {"RUZO_INJECT_FAULT=sieve:25709319373"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  int failed = 0;
  for (const case_line &c : case_lines(r.out)) {
    if (c.status != "FAIL") continue;
    ++failed;
    EXPECT_EQ(c.what, "F28") << c.text;
    EXPECT_NE(c.text.find("the sieve removed k = 25709319373, whose q has no factor among the sieve primes"),
              std::string::npos)
        << c.text;
  }
  EXPECT_EQ(failed, 1) << r.out;
}

// The device chosen with -d, after -st as before it: the cpu build has no
// device 1, so the self-test cannot start.
TEST(SelfTest, RunsOnTheDeviceChosen)
{
  scratch_dir dir;
  const run_result r = run_ruzo(dir.path(), {"-st", "-d", "1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("cudaSetDevice(1) failed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Self-test"), std::string::npos) << r.out;
}

// The same residue fault in an ordinary run ends it at the host check.
TEST(InjectedFault, ResidueEndsAnOrdinaryRunAtTheHostCheck)
{
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSieveSize=4\nCheckpoints=0\n");
  dir.write("worktodo.txt", "MMFactor=31,56474827320,56474864280\n");
  run_options options;
  options.env = {"RUZO_INJECT_FAULT=residue:virlan_barrett89_M31gs"};
  const run_result r = run_ruzo(dir.path(), {}, options);
  EXPECT_EQ(r.status, EXIT_STATUS_DEVICE_ERROR) << r.out << r.err;
  EXPECT_NE(r.out.find("ERROR: Exponentiation failure\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), "MMFactor=31,56474827320,56474864280\n");
}

}  // namespace
