/*
 * Describes a fixed workload of four bit levels and checks the files and screen output of a run
 * against it. The central table and the list of worktodo states share one index: while the
 * worktodo file is in state i, level i is under way and the levels before it are retired. A check
 * first finds the state from the worktodo file, then uses it to decide which results lines must
 * exist and which checkpoint is allowed. Problems are returned as text, so an empty string means
 * that nothing was found.
 */
#include "e2e/fault_workload.h"

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "run/checkpoint.h"

namespace {

// Few sieve primes and classes of at most one k keep each bit level near a
// tenth of a second; CheckpointDelay=0 writes checkpoints as often as the
// program allows.
const char *const ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=0\nStopAfterFactor=0\n";

const char *const mm31_factor = "MM31 has a factor: 242557615644693265201";
const char *const f52_factor = "F52 has a factor: 389591181597081096683521";
// Starts with a space because it is appended directly to a results line. It must stay above the
// table of levels, which uses it while being initialised.
const std::string f54_kernel = " [ruzo 0.28 virlan_barrett89_F32_63gs]";

// One bit level of the workload, the state of the worktodo file while it
// runs, its checkpoint and the results lines it writes.
struct level_t {
  // Two levels of one exponent share a checkpoint name, so the header is needed to tell them
  // apart.
  const char *checkpoint;
  std::string header;  // of its checkpoint line, up to the colon
  int factor_class;    // the class holding its factor, -1 for none
  std::vector<std::string> results;
};

// Entry i goes with worktodo state i, so the order here must match that list. The first two
// entries are one worktodo line split where the factors reach 79 bits: 33554432 is 2^25, and 2^25
// * 2^54 is 2^79.
const std::vector<level_t> levels = {
    {"F54.ckp",
     "54 78 79 33553000 33554431 4620 0.28:",
     -1,
     {"no factor for k*2^54+1 in k range: 33553000 to 33554431 (79-bit factors)" + f54_kernel}},
    {"F54.ckp",
     "54 79 80 33554432 33556000 4620 0.28:",
     -1,
     {"no factor for k*2^54+1 in k range: 33554432 to 33556000 (80-bit factors)" + f54_kernel}},
    {"M31.ckp",
     "31 67 68 56474844800 56474846800 4620 0.28:",
     1000,
     {std::string(mm31_factor) + " [TF:67:68:ruzo 0.28 virlan_barrett89_M31gs]",
      "found 1 factor for MM31 in k range: 56474844800 to 56474846800 (68-bit factors) [ruzo 0.28 "
      "virlan_barrett89_M31gs]"}},
    {"F54.ckp",
     "54 78 79 21625655 21627655 4620 0.28:",
     1000,
     {std::string(f52_factor) + " [TF:78:79:ruzo 0.28 virlan_barrett89_F32_63gs]",
      "found 1 factor for k*2^54+1 in k range: 21625655 to 21627655 (79-bit factors)" + f54_kernel}},
};

// A final line without a line end is returned like the others, so callers that care about torn
// lines must look at the text itself.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "" when the checkpoint file is absent or holds the whole line of the
// level under way, with a correct checksum and the factor count its last
// class implies.
std::string checkpoint_problem(const scratch_dir &dir, const char *name, size_t state)
{
  if (!dir.exists(name)) return "";
  const std::string text = dir.read(name);
  const std::string problem = std::string(name) + " holds \"" + text + "\": ";
  // The groups are the header with its colon, the last finished class, the factor count and the
  // checksum. The whole text must match, so a cut-off line or extra text after the checksum is
  // refused.
  static const std::regex line(R"((.*:) (\d+) (\d+) ([0-9A-F]{8}))");
  std::smatch m;
  if (!std::regex_match(text, m, line)) return problem + "not a checkpoint line\n";
  // The last 9 characters are a space and the eight checksum digits; the checksum covers what
  // comes before them.
  const size_t checked = text.size() - 9;
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08X",
                checkpoint_checksum(text.c_str(), static_cast<unsigned>(checked)));
  if (m[4] != checksum) return problem + "wrong checksum\n";
  // The state is compared with the table size first because the last state has no level to look
  // up. Once all work is retired, any checkpoint is therefore a problem.
  if (state >= levels.size() || levels[state].checkpoint != std::string(name) || m[1] != levels[state].header)
    return problem + "not of the bit level under way\n";
  const int last_class = std::stoi(m[2]), factors = std::stoi(m[3]);
  const int factor_class = levels[state].factor_class;
  // With the factor in class 1000, a checkpoint at class 500 must count 0 factors and one at class
  // 1000 or later must count 1. A level without a factor must count 0 throughout.
  if (factors != (factor_class >= 0 && last_class >= factor_class ? 1 : 0))
    return problem + "wrong factor count\n";
  return "";
}

