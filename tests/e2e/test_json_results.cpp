// The JSON result lines of whole runs, read with a JSON parser: the fields of
// an MM31 run that finds the published factor and of Fermat runs, complete
// and cut short; the checksum of one range over one worker and all, stopped
// and resumed, and resumed without its checksum file; a results.json.txt
// that cannot be written; and tools/compare-results on such files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/exit_status.h"
#include "run/k_range.h"
#include "support/json_lines.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

using json = nlohmann::json;

const std::string small_segments = "GPUSievePrimes=82486\nGPUSieveSize=4\nCheckpointDelay=900\n";
const char *const mm31_factor = "242557615644693265201";
const char *const f52_factor = "389591181597081096683521";
// The published factor's level, and a level of MM31 without a factor.
const char *const two_lines = "MMFactor=31,56465605800,56484085800\nMMFactor=31,56000000000,56010000000\n";

// Writes the ini file (the small segments plus `settings`) and the worktodo
// file into the directory.
void prepare(const scratch_dir &dir, const std::string &settings, const std::string &worktodo)
{
  dir.write("ruzo.ini", small_segments + settings);
  dir.write("worktodo.txt", worktodo);
}

// A whole run in a directory prepared so.
run_result run_in(const scratch_dir &dir, const std::string &settings, const std::string &worktodo)
{
  prepare(dir, settings, worktodo);
  return run_ruzo(dir.path(), {});
}

