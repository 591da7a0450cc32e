// Work units: the pieces of a line cover its k range exactly once, in
// whole rounds of the classes where the range allows, and the checker
// finds every gap and overlap; the pieces of a range with a known factor,
// run one after another, find what the whole range finds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "split/work_units.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "workqueue/worktodo_line.h"

namespace {

// k of a piece as the worktodo reader takes it.
unsigned long long k_count(const std::string &piece)
{
  assignment_t entry;
  size_t rest;
  EXPECT_EQ(decode_whole_line(piece, &entry, &rest), LINE_OK) << piece;
  const k_range_t k = effective_k_range(entry.type == ASSIGNMENT_FERMAT, entry.exponent, entry.bit_min,
                                        entry.bit_max, entry.k_min, entry.k_max);
  return k.hi - k.lo + 1;
}

struct split_case {
  const char *line;
  split_request_t request;
  size_t pieces;
  bool whole_rounds;                  // every piece but the last a multiple of 4620 k
  std::vector<std::string> expected;  // when given, the pieces themselves
};

TEST(WorkUnits, PiecesCoverTheRangeExactlyOnce)
{
  const split_case cases[] = {
      // Bit levels: the ends keep their form, the cuts are k bounds.
      {"MMFactor=31,66,68",
       {3, 0},
       3,
       true,
       {"MMFactor=31,66,34359736512", "MMFactor=31,34359736513,51539603832", "MMFactor=31,51539603833,68"}},
      {"FermatFactor=54,78,80", {4, 0}, 4, true, {}},
      // k bounds, the factor's k the first of the second piece.
      {"MMFactor=31,56465605800,56484085800",
       {2, 0},
       2,
       true,
       {"MMFactor=31,56465605800,56474845799", "MMFactor=31,56474845800,56484085800"}},
      // A range that ends inside a class: the last piece takes the rest.
      {"FermatFactor=130,10000,24000",
       {3, 0},
       3,
       true,
       {"FermatFactor=130,10000,14619", "FermatFactor=130,14620,19239", "FermatFactor=130,19240,24000"}},
      // One class of k, or less: pieces of single k.
      {"FermatFactor=130,10000,14619",
       {2, 0},
       2,
       false,
       {"FermatFactor=130,10000,12309", "FermatFactor=130,12310,14619"}},
      {"FermatFactor=130,10000,10002",
       {5, 0},
       3,
       false,
       {"FermatFactor=130,10000,10000", "FermatFactor=130,10001,10001", "FermatFactor=130,10002,10002"}},
      // The top of the k the double Mersenne kernels take, and of 64 bits.
      {"MMFactor=31,9223000000000000000,9223372036854775807",
       {2, 0},
       2,
       true,
       {"MMFactor=31,9223000000000000000,9223186018427384019",
        "MMFactor=31,9223186018427384020,9223372036854775807"}},
      {"FermatFactor=100,163,164", {3, 0}, 3, true, {}},
      // k below 1000 would read as bit levels: no cut there.
      {"FermatFactor=36,37,40", {4, 0}, 1, false, {"FermatFactor=36,37,40"}},
      // A key stays on every piece.
      {"MMFactor=abc,31,56465605800,56484085800",
       {2, 0},
       2,
       true,
       {"MMFactor=abc,31,56465605800,56474845799", "MMFactor=abc,31,56474845800,56484085800"}},
      // About a number of raw candidates: 18480001 k hold 3840000 of them.
      {"MMFactor=31,56465605800,56484085800", {0, 960000.0}, 4, true, {}},
      {"MMFactor=31,56465605800,56484085800", {0, 1e12}, 1, false, {"MMFactor=31,56465605800,56484085800"}},
  };
  for (const split_case &c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> pieces;
    std::string error;
    ASSERT_TRUE(split_line(c.line, c.request, &pieces, &error)) << error;
    EXPECT_EQ(pieces.size(), c.pieces);
    if (!c.expected.empty()) {
      EXPECT_EQ(pieces, c.expected);
    }
    for (size_t i = 0; c.whole_rounds && i + 1 < pieces.size(); ++i) {
      EXPECT_EQ(k_count(pieces[i]) % NUM_CLASSES, 0u) << pieces[i];
    }
    EXPECT_TRUE(pieces_cover_line(c.line, pieces, &error)) << error;
  }
}

struct cover_case {
  std::vector<std::string> pieces;
  const char *fault;
};

TEST(WorkUnits, CheckerFindsGapsOverlapsAndStrangers)
{
  const char *const line = "MMFactor=31,56465605800,56484085800";
  const cover_case cases[] = {
      {{"MMFactor=31,56465605800,56474845799", "MMFactor=31,56474845801,56484085800"}, "leaves a gap"},
      {{"MMFactor=31,56465605800,56474845800", "MMFactor=31,56474845800,56484085800"}, "overlaps"},
      {{"MMFactor=31,56465605801,56484085800"}, "leaves a gap"},
      {{"MMFactor=31,56465605800,56484085799"}, "end before"},
      {{"MMFactor=31,56465605800,56484085800", "MMFactor=31,56484085801,56484085900"}, "past the line's end"},
      {{"MMFactor=61,56465605800,56484085800"}, "another number"},
      {{"FermatFactor=31,56465605800,56484085800"}, "another number"},
      {{"MMFactor=31,56465605800"}, "cannot be read"},
      {{}, "no pieces"},
  };
  for (const cover_case &c : cases) {
    SCOPED_TRACE(c.fault);
    std::string error;
    EXPECT_FALSE(pieces_cover_line(line, c.pieces, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
  std::vector<std::string> pieces;
  std::string error;
  EXPECT_FALSE(split_line("MMFactor=31,20,22", {2, 0}, &pieces, &error));
  EXPECT_FALSE(split_line("Factor=31,66,68", {2, 0}, &pieces, &error));
}

// What ruzo-split prints on standard output, and its status.
std::string split_output(const std::string &arguments, int *status)
{
  FILE *pipe = popen((std::string(RUZO_SPLIT_BINARY) + " " + arguments + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// Hours at a rate are candidates; a bad request writes nothing.
TEST(WorkUnits, CommandLine)
{
  const std::string line = " MMFactor=31,56465605800,56484085800";
  int status;
  // 3840000 raw candidates at 0.2667 M/s: 14.4 s, in pieces of 3.6 s.
  EXPECT_EQ(split_output("-H 0.001 -r 0.26666666" + line, &status),
            "MMFactor=31,56465605800,56470225799\nMMFactor=31,56470225800,56474845799\n"
            "MMFactor=31,56474845800,56479465799\nMMFactor=31,56479465800,56484085800\n");
  EXPECT_EQ(status, 0);
  for (const char *bad : {"-n 0", "-n 2.5", "-H 1", "-r 1", "-n 2 -c 5", "-x 1", "-n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(split_output(bad + line, &status), "");
    EXPECT_NE(status, 0);
  }
}

// The factor lines of results.txt, in order.
std::string factor_lines(const std::string &results)
{
  std::istringstream lines(results);
  std::string found;
  for (std::string text; std::getline(lines, text);)
    if (text.find(" has a factor: ") != std::string::npos) found += text.substr(0, text.find(" [")) + "\n";
  return found;
}

// The work-unit files of ruzo-split, each run in a directory of its own
// as volunteers would, and all of them in one worktodo file.
TEST(WorkUnits, PiecesOfAKnownFactorsRangeFindWhatTheWholeRangeFinds)
{
  const std::string line = "MMFactor=31,56465605800,56484085800";
  const char *const ini = "GPUSieveSize=4\nCheckpointDelay=900\nStopAfterFactor=0\n";
  scratch_dir whole;
  whole.write("ruzo.ini", ini);
  whole.write("worktodo.txt", line + "\n");
  ASSERT_EQ(run_ruzo(whole.path(), {}).status, EXIT_STATUS_DONE);
  const std::string expected = factor_lines(whole.read("results.txt"));
  ASSERT_EQ(expected, "MM31 has a factor: 242557615644693265201\n");

  scratch_dir units;
  const std::string command = std::string(RUZO_SPLIT_BINARY) + " -n 2 -o " + units.file("unit") + " " + line;
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The factor's k is the first of the second piece.
  ASSERT_EQ(units.read("unit0002.txt"), "MMFactor=31,56474845800,56484085800\n");
  ASSERT_FALSE(units.exists("unit0003.txt"));
  std::string found, all_pieces;
  for (const char *unit : {"unit0001.txt", "unit0002.txt"}) {
    scratch_dir slot;
    slot.write("ruzo.ini", ini);
    slot.write("worktodo.txt", units.read(unit));
    all_pieces += units.read(unit);
    ASSERT_EQ(run_ruzo(slot.path(), {}).status, EXIT_STATUS_DONE);
    found += factor_lines(slot.read("results.txt"));
  }
  EXPECT_EQ(found, expected);

  scratch_dir shared;
  shared.write("ruzo.ini", ini);
  shared.write("worktodo.txt", all_pieces);
  ASSERT_EQ(run_ruzo(shared.path(), {}).status, EXIT_STATUS_DONE);
  EXPECT_EQ(factor_lines(shared.read("results.txt")), expected);
}

}  // namespace
