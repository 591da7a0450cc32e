// kill -9 during a long class, against the built binary: a class run on the
// whole device moves the checkpoint between its segments once the
// checkpoint delay has passed, so the run resumes inside the class and ends
// with the results, checksum and tested count of a run never killed; and a
// class that has found a factor is never checkpointed inside, so that its
// factor is reported exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/fault_workload.h"
#include "run/checkpoint.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

using json = nlohmann::json;

// Classes of 5650354 candidates, two segments each. The tested classes are
// 0, 13, 16, 21, 25 and 28, which holds the published factor 3000000
// candidates into its first segment; StopAfterFactor=2 ends the level after
// it. CheckpointDelay=0 writes at most once a second.
const char *const ini = "GPUSieveSize=4\nCheckpointDelay=0\nStopAfterFactor=2\n";
const char *const line = "MMFactor=31,42614845772,68719476768\n";
const unsigned long long first_segment = 4ull << 20;
const int factor_class = 28;
const std::vector<int> classes_before_factor = {0, 13, 16, 21, 25};
const char *const factor_line = "MM31 has a factor: 242557615644693265201";

run_options two_workers(const std::vector<std::string> &more = {})
{
  run_options options;
  options.env = more;
  options.env.push_back("RUZO_CPU_THREADS=2");
  return options;
}

void prepare(const scratch_dir &dir)
{
  dir.write("ruzo.ini", ini);
  dir.write("worktodo.txt", line);
}

// "in-class N: C F CRC" of a checkpoint inside a class.
struct inside_t {
  bool found = false;
  unsigned long long done = 0;
  int class_index = -1;
  int factors = -1;
};

inside_t inside_of(const std::string &checkpoint)
{
  static const std::regex in_class(R"( in-class (\d+): (\d+) (\d+) [0-9A-F]{8}$)");
  std::smatch m;
  inside_t inside;
  if (!std::regex_search(checkpoint, m, in_class)) return inside;
  inside.found = true;
  inside.done = std::stoull(m[1]);
  inside.class_index = std::stoi(m[2]);
  inside.factors = std::stoi(m[3]);
  return inside;
}

// A checkpoint inside a class, with its companion naming it in place.
bool inside_with_companion(const scratch_dir &dir)
{
  const std::string checkpoint = dir.read("M31.ckp");
  if (!inside_of(checkpoint).found) return false;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X",
                checkpoint_checksum(checkpoint.data(), static_cast<unsigned>(checkpoint.size())));
  return dir.read("M31.ckp.sum").rfind(crc, 0) == 0;
}

// Holds the process for longer than the checkpoint delay, so that the next
// place where the run looks at the delay writes a checkpoint.
void pause_past_the_delay(running_ruzo &run)
{
  run.signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  run.signal(SIGCONT);
}

// Runs until the output shows the progress line of a class in `pause_after`,
// pauses the process there (the next segment is the first of the class after
// it), and again after the next such class until `done` holds; false when
// the process ended first.
template <class Done>
bool pause_after_classes(running_ruzo &run, const std::vector<int> &pause_after, Done done)
{
  size_t seen = 0;
  while (!done()) {
    if (!run.run_for(0.001)) return false;
    const std::vector<int> shown = classes_in(run.output());
    if (shown.size() == seen) continue;
    seen = shown.size();
    for (int c : pause_after)
      if (c == shown.back()) pause_past_the_delay(run);
  }
  return true;
}

json json_line(const scratch_dir &dir)
{
  const std::string text = dir.read("results.json.txt");
  return text.empty() ? json() : json::parse(text);
}

// The resumed run ends the level as the straight one did: the same results
// lines (the factor once), and the same checksum, tested count and factors.
void expect_same_as_straight(const scratch_dir &resumed, const scratch_dir &straight)
{
  EXPECT_EQ(resumed.read("results.txt"), straight.read("results.txt"));
  EXPECT_EQ(count_of(resumed.read("results.txt"), factor_line), 1u);
  const json got = json_line(resumed), want = json_line(straight);
  for (const char *member : {"checksum", "candidates_tested", "classes_tested", "factors", "complete"})
    EXPECT_EQ(got.value(member, json()), want.value(member, json())) << member << "\n" << got;
  EXPECT_FALSE(resumed.exists("M31.ckp"));
  EXPECT_FALSE(resumed.exists("M31.ckp.sum"));
}

