// A device that breaks in the middle of a run (an illegal address, a display
// watchdog's time-out, an ECC error): the cpu build's runtime fails the Nth
// launch or copy, and every call after it, as such a device does. Whatever
// class it breaks in, the run reports the runtime's error and ends with the
// device-error status; the failed class is not reported, so results.txt
// never repeats the factor of an earlier class, and the checkpoint names a
// class that was reported, never one past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// Every class of this line holds a candidate or none, and class 1000 holds
// the published factor of MM31. CheckpointDelay=0 writes the checkpoint after
// the factor's class and after any class a second or more after it.
const char *const ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=0\n";
const char *const line = "MMFactor=31,56474844800,56474846800\n";
const char *const factor_line = "MM31 has a factor: 242557615644693265201";
// Reported by the run ("ERROR: cudaGetLastError() returned ...") or, when
// the sieve's set-up breaks, on standard error by the sieve.
const char *const device_error = "719: unspecified launch failure";

struct faulted_run {
  run_result result;
  std::string results_file;
  std::string checkpoint;
  std::string worktodo;
};

// On one worker the classes run one after another, so that the Nth call is
// the same call in every run; on three they run side by side.
faulted_run run_with_fault(const std::string &fault, int workers = 1)
{
  scratch_dir dir;
  dir.write("ruzo.ini", ini);
  dir.write("worktodo.txt", line);
  faulted_run r;
  r.result = run_ruzo(dir.path(), {},
                      {{"RUZO_CPU_THREADS=" + std::to_string(workers), "RUZO_CPU_FAULT=" + fault}});
  r.results_file = dir.read("results.txt");
  r.checkpoint = dir.read("M31.ckp");
  r.worktodo = dir.read("worktodo.txt");
  return r;
}

// The last finished class the checkpoint names ("... <version>: <class>
// <factors> <checksum>"), -1 without one.
int checkpoint_class(const std::string &checkpoint)
{
  const size_t colon = checkpoint.find(": ");
  return colon == std::string::npos ? -1 : std::stoi(checkpoint.substr(colon + 2));
}

// What a run that broke must show, whatever it broke in; empty if all holds.
std::string broken_run_problems(const faulted_run &r, const std::vector<int> &straight_classes)
{
  const std::string &out = r.result.out;
  if (r.result.status != EXIT_STATUS_DEVICE_ERROR) return "status " + std::to_string(r.result.status);
  const size_t error = out.find(device_error);
  if (error == std::string::npos && r.result.err.find(device_error) == std::string::npos)
    return "no device error line";
  if (error != std::string::npos && !classes_in(out.substr(error)).empty()) return "a class reported after the error";
  if (count_of(out, factor_line) > 1) return "the factor shown twice";
  // Factor lines only: the level was not finished, so no result line.
  if (r.results_file != "" && r.results_file.rfind(factor_line, 0) != 0) return "results: " + r.results_file;
  if (count_of(r.results_file, "\n") > 1) return "results: " + r.results_file;
  const std::vector<int> classes = classes_in(out);
  if (classes.size() >= straight_classes.size() ||
      !std::equal(classes.begin(), classes.end(), straight_classes.begin()))
    return "the classes reported (" + std::to_string(classes.size()) + ", the last " +
           (classes.empty() ? std::string("none") : std::to_string(classes.back())) +
           ") are not those before the fault";
  const int checkpoint = checkpoint_class(r.checkpoint);
  if (checkpoint >= 0 && (classes.empty() || checkpoint > classes.back()))
    return "the checkpoint names class " + std::to_string(checkpoint) + ", past the last reported";
  if (r.worktodo != line) return "worktodo changed: " + r.worktodo;
  return "";
}

class DeviceFault : public testing::TestWithParam<const char *> {};

// Faults from the first call of the kind to past the factor's class, where
// the factor area the failed class would copy back still holds the factor.
TEST_P(DeviceFault, ReportsTheErrorAndNothingOfTheFailedClass)
{
  const std::string kind = GetParam();
  const faulted_run straight = run_with_fault(kind + ":1000000000");
  ASSERT_EQ(straight.result.status, EXIT_STATUS_DONE) << straight.result.out;
  ASSERT_EQ(count_of(straight.result.out, factor_line), 1u) << straight.result.out;
  const std::vector<int> straight_classes = classes_in(straight.result.out);

  // The first call whose failure comes after the factor's class: more calls
  // finish more classes.
  unsigned long long lo = 1, hi = 1;
  while (count_of(run_with_fault(kind + ":" + std::to_string(hi)).results_file, factor_line) == 0) {
    lo = hi;
    hi *= 2;
    ASSERT_LT(hi, 1u << 20) << "the factor is never reported";
  }
  while (hi - lo > 1) {
    const unsigned long long mid = lo + (hi - lo) / 2;
    (count_of(run_with_fault(kind + ":" + std::to_string(mid)).results_file, factor_line) == 0 ? lo : hi) = mid;
  }
  std::vector<unsigned long long> calls = {1, 2, 3, lo / 2, lo};
  for (unsigned long long n = hi; n < hi + 8; ++n) calls.push_back(n);
  for (int workers : {1, 3})
    for (unsigned long long n : calls) {
      const faulted_run r = run_with_fault(kind + ":" + std::to_string(n), workers);
      EXPECT_EQ(broken_run_problems(r, straight_classes), "")
          << kind << " " << n << " fails on " << workers << " workers\n"
          << r.result.out << "results.txt:\n"
          << r.results_file << "checkpoint: " << r.checkpoint;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, DeviceFault, testing::Values("launch", "copy"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// A mistyped fault must not let a test pass without its fault.
TEST(DeviceFaultSetting, OtherValuesAreRefused)
{
  for (const char *value : {"launch", "copy:0", "copy:x", "memset:3", "launch:3x"}) {
    const faulted_run r = run_with_fault(value);
    EXPECT_EQ(r.result.status, EXIT_STATUS_FATAL) << value;
    EXPECT_NE(r.result.err.find("RUZO_CPU_FAULT must be launch:N or copy:N"), std::string::npos) << r.result.err;
  }
}

}  // namespace
