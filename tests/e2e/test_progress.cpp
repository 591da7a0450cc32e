// What a whole run shows of its progress, against the built binary: the
// assignment's share and time left over its bit levels (%a), and the totals
// of each level and of the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// The progress lines, "%c|%a" each.
std::vector<std::string> progress_lines(const std::string &out)
{
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.size() == 17 && line[3] == '|') lines.push_back(line);
  return lines;
}

TEST(Progress, AssignmentShareAndTotalsOverTwoLevels)
{
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSieveSize=4\nStopAfterFactor=0\nProgressFormat=%c|%a\n");
  dir.write("worktodo.txt", "FermatFactor=52,21000000,40000000\n");
  const run_result r = run_ruzo(dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.out;

  const std::vector<std::string> lines = progress_lines(r.out);
  ASSERT_EQ(lines.size(), 1920u) << r.out;
  EXPECT_EQ(lines[0].substr(0, 11), "  1|  0.1% ");
  EXPECT_EQ(lines[479].substr(0, 11), "480| 25.0% ");
  // The first level done is half the line's classes; its time left is that
  // of the second level, which is not yet run.
  EXPECT_EQ(lines[959].substr(0, 11), "960| 50.0% ");
  EXPECT_NE(lines[959].substr(11), "  n.a.");
  EXPECT_EQ(lines[960].substr(0, 11), "  1| 50.1% ");
  EXPECT_EQ(lines[1919], "960|100.0%  0m00s");

  // The totals count the candidates tested as the results of each level do.
  const std::string json = dir.read("results.json.txt");
  size_t at = 0, json_at = 0;
  for (int level = 0; level < 2; ++level) {
    at = r.out.find("\nbit level totals: ", at + 1);
    json_at = json.find("\"candidates_tested\":\"", json_at + 1);
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_NE(json_at, std::string::npos) << json;
    const std::string tested = json.substr(json_at + 21, json.find('"', json_at + 21) - json_at - 21);
    EXPECT_EQ(r.out.substr(at + 19, tested.size() + 19), tested + " candidates tested ") << r.out;
  }
  EXPECT_NE(r.out.find("\nrun totals: 2 bit levels finished, "), std::string::npos) << r.out;
}

}  // namespace