class KillWithinClass : public testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    straight_ = new scratch_dir;
    prepare(*straight_);
    const run_result r = run_ruzo(straight_->path(), {}, two_workers());
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(classes_in(r.out), (std::vector<int>{0, 13, 16, 21, 25, factor_class})) << r.out;
    ASSERT_EQ(count_of(straight_->read("results.txt"), factor_line), 1u);
  }
  static void TearDownTestSuite() { delete straight_; }

  static scratch_dir *straight_;
};

scratch_dir *KillWithinClass::straight_ = nullptr;

TEST_F(KillWithinClass, ResumesInsideTheClassWithTheResultsOfAStraightRun)
{
  scratch_dir dir;
  prepare(dir);
  {
    running_ruzo run(dir.path(), {}, two_workers());
    // Not after the class before the factor's: that one is not checkpointed inside.
    const std::vector<int> pause_after(classes_before_factor.begin(), classes_before_factor.end() - 1);
    ASSERT_TRUE(pause_after_classes(run, pause_after, [&] { return inside_with_companion(dir); }))
        << "no checkpoint inside a class:\n"
        << run.output() << dir.read("M31.ckp");
    run.signal(SIGKILL);
    EXPECT_EQ(run.finish().status, 128 + SIGKILL);
  }
  const inside_t inside = inside_of(dir.read("M31.ckp"));
  ASSERT_TRUE(inside.found);
  EXPECT_EQ(inside.done, first_segment) << dir.read("M31.ckp");
  EXPECT_NE(std::find(classes_before_factor.begin() + 1, classes_before_factor.end(), inside.class_index),
            classes_before_factor.end())
      << dir.read("M31.ckp");
  EXPECT_EQ(inside.factors, 0);

  const run_result resumed = run_ruzo(dir.path(), {}, two_workers());
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("  class " + std::to_string(inside.class_index) + " was stopped after " +
                             std::to_string(first_segment) + " of its candidates\n"),
            std::string::npos)
      << resumed.out;
  expect_same_as_straight(dir, *straight_);
}

// Killed as the factor's class ends, before its factor line is written: a
// checkpoint inside that class, past the factor, would lose it.
TEST_F(KillWithinClass, AClassWithAFactorIsNotCheckpointedInside)
{
  scratch_dir dir;
  // A pause that came before the class's end looked at the delay checkpoints
  // that class, and the factor's class then finds no delay passed: try again.
  const std::string class_before_factor = " " + std::to_string(classes_before_factor.back()) + " 0 ";
  for (int attempt = 0; attempt < 5; ++attempt) {
    prepare(dir);
    std::remove(dir.file("M31.ckp").c_str());
    std::remove(dir.file("M31.ckp.sum").c_str());
    running_ruzo run(dir.path(), {},
                     two_workers(fault_shim_env({"RUZO_FAULT_AT=open:results.txt", "RUZO_FAULT_RAISE=9"})));
    EXPECT_FALSE(pause_after_classes(run, {classes_before_factor.back()}, [] { return false; }));
    const run_result killed = run.finish();
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    ASSERT_NE(killed.out.find(factor_line), std::string::npos) << killed.out;
    if (dir.read("M31.ckp").find(class_before_factor) == std::string::npos) break;
  }
  const inside_t inside = inside_of(dir.read("M31.ckp"));
  ASSERT_FALSE(inside.found) << dir.read("M31.ckp");

  const run_result resumed = run_ruzo(dir.path(), {}, two_workers());
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_EQ(count_of(resumed.out, factor_line), 1u) << resumed.out;
  expect_same_as_straight(dir, *straight_);
}

}  // namespace
