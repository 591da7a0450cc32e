// How many workers the cpu build runs, as its device info names them: -t,
// else RUZO_CPU_THREADS when that is a number from 1 to 4096, else the CPUs
// the process may run on (its affinity mask); any other value of the
// variable is named in a warning with the count used instead. Under a limit of processes per user the
// threads that could be started do the work of all.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

struct workers_case {
  const char *name;
  std::optional<std::string> variable;  // RUZO_CPU_THREADS; none: unset
  int cpus;                             // of the affinity mask; 0: as the tests have it
  int workers;
  bool warned;
  std::vector<std::string> args = {};
};

void PrintTo(const workers_case &c, std::ostream *os) { *os << c.name; }

// One CPU is the count a warning names: every machine has it.
const workers_case cases[] = {
    {"AffinityMaskWithoutTheVariable", std::nullopt, 1, 1, false},
    {"EmptyIsUnset", "", 1, 1, false},
    {"Number", "3", 1, 3, false},
    {"Limit", "4096", 1, 4096, false},
    {"Zero", "0", 1, 1, true},
    {"Negative", "-1", 1, 1, true},
    {"NotANumber", "abc", 1, 1, true},
    {"TextAfterTheNumber", "3x", 1, 1, true},
    {"AboveTheLimit", "4097", 1, 1, true},
    {"BeyondLong", "99999999999999999999", 1, 1, true},
    {"OptionOverTheVariable", "5", 1, 2, false, {"-t", "2"}},
    {"OptionOverABadVariable", "abc", 1, 3, false, {"-t", "3"}},
};

class WorkerCount : public testing::TestWithParam<workers_case> {};

TEST_P(WorkerCount, IsNamedInTheDeviceInfo)
{
  const workers_case &c = GetParam();
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSieveSize=4\n");
  run_options options;
  if (c.variable) options.env.push_back("RUZO_CPU_THREADS=" + *c.variable);
  options.cpus = c.cpus;
  const run_result r = run_ruzo(dir.path(), c.args, options);
  EXPECT_EQ(r.status, EXIT_STATUS_NO_WORK) << r.out;
  const std::string name = "  name                      CPU executor (" + std::to_string(c.workers) +
                           (c.workers == 1 ? " thread)\n" : " threads)\n");
  EXPECT_NE(r.out.find(name), std::string::npos) << name << r.out;
  const std::string warning = "WARNING: RUZO_CPU_THREADS=\"" + c.variable.value_or("") +
                              "\" is not a number from 1 to 4096, using 1 worker thread (the CPUs this "
                              "process may run on)\n";
  EXPECT_EQ(count_of(r.out, warning), c.warned ? 1u : 0u) << r.out;
  EXPECT_EQ(count_of(r.out, "RUZO_CPU_THREADS"), c.warned ? 1u : 0u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Values, WorkerCount, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<workers_case> &info) { return info.param.name; });

// A limit of three processes of the user (when the tests run as root, of a
// user of this test's own, whom no other process counts against): of eight
// workers and eight class threads most cannot be started, and the rest find
// the factor.
TEST(ProcessLimit, ThreadsThatCannotStartLeaveTheirWorkToTheOthers)
{
  scratch_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("ruzo.ini", "GPUSievePrimes=54\nGPUSieveSize=4\n");
  dir.write("worktodo.txt", "MMFactor=31,56474844800,56474846800\n");
  run_options options{{"RUZO_CPU_THREADS=8"}};
  options.unprivileged = true;
  options.unprivileged_uid = 40000 + static_cast<unsigned>(getpid()) % 20000;
  options.limits = {{RLIMIT_NPROC, 3}};
  const run_result r = run_ruzo(dir.path(), {}, options);
  EXPECT_EQ(r.status, EXIT_STATUS_DONE) << r.out << r.err;
  EXPECT_NE(r.out.find("WARNING: only "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" could be started (Resource temporarily unavailable); they do the work of all\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count_of(dir.read("results.txt"), "MM31 has a factor: 242557615644693265201 [TF:67:68:"), 1u);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

}  // namespace