// The screen holds the line in place of results.txt, which could not take it.
bool shown_instead(const std::string &screen, const std::string &line)
{
  // The reason in the parentheses may vary, so only the start of the error line and its end, "): "
  // plus the results line, are compared. The size test keeps the subtraction from wrapping below
  // zero.
  for (const std::string &shown : lines_of(screen))
    if (shown.rfind("ERROR: cannot write to results file \"results.txt\" (", 0) == 0 &&
        shown.size() >= line.size() + 3 &&
        shown.compare(shown.size() - line.size() - 3, std::string::npos, "): " + line) == 0)
      return true;
  return false;
}

std::string results_problems(const scratch_dir &dir, size_t state, const std::string &screen)
{
  const std::string results = dir.read("results.txt");
  // A file shorter than the earlier results compares as different too, so truncation is caught
  // here as well.
  if (results.compare(0, workload_earlier_results.size(), workload_earlier_results) != 0)
    return "results.txt lost what earlier runs wrote:\n" + results;
  if (!results.empty() && results.back() != '\n') return "results.txt ends in a torn line\n";
  const std::vector<std::string> known = workload_results();
  std::string problems;
  size_t next = 0;  // lines appear first in the order the run writes them
  for (const std::string &line : lines_of(results.substr(workload_earlier_results.size()))) {
    while (next < known.size() && shown_instead(screen, known[next])) ++next;
    size_t at = 0;
    while (at < known.size() && known[at] != line) ++at;
    if (at == known.size())
      problems += "results.txt holds an unknown line: " + line + "\n";
    else if (at > next)
      problems += "results.txt holds a line before the lines written ahead of it: " + line + "\n";
    else if (at == next)
      ++next;
  }
  // A bit level is retired only after its lines are reported.
  for (size_t level = 0; level < state; ++level)
    for (const std::string &line : levels[level].results)
      if (results.find(line + "\n") == std::string::npos && !shown_instead(screen, line))
        problems += "results.txt lacks a line of a retired bit level: " + line + "\n";
  return problems;
}

}  // namespace

// In state 1 the start of the first line has become 79, a bit level in place of a k, because its
// first level is done. There is one state more than there are levels.
const std::vector<std::string> workload_worktodo_states = {
    "## kill test\nFermatFactor=54,33553000,33556000 # two levels\n\n// MM31\n"
    "MMFactor=31,56474844800,56474846800\nFermatFactor=54,21625655,21627655 # F52\n## end\n",
    "## kill test\nFermatFactor=54,79,33556000 # two levels\n\n// MM31\n"
    "MMFactor=31,56474844800,56474846800\nFermatFactor=54,21625655,21627655 # F52\n## end\n",
    "## kill test\n\n// MM31\nMMFactor=31,56474844800,56474846800\nFermatFactor=54,21625655,21627655 # "
    "F52\n## end\n",
    // The comment after the first blank line goes with the line below it.
    "## kill test\n\nFermatFactor=54,21625655,21627655 # F52\n## end\n",
    "## kill test\n\n## end\n",
};

const std::vector<std::string> workload_factors = {mm31_factor, f52_factor};

// Flattens the levels in run order: indexes 0 and 1 are the lines without a factor, 2 and 3 belong
// to MM31, 4 and 5 to the last level. Tests pick lines by these indexes, so a change to the table
// shifts them.
std::vector<std::string> workload_results()
{
  std::vector<std::string> lines;
  for (const level_t &level : levels) lines.insert(lines.end(), level.results.begin(), level.results.end());
  return lines;
}

// The k range is not one of the workload's, so this line cannot be taken for a new one. Its line
// end matters: the checks cut the file at this length and expect a new line to start there.
const std::string workload_earlier_results =
    "no factor for MM31 in k range: 56484085801 to 56484270601 (68-bit factors) [ruzo 0.28 "
    "virlan_barrett89_M31gs]\n";

