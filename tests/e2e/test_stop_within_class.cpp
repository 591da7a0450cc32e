// A stop request during a long class, against the built binary: the run
// ends after the segment under way rather than after the class, with a
// checkpoint of its place in the class, and the next start resumes there
// and tests exactly the candidates a run without the stop tests. SIGHUP (a
// closed terminal) asks for the stop as SIGINT and SIGTERM do.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "e2e/stop_signals.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

// Classes of eight segments of 4 Mi candidates, each checked on the host
// at verbosity 3, the check naming a candidate of its segment.
const char *const ini = "GPUSieveSize=4\nCheckpointDelay=900\n";
const char *const line = "MMFactor=31,69,70\n";
const unsigned long long segment = 4ull << 20;
const run_options two_workers{{"RUZO_CPU_THREADS=2"}};

// The lines of the host's checks, in order, up to the first progress line
// (that of the first class run).
std::vector<std::string> checks_of_first_class(const std::string &out)
{
  std::vector<std::string> checks;
  std::istringstream lines(out);
  for (std::string text; std::getline(lines, text) && classes_in(text + "\n").empty();)
    if (text.rfind("Verifying ", 0) == 0) checks.push_back(text);
  return checks;
}

// The number after `before` in the text.
unsigned long long number_after(const std::string &text, const std::string &before)
{
  const size_t at = text.find(before);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + before.size()));
}

// A run in the directory, stopped once its output passes `shown`.
template <class Shown>
run_result stopped_after(const scratch_dir &dir, Shown shown, int signal_number)
{
  running_ruzo run(dir.path(), {"-v", "3"}, two_workers);
  while (!shown(run.output()))
    if (!run.run_for(0.001)) return run.finish();
  run.signal(signal_number);
  return run.finish();
}

bool shows_a_class(const std::string &out) { return !classes_in(out).empty(); }
bool shows_a_check(const std::string &out) { return out.find("\nVerifying ") != std::string::npos; }

class StopWithinClass : public testing::TestWithParam<stop_signal> {};

TEST_P(StopWithinClass, EndsAfterTheSegmentAndResumesThere)
{
  // Without a stop inside it, the first class as a whole.
  scratch_dir straight;
  straight.write("ruzo.ini", ini);
  straight.write("worktodo.txt", line);
  const run_result whole = stopped_after(straight, shows_a_class, SIGTERM);
  const std::vector<int> classes = classes_in(whole.out);
  ASSERT_FALSE(classes.empty()) << whole.out;
  const std::vector<std::string> whole_checks = checks_of_first_class(whole.out);
  ASSERT_EQ(whole_checks.size(), 8u) << whole.out;

  // Stopped while its second segment runs.
  scratch_dir dir;
  dir.write("ruzo.ini", ini);
  dir.write("worktodo.txt", line);
  const run_result stopped = stopped_after(dir, shows_a_check, GetParam().number);
  EXPECT_EQ(stopped.status, EXIT_STATUS_STOPPED) << stopped.out;
  EXPECT_NE(stopped.out.find(std::string("received signal \"") + GetParam().name + "\"\n"), std::string::npos)
      << stopped.out;
  const std::string class_text = std::to_string(classes[0]);
  const unsigned long long done = number_after(stopped.out, "stopped in class " + class_text + " after ");
  EXPECT_GT(done, 0u) << stopped.out;
  EXPECT_LT(done, 7 * segment);
  EXPECT_EQ(done % segment, 0u);
  EXPECT_EQ(classes_in(stopped.out), std::vector<int>{classes[0]});
  const std::string checkpoint = dir.read("M31.ckp");
  EXPECT_NE(checkpoint.find(" in-class " + std::to_string(done) + ": " + class_text + " 0 "),
            std::string::npos)
      << checkpoint;
  EXPECT_EQ(dir.read("worktodo.txt"), line);
  // What the stop left, and where.
  EXPECT_NE(stopped.out.find("stopped: 0 of 960 classes of MM31 from 2^69 to 2^70 finished, class " + class_text +
                             " part-way\nthe checkpoint \"M31.ckp\" holds them: running ruzo again here "
                             "resumes from it\n"),
            std::string::npos)
      << stopped.out;
  EXPECT_NE(stopped.out.find("\nrun totals: 0 bit levels finished, "), std::string::npos) << stopped.out;

  // Resumed there: the rest of the class, every segment checked once at
  // the same place as without the stop.
  const run_result resumed = stopped_after(dir, shows_a_class, SIGTERM);
  EXPECT_NE(resumed.out.find("\nfound a valid checkpoint file!\n  class " + class_text +
                             " was stopped after " + std::to_string(done) + " of its candidates\n"),
            std::string::npos)
      << resumed.out;
  ASSERT_FALSE(classes_in(resumed.out).empty()) << resumed.out;
  EXPECT_EQ(classes_in(resumed.out)[0], classes[0]);
  std::vector<std::string> checks = checks_of_first_class(stopped.out);
  EXPECT_EQ(checks.size(), done / segment);
  const std::vector<std::string> rest = checks_of_first_class(resumed.out);
  checks.insert(checks.end(), rest.begin(), rest.end());
  EXPECT_EQ(checks, whole_checks);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWithinClass, testing::Values(sigint, sigterm, sighup),
                         stop_signal_name);

}  // namespace