// The fields every line holds, with the types a collector relies on.
void expect_common_fields(const json &j)
{
  EXPECT_EQ(j.at("program"), "ruzo");
  EXPECT_EQ(j.at("version"), "0.28");
  EXPECT_EQ(j.at("backend"), "cpu");
  EXPECT_EQ(j.at("device").get<std::string>().rfind("CPU executor (", 0), 0u) << j;
  EXPECT_TRUE(std::regex_match(j.at("checksum").get<std::string>(), std::regex("[0-9a-f]{16}"))) << j;
  EXPECT_TRUE(std::regex_match(j.at("candidates_tested").get<std::string>(), std::regex("[1-9][0-9]*"))) << j;
  EXPECT_TRUE(std::regex_match(j.at("time").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << j;
  EXPECT_EQ(j.at("sieve_primes").get<int>(), 82486);
  EXPECT_EQ(j.at("sieve_size_bits").get<int>(), 4 << 20);
  EXPECT_EQ(j.at("process_size_bits").get<int>(), 8192);
}

TEST(JsonResults, LinesHoldTheRangeItsFactorsAndIdentity)
{
  scratch_dir dir;
  run_result r = run_in(dir, "V5UserID=alice\nComputerID=box \"7\"\n",
                        "MMFactor=31,56465605800,56484085800\nFermatFactor=key-52,54,21000000,40000000\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<json> lines = json_lines(dir.read("results.json.txt"));
  ASSERT_EQ(lines.size(), 2u) << dir.read("results.json.txt");
  for (const json &j : lines) {
    expect_common_fields(j);
    EXPECT_EQ(j.at("user"), "alice");
    EXPECT_EQ(j.at("computer"), "box \"7\"");
    EXPECT_EQ(j.at("complete"), true);
    EXPECT_EQ(j.at("classes_tested"), 960);
  }

  const json expected[] = {
      {{"number", "MM31"}, {"p", 31}, {"kernel", "virlan_barrett89_M31gs"}, {"k_min", "56465605800"},
       {"k_max", "56484085800"}, {"bit_min", 67}, {"bit_max", 68}, {"factor_count", 1},
       {"factors", {{{"q", mm31_factor}, {"k", "56474845800"}, {"divides", "MM31"}, {"prime", true}}}}},
      {{"number", "k*2^54+1"}, {"n", 54}, {"kernel", "virlan_barrett89_F32_63gs"}, {"k_min", "21000000"},
       {"k_max", "33554431"}, {"bit_min", 78}, {"bit_max", 79}, {"factor_count", 1},
       {"factors", {{{"q", f52_factor}, {"k", "21626655"}, {"divides", "F52"}, {"prime", true}}}},
       {"assignment_key", "key-52"}},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const auto &member : expected[i].items()) EXPECT_EQ(lines[i].at(member.key()), member.value()) << lines[i];
    EXPECT_EQ(lines[i].contains("assignment_key"), expected[i].contains("assignment_key")) << lines[i];
  }
  // The text results stay as they were.
  EXPECT_NE(dir.read("results.txt").find("UID: alice/box \"7\", found 1 factor for MM31 in k range: 56465605800 to "
                                         "56484085800 (68-bit factors) [ruzo 0.28 virlan_barrett89_M31gs]\n"),
            std::string::npos);
}

TEST(JsonResults, ARangeCutShortSaysSo)
{
  scratch_dir dir;
  run_result r = run_in(dir, "StopAfterFactor=2\n", "FermatFactor=54,21000000,40000000\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<json> lines = json_lines(dir.read("results.json.txt"));
  ASSERT_EQ(lines.size(), 1u);
  expect_common_fields(lines[0]);
  EXPECT_EQ(lines[0].at("complete"), false);
  EXPECT_LT(lines[0].at("classes_tested").get<int>(), 960);
  EXPECT_EQ(lines[0].at("factors").size(), 1u);
  EXPECT_FALSE(dir.exists("F54.ckp.sum"));
  EXPECT_EQ(count_of(dir.read("results.txt"), "(partially tested)"), 1u);
}

TEST(JsonResults, OffWritesNoFile)
{
  scratch_dir dir;
  run_result r = run_in(dir, "JSONResults=0\n", "MMFactor=31,56465605800,56484085800\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(dir.exists("results.json.txt"));
  EXPECT_NE(dir.read("results.txt").find("found 1 factor for MM31"), std::string::npos);
}

// A file the binary cannot open: the screen gets the whole line, nothing
// else is lost or stopped, the levels are retired as their text lines were
// stored, and the exit status says that a file could not be written.
TEST(JsonResults, AnUnwritableFileLosesNothing)
{
  scratch_dir dir;
  ASSERT_EQ(mkdir(dir.file("results.json.txt").c_str(), 0755), 0);
  run_result r = run_in(dir, "", two_lines);
  EXPECT_EQ(r.status, EXIT_STATUS_FILE_ERROR) << r.out;
  const std::string error = "ERROR: cannot write to results file \"results.json.txt\" (Is a directory): ";
  EXPECT_EQ(count_of(r.out, error), 2u) << r.out;
  const size_t at = r.out.find(error);
  ASSERT_NE(at, std::string::npos);
  const size_t begin = at + error.size();
  const json shown = json::parse(r.out.substr(begin, r.out.find('\n', begin) - begin));
  EXPECT_EQ(shown.at("factors").at(0).at("q"), mm31_factor);
  EXPECT_EQ(count_of(dir.read("results.txt"), "MM31 in k range"), 2u);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

// A range long enough for a stop to land in its middle on one worker.
const char *const long_line = "MMFactor=31,56000000000,56600000000\n";

json single_line(const scratch_dir &dir)
{
  const std::vector<json> lines = json_lines(dir.read("results.json.txt"));
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? json() : lines[0];
}

enum class run_kind { straight, stopped_and_resumed, resumed_without_checksum_file };

struct checksum_run {
  const char *name;
  const char *workers;  // RUZO_CPU_THREADS, or empty for every hardware thread
  run_kind kind;
};

// The line of one run of long_line in a fresh directory.
json run_line(const checksum_run &c, scratch_dir &dir)
{
  prepare(dir, "", long_line);
  run_options options;
  if (c.workers[0] != '\0') options.env.push_back(c.workers);
  if (c.kind != run_kind::straight) {
    running_ruzo first(dir.path(), {}, options);
    EXPECT_TRUE(first.wait_for("/4620 |")) << first.output();
    first.signal(SIGINT);
    EXPECT_EQ(first.finish().status, EXIT_STATUS_STOPPED);
    EXPECT_TRUE(dir.exists("M31.ckp.sum"));
    EXPECT_FALSE(dir.exists("results.json.txt"));
    if (c.kind == run_kind::resumed_without_checksum_file) std::remove(dir.file("M31.ckp.sum").c_str());
  }
  run_result r = run_ruzo(dir.path(), {}, options);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(dir.exists("M31.ckp.sum"));
  return single_line(dir);
}

std::string compare(const std::string &a, const std::string &b, int *status)
{
  const std::string command = "python3 " RUZO_SOURCE_DIR "/tools/compare-results '" + a + "' '" + b + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  const int raw = pipe != nullptr ? pclose(pipe) : -1;
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// The same range gives the same checksum and count however it was run, and
// compare-results says they agree; a resume without the checksum file gives
// an unknown checksum, which cannot agree.
TEST(JsonResults, ChecksumOfARangeIsTheSameHoweverItRuns)
{
  const checksum_run runs[] = {
      {"all workers", "", run_kind::straight},
      {"one worker", "RUZO_CPU_THREADS=1", run_kind::straight},
      {"stopped and resumed", "RUZO_CPU_THREADS=1", run_kind::stopped_and_resumed},
      {"stopped and resumed on three", "RUZO_CPU_THREADS=3", run_kind::stopped_and_resumed},
  };
  scratch_dir reference_dir;
  const json reference = run_line(runs[0], reference_dir);
  ASSERT_TRUE(reference.is_object());
  EXPECT_EQ(reference.at("factors").size(), 1u);
  for (const checksum_run &c : runs) {
    scratch_dir dir;
    const json j = run_line(c, dir);
    ASSERT_TRUE(j.is_object()) << c.name;
    EXPECT_EQ(j.at("checksum"), reference.at("checksum")) << c.name;
    EXPECT_EQ(j.at("candidates_tested"), reference.at("candidates_tested")) << c.name;
    EXPECT_EQ(j.at("factors"), reference.at("factors")) << c.name;
    int status;
    const std::string out = compare(reference_dir.file("results.json.txt"), dir.file("results.json.txt"), &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << out;
    EXPECT_EQ(out, "agree: MM31 k 56000000000 to 56600000000 bits 67 to 68\n") << c.name;
  }

  scratch_dir dir;
  const json unknown = run_line({"without checksum file", "RUZO_CPU_THREADS=1",
                                 run_kind::resumed_without_checksum_file},
                                dir);
  ASSERT_TRUE(unknown.is_object());
  EXPECT_TRUE(unknown.at("checksum").is_null()) << unknown;
  EXPECT_TRUE(unknown.at("candidates_tested").is_null()) << unknown;
  EXPECT_EQ(unknown.at("factor_count"), 1);
  int status;
  const std::string out = compare(reference_dir.file("results.json.txt"), dir.file("results.json.txt"), &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("differ: MM31 k 56000000000 to 56600000000 bits 67 to 68: checksum "), std::string::npos)
      << out;
  EXPECT_NE(out.find("checksum unknown"), std::string::npos) << out;
}

// compare-results names what differs and what is missing on either side.
TEST(JsonResults, CompareResultsReportsDifferencesAndMissingRanges)
{
  scratch_dir dir;
  ASSERT_EQ(run_in(dir, "", two_lines).status, 0);
  const std::string both = dir.read("results.json.txt");
  const std::vector<json> lines = json_lines(both);
  ASSERT_EQ(lines.size(), 2u);

  json changed = lines[0];
  std::string sum = changed.at("checksum");
  sum[15] = sum[15] == '0' ? '1' : '0';
  changed["checksum"] = sum;
  changed["factors"] = json::array();
  dir.write("a.json.txt", both);
  dir.write("b.json.txt", changed.dump() + "\n");
  int status;
  std::string out = compare(dir.file("a.json.txt"), dir.file("b.json.txt"), &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("differ: MM31 k 56465605800 to 56484085800 bits 67 to 68: checksum "), std::string::npos)
      << out;
  EXPECT_NE(out.find("; factors ['" + std::string(mm31_factor) + "'] / []"), std::string::npos) << out;
  EXPECT_NE(out.find("missing in B: MM31 k 56000000000 to 56010000000 bits 67 to 68"), std::string::npos) << out;
  out = compare(dir.file("b.json.txt"), dir.file("a.json.txt"), &status);
  EXPECT_NE(out.find("missing in A: MM31 k 56000000000 to 56010000000"), std::string::npos) << out;
  out = compare(dir.file("a.json.txt"), dir.file("a.json.txt"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(count_of(out, "agree: "), 2u) << out;
  dir.write("c.json.txt", "not json\n");
  compare(dir.file("a.json.txt"), dir.file("c.json.txt"), &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