void prepare_workload(const scratch_dir &dir)
{
  dir.write("ruzo.ini", ini);
  dir.write("worktodo.txt", workload_worktodo_states[0]);
  dir.write("results.txt", workload_earlier_results);
}

run_options workload_options(const std::vector<std::string> &env)
{
  run_options options;
  options.env = {"RUZO_CPU_THREADS=1"};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.timeout_seconds = 60;
  return options;
}

std::vector<std::string> fault_shim_env(const std::vector<std::string> &settings)
{
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + RUZO_FAULT_SHIM};
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// The caller keeps one progress object for the checks of a directory, so that a worktodo file
// going back to an earlier state is noticed.
std::string workload_file_problems(const scratch_dir &dir, workload_progress *progress,
                                   const std::string &screen)
{
  const std::string worktodo = dir.read("worktodo.txt");
  size_t state = 0;
  while (state < workload_worktodo_states.size() && workload_worktodo_states[state] != worktodo) ++state;
  // Without a known state there is no level to compare with, so the other files are not checked
  // and the progress stays as it was.
  if (state == workload_worktodo_states.size()) return "worktodo.txt is in no state of the run:\n" + worktodo;
  std::string problems;
  if (state < progress->state)
    problems += "worktodo.txt went back from state " + std::to_string(progress->state) + " to " +
                std::to_string(state) + "\n";
  progress->state = state;
  problems += results_problems(dir, state, screen);
  for (const char *name : {"F54.ckp", "M31.ckp"}) problems += checkpoint_problem(dir, name, state);
  return problems;
}

std::string workload_done_problems(const scratch_dir &dir, const std::string &screen)
{
  // A new progress starts at state 0, so the check for going back cannot fail here; the test below
  // demands the last state instead.
  workload_progress progress;
  std::string problems = workload_file_problems(dir, &progress, screen);
  if (progress.state + 1 != workload_worktodo_states.size()) problems += "work is left in worktodo.txt\n";
  // Lines of the last bit level, which no later state proves written.
  for (const std::string &line : levels.back().results)
    if (dir.read("results.txt").find(line + "\n") == std::string::npos && !shown_instead(screen, line))
      problems += "results.txt lacks " + line + "\n";
  const std::string left = leftovers_in(dir);
  if (!left.empty()) problems += "left behind:" + left + "\n";
  return problems;
}

std::string leftovers_in(const scratch_dir &dir)
{
  std::string names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Names shorter than four characters get an empty suffix, since the subtraction would wrap and
    // substr would throw. "M31.ckp.tmp" is listed because of its last four characters.
    const std::string suffix = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    if (suffix == ".ckp" || suffix == ".tmp") names += " " + name;
  }
  return names;
}

std::string workload_screen_problems(const run_result &r)
{
  std::string problems;
  for (const std::string &line : lines_of(r.out)) {
    const size_t at = line.find(" has a factor: ");
    if (at != std::string::npos) {
      bool known = false;
      // The whole line must be equal, so a torn factor line or one with other text around it is
      // reported as unknown.
      for (const std::string &factor : workload_factors) known = known || line == factor;
      if (!known) problems += "screen: unknown factor line: " + line + "\n";
    }
    // The one error line allowed is the one about a worktodo file with no assignment left, which
    // is where a finished run arrives. An error line for a full results file is reported, so this
    // check does not suit runs that provoke one.
    if ((line.find("ERROR") != std::string::npos &&
         line != "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"") ||
        line.find("could not write checkpoint") != std::string::npos ||
        line.find("can't delete the checkpoint") != std::string::npos)
      problems += "screen: " + line + "\n";
  }
  for (const std::string &line : lines_of(r.err))
    if (line.rfind("fault shim: ", 0) != 0) problems += "standard error: " + line + "\n";
  return problems;
}

int workload_repeated_lines(const scratch_dir &dir, const std::string &holding)
{
  std::set<std::string> seen;
  int repeated = 0;
  // The first copy is not counted: a line that occurs three times adds 2.
  for (const std::string &line : lines_of(dir.read("results.txt")))
    if (line.find(holding) != std::string::npos && !seen.insert(line).second) ++repeated;
  return repeated;
}
