// Whole runs of the built binary: bit levels one at a time, StopAfterFactor,
// stop signals with resume from the checkpoint, bad checkpoint files, and a
// shortened run of every kernel with the host re-check passing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "kernels/kernel_table.h"
#include "run/checkpoint.h"
#include "run/k_range.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const small_segments = "GPUSievePrimes=82486\nGPUSieveSize=4\nCheckpointDelay=900\n";

// 21626655 * 2^54 + 1 divides F52; the line's first bit level holds it and a
// second one follows.
const char *const f52_line = "FermatFactor=54,21000000,40000000";
const char *const f52_factor = "F52 has a factor: 389591181597081096683521";

struct stop_after_case {
  int stopafterfactor;
  std::vector<std::string> results;  // texts results.txt holds, in order
  std::vector<std::string> absent;
};

TEST(WholeRun, StopAfterFactor)
{
  const std::string kernel = " virlan_barrett89_F32_63gs]";
  const std::string first = "k*2^54+1 in k range: 21000000 to 33554431 (79-bit factors)";
  const stop_after_case cases[] = {
      {0,
       {std::string(f52_factor) + " [TF:78:79:ruzo 0.28" + kernel, "found 1 factor for " + first + " [ruzo 0.28" + kernel,
        "no factor for k*2^54+1 in k range: 33554432 to 40000000 (80-bit factors)"},
       {"partially"}},
      // The line is retired after the factor; results.txt says what of it was
      // not tested.
      {1,
       {std::string(f52_factor) + " [TF:78:79:ruzo 0.28" + kernel, "found 1 factor for " + first + " [ruzo",
        "k*2^54+1 not tested after its factor (StopAfterFactor=1): k range 33554432 to 40000000 (80-bit "
        "factors) [ruzo 0.28]\n"},
       {"factor for k*2^54+1 in k range: 33554432", "partially"}},
      {2,
       {std::string(f52_factor) + " [TF:78:79*:ruzo 0.28" + kernel,
        "found 1 factor for " + first + " (partially tested) [ruzo",
        "k*2^54+1 not tested after its factor (StopAfterFactor=2): classes 2956 to 4619 of k range 21000000 to "
        "33554431 (79-bit factors), k range 33554432 to 40000000 (80-bit factors) [ruzo 0.28]\n"},
       {"factor for k*2^54+1 in k range: 33554432"}},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    dir.write("ruzo.ini", std::string(small_segments) + "StopAfterFactor=" + std::to_string(c.stopafterfactor) + "\n");
    dir.write("worktodo.txt", std::string(f52_line) + "\n");
    run_result r = run_ruzo(dir.path(), {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, std::string(f52_factor) + "\n"), 1u) << r.out;
    std::string results = dir.read("results.txt");
    size_t at = 0;
    for (const auto &text : c.results) {
      size_t found = results.find(text, at);
      EXPECT_NE(found, std::string::npos) << "StopAfterFactor " << c.stopafterfactor << ": " << text << "\n" << results;
      if (found != std::string::npos) at = found;
    }
    for (const auto &text : c.absent) EXPECT_EQ(results.find(text), std::string::npos) << text << "\n" << results;
    EXPECT_EQ(dir.read("worktodo.txt"), "");
    EXPECT_FALSE(dir.exists("F54.ckp"));
  }
}

// Two bit levels of MM31 around 2^68, the second much longer: the line is
// rewritten to the second level after the first one, and a stop during the
// second leaves exactly that.
const unsigned long long two_levels_lo = 68719476736ull - 1000000, two_levels_hi = 68719476736ull + 150000000;

TEST(WholeRun, MultiLevelLineIsRewrittenThenRemoved)
{
  std::string line =
      "MMFactor=31," + std::to_string(two_levels_lo) + "," + std::to_string(two_levels_hi) + " # two";
  {
    scratch_dir dir;
    dir.write("ruzo.ini", small_segments);
    dir.write("worktodo.txt", line + "\n");
    running_ruzo run(dir.path(), {}, {{"RUZO_CPU_THREADS=1"}});
    ASSERT_TRUE(run.wait_for("(68-bit factors) [ruzo")) << run.output();
    run.signal(SIGINT);
    run_result r = run.finish();
    EXPECT_EQ(r.status, EXIT_STATUS_STOPPED) << r.out;
    EXPECT_EQ(r.out.find("(69-bit factors) [ruzo"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("worktodo.txt"), "MMFactor=31,68," + std::to_string(two_levels_hi) + " # two\n");
  }
  scratch_dir dir;
  dir.write("ruzo.ini", small_segments);
  dir.write("worktodo.txt", "## queue\n" + line + "\nMMFactor=31,56465605800,56484085800\n");
  run_result r = run_ruzo(dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string results = dir.read("results.txt");
  EXPECT_NE(results.find("no factor for MM31 in k range: " + std::to_string(two_levels_lo) + " to " +
                         std::to_string(calculate_k_max(0, 31, 68)) + " (68-bit factors)"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("(69-bit factors)"), std::string::npos) << results;
  EXPECT_NE(results.find("MM31 has a factor: 242557615644693265201"), std::string::npos) << results;
  EXPECT_EQ(dir.read("worktodo.txt"), "## queue\n");
}

// A longer MM31 range, run on one worker so a stop lands mid-level.
const char *const long_line = "MMFactor=31,56000000000,56600000000";

// On four workers the classes of the line run four at a time, and the stop
// must still come after a class that was reported, with none lost.
class StopAndResume : public ::testing::TestWithParam<const char *> {};

TEST_P(StopAndResume, TestsEveryClassOnce)
{
  scratch_dir dir;
  dir.write("ruzo.ini", small_segments);
  dir.write("worktodo.txt", std::string(long_line) + "\n");
  running_ruzo first(dir.path(), {}, {{GetParam()}});
  ASSERT_TRUE(first.wait_for("/4620 |")) << first.output();
  first.signal(SIGINT);
  run_result stopped = first.finish();
  EXPECT_EQ(stopped.status, EXIT_STATUS_STOPPED) << stopped.out;
  EXPECT_NE(
      stopped.out.find("received signal \"SIGINT\"\nruzo will exit once the current class is finished.\n"),
      std::string::npos);
  EXPECT_EQ(dir.read("worktodo.txt"), std::string(long_line) + "\n");
  ASSERT_TRUE(dir.exists("M31.ckp"));
  EXPECT_EQ(dir.read("results.txt"), "");

  run_result resumed = run_ruzo(dir.path(), {});
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("\nfound a valid checkpoint file!\n  last finished class was: "),
            std::string::npos)
      << resumed.out;
  std::vector<int> all = classes_in(stopped.out);
  std::vector<int> second = classes_in(resumed.out);
  all.insert(all.end(), second.begin(), second.end());
  std::multiset<int> tested(all.begin(), all.end());
  k_range_t k = effective_k_range(0, 31, 67, 68, 56000000000ull, 56600000000ull);
  int needed = 0;
  for (int i = 0; i < 4620; ++i) {
    if (!class_needed(0, 31, k.lo, i)) continue;
    ++needed;
    EXPECT_EQ(tested.count(i), 1u) << "class " << i;
  }
  EXPECT_EQ(needed, 960);
  EXPECT_EQ(tested.size(), 960u);
  EXPECT_FALSE(dir.exists("M31.ckp"));
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  // The range holds the published factor: reported once over the two runs.
  EXPECT_EQ(count_of(stopped.out + resumed.out, "MM31 has a factor: 242557615644693265201\n"), 1u);
  EXPECT_EQ(count_of(dir.read("results.txt"), "MM31 has a factor: 242557615644693265201 [TF:67:68:"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Workers, StopAndResume, ::testing::Values("RUZO_CPU_THREADS=1", "RUZO_CPU_THREADS=4"));

// What a run prints, less what depends on the clock or on the workers: the
// time, estimate and rate columns of the progress lines, the time reports
// and the device's name.
std::string without_clock(const std::string &out)
{
  static const std::regex progress(R"(^( *\d+/4620 \| +[0-9.]+[KMG]? \|).*(\| +\d+)$)");
  std::istringstream lines(out);
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.rfind("tf(): ", 0) == 0 || line.rfind("  name ", 0) == 0) continue;
    // The totals keep their counts, not their times.
    if (line.rfind("bit level totals: ", 0) == 0 || line.rfind("run totals: ", 0) == 0)
      line = line.substr(0, line.find(" raw in "));
    std::smatch columns;
    if (std::regex_match(line, columns, progress)) line = columns[1].str() + columns[2].str();
    kept += line + "\n";
  }
  return kept;
}

// Classes run side by side on several workers are reported as if they had
// run one after another: the same output, results, queue and checkpoints,
// also where a factor ends the run after its class. The queue's levels sieve
// 90678, 269878 and again 90678 primes, so the threads' tables are rebuilt
// between them.
TEST(WholeRun, ClassesSideBySideReportAsOneAfterAnother)
{
  const std::string queue =
      std::string(f52_line) + "\nFermatFactor=63,392071680,400000000\nMMFactor=31,56465605800,56484085800\n";
  for (const char *stop : {"StopAfterFactor=0\n", "StopAfterFactor=2\n"}) {
    std::string outs[2], files[2];
    const char *workers[2] = {"RUZO_CPU_THREADS=1", "RUZO_CPU_THREADS=4"};
    for (int i = 0; i < 2; ++i) {
      scratch_dir dir;
      dir.write("ruzo.ini", std::string("GPUSieveSize=4\nCheckpointDelay=900\n") + stop);
      dir.write("worktodo.txt", queue);
      run_result r = run_ruzo(dir.path(), {}, {{workers[i]}});
      ASSERT_EQ(r.status, 0) << r.out;
      outs[i] = without_clock(r.out);
      files[i] = dir.read("results.txt") + "--\n" + dir.read("worktodo.txt");
      for (const char *checkpoint : {"F54.ckp", "M31.ckp"})
        if (dir.exists(checkpoint)) files[i] += std::string("--\n") + checkpoint + ": " + dir.read(checkpoint);
    }
    EXPECT_NE(outs[0].find(f52_factor), std::string::npos) << outs[0];
    EXPECT_NE(outs[0].find("|      269877\n"), std::string::npos) << outs[0];
    EXPECT_EQ(outs[1], outs[0]) << stop;
    EXPECT_EQ(files[1], files[0]) << stop;
  }
}

TEST(WholeRun, SecondSignalEndsAtOnce)
{
  scratch_dir dir;
  dir.write("ruzo.ini", small_segments);
  dir.write("worktodo.txt", std::string(long_line) + "\n");
  running_ruzo run(dir.path(), {}, {{"RUZO_CPU_THREADS=1"}});
  ASSERT_TRUE(run.wait_for("/4620 |")) << run.output();
  run.signal(SIGINT);
  ASSERT_TRUE(run.wait_for("press ^C again to exit immediately\n"));
  run.signal(SIGTERM);
  run_result r = run.finish();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ruzo will exit NOW!\n"), std::string::npos);
  EXPECT_EQ(dir.read("worktodo.txt"), std::string(long_line) + "\n");
}

TEST(WholeRun, BadCheckpointsAreIgnoredAndReplaced)
{
  const char *line = "MMFactor=31,56465605800,56484085800";
  k_range_t k = effective_k_range(0, 31, 67, 68, 56465605800ull, 56484085800ull);
  std::string header = "31 67 68 " + std::to_string(k.lo) + " " + std::to_string(k.hi) + " 4620 ";
  const std::string files[] = {
      "garbage\n",
      header + "0.28: 4000 0",                    // no checksum
      header + "0.27: 4000 0 00000000",           // another version
      "31 67 68 1 2 4620 0.28: 4000 0 3B2A4C11",  // another k range
      "",
  };
  for (const auto &content : files) {
    scratch_dir dir;
    dir.write("ruzo.ini", small_segments);
    dir.write("worktodo.txt", std::string(line) + "\n");
    dir.write("M31.ckp", content);
    run_result r = run_ruzo(dir.path(), {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("found a valid checkpoint file"), std::string::npos) << content;
    EXPECT_NE(r.out.find("MM31 has a factor: 242557615644693265201\n"), std::string::npos) << content;
    EXPECT_EQ(classes_in(r.out).size(), 960u) << content;
    EXPECT_FALSE(dir.exists("M31.ckp"));
  }
}

// A checkpoint at the last class leaves nothing to run: the level is reported
// done, and the time estimate must not divide by the zero classes left.
TEST(WholeRun, CheckpointAtTheLastClassFinishesTheLevel)
{
  const char *line = "MMFactor=31,56465605800,56484085800";
  k_range_t k = effective_k_range(0, 31, 67, 68, 56465605800ull, 56484085800ull);
  std::string text = "31 67 68 " + std::to_string(k.lo) + " " + std::to_string(k.hi) + " 4620 0.28: 4619 1";
  char checksum[16];
  std::snprintf(checksum, sizeof(checksum), " %08X", checkpoint_checksum(text.c_str(), text.size()));
  scratch_dir dir;
  dir.write("ruzo.ini", small_segments);
  dir.write("worktodo.txt", std::string(line) + "\n");
  dir.write("M31.ckp", text + checksum);
  run_result r = run_ruzo(dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  last finished class was: 4619\n  found 1 factor(s) already\n"), std::string::npos) << r.out;
  EXPECT_TRUE(classes_in(r.out).empty());
  EXPECT_NE(r.out.find("found 1 factor for MM31 in k range: 56465605800 to 56484085800 (68-bit factors) [ruzo"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("tf(): time spent since restart:   "), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("M31.ckp"));
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

// An assignment of a few hundred k at the top bit level a kernel serves.
std::string line_for(const kernel_info_t &row)
{
  // The smallest n that reaches the kernel's top level keeps the level wide.
  unsigned n = row.exponent_max;
  if (row.fermat) {
    long lowest = std::max<long>({static_cast<long>(row.exponent_min), 28, row.bit_max - 64});
    n = static_cast<unsigned>(std::min<long>(lowest, row.exponent_max));
  }
  int bit = row.fermat ? std::min(row.bit_max, static_cast<int>(n) + 64) : row.bit_max;
  // Double Mersenne k stay below 2^63.
  while (!row.fermat && calculate_k_min(0, static_cast<int>(n), bit - 1) > (1ull << 63) - 4620ull * 300) --bit;
  unsigned long long lo = calculate_k_min(row.fermat, static_cast<int>(n), bit - 1);
  unsigned long long hi = calculate_k_max(row.fermat, static_cast<int>(n), bit);
  if (hi - lo > 4620ull * 300) hi = lo + 4620ull * 300;
  std::string keyword = row.fermat ? "FermatFactor=" : "MMFactor=";
  if (lo < 1000)
    return keyword + std::to_string(n) + "," + std::to_string(bit - 1) + "," + std::to_string(bit);
  return keyword + std::to_string(n) + "," + std::to_string(lo) + "," + std::to_string(hi);
}

TEST(WholeRun, EveryKernelPassesTheHostCheck)
{
  std::vector<const kernel_info_t *> rows;
  for (int i = 0; i < mersenne_kernel_count; ++i) rows.push_back(&mersenne_kernels[i]);
  for (int i = 0; i < fermat_kernel_count; ++i) rows.push_back(&fermat_kernels[i]);
  ASSERT_EQ(rows.size(), 51u);
  for (const kernel_info_t *row : rows) {
    std::string line = line_for(*row);
    scratch_dir dir;
    dir.write("ruzo.ini", small_segments);
    dir.write("worktodo.txt", line + "\n");
    run_result r = run_ruzo(dir.path(), {"-v", "88"});
    EXPECT_EQ(r.status, 0) << line << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("Using GPU kernel \"") + row->name + "\"\n"), std::string::npos)
        << line << "\n"
        << r.out;
    EXPECT_NE(r.out.find("Verifying (2^(2^"), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(count_of(r.out, "ERROR"), 0u) << line << "\n" << r.out;
    // A shortened level is not done: the line stays.
    EXPECT_NE(r.out.find("WARNING: verbosity 88 tests only part of each bit level"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("worktodo.txt"), line + "\n");
  }
}

}  // namespace
