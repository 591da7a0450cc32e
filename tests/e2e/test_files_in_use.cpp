// The results, worktodo, settings and checkpoint files as people running
// queues for months use them: a results file that cannot take a line, a
// worktodo file on a shared mount, behind a link or topped up by a script,
// an ini written on Windows, objects planted where temporary files go, a
// FIFO or a device in place of a file, lines and checkpoints that cannot be
// what they claim. Each case gives the files before and after and the exit
// status: nothing is retired that was not done, and no work is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/fault_workload.h"
#include "run/checkpoint.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

const std::string quick_ini = "GPUSievePrimes=54\nGPUSieveSize=4\nCheckpointDelay=0\nStopAfterFactor=0\n";
// Its published factor lies in the middle of the level, so a checkpoint
// is written after it.
const std::string mm31_line = "MMFactor=31,56474844800,56474846800\n";
const std::string mm31_tag = " [ruzo 0.28 virlan_barrett89_M31gs]";
const std::string mm31_factor = "MM31 has a factor: 242557615644693265201";
const std::string mm31_results = mm31_factor + " [TF:67:68:ruzo 0.28 virlan_barrett89_M31gs]\n" +
                                 "found 1 factor for MM31 in k range: 56474844800 to 56474846800 (68-bit "
                                 "factors)" +
                                 mm31_tag + "\n";
const std::string queue_stopped =
    "ERROR: the results of this bit level could not all be written to \"results.txt\"; the assignment stays "
    "in \"worktodo.txt\", and no further work is started\n";
// Results of earlier runs, more than the file size limit of a case leaves
// room for.
const std::string earlier_results(4000, '#');

// A key that makes the line 99 characters long at level 99; at level 100
// it would need 100.
const std::string longest_line = "FermatFactor=" + std::string(76, 'k') + ",95,99,101\n";

// A checkpoint of the MM31 level with a valid checksum and a factor count
// no run can reach.
std::string forged_checkpoint()
{
  const std::string text = "31 67 68 56474844800 56474846800 4620 0.28: 100 2147483647";
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, " %08X",
                checkpoint_checksum(text.c_str(), static_cast<unsigned>(text.size())));
  return text + checksum;
}

using files_t = std::map<std::string, std::string>;

struct file_case {
  const char *name;
  files_t before;
  // What the files cannot say: directories, links, modes, other mounts.
  std::function<void(const scratch_dir &dir, const std::string &elsewhere)> prepare;
  std::vector<std::string> env;  // for the fault shim
  bool unprivileged;
  std::vector<std::pair<int, unsigned long long>> limits;
  int status;
  std::vector<std::string> screen;  // texts the output holds
  files_t after;                    // files and their whole content
  std::vector<std::string> results_hold;
  std::function<void(const scratch_dir &dir, const std::string &elsewhere)> check;
};

void PrintTo(const file_case &c, std::ostream *os) { *os << c.name; }

// A directory on another file system than the scratch directories where
// the machine has one (a tmpfs at /dev/shm), else one beside them.
class elsewhere_dir {
 public:
  elsewhere_dir()
  {
    std::string pattern = "/dev/shm/ruzo-test-XXXXXX";
    path_ = access("/dev/shm", W_OK) == 0 && mkdtemp(pattern.data()) != nullptr ? pattern : beside_.path();
  }
  ~elsewhere_dir()
  {
    std::error_code ignored;
    if (path_ != beside_.path()) std::filesystem::remove_all(path_, ignored);
  }
  elsewhere_dir(const elsewhere_dir &) = delete;
  elsewhere_dir &operator=(const elsewhere_dir &) = delete;
  const std::string &path() const { return path_; }

 private:
  scratch_dir beside_;
  std::string path_;
};

std::string read_file(const std::string &path)
{
  std::string text;
  if (std::FILE *f = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

void write_file(const std::string &path, const std::string &text)
{
  std::FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

const file_case cases[] = {
    // 1: the results file cannot take a line.
    {"ResultsFileIsADirectory",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(mkdir(dir.file("results.txt").c_str(), 0755), 0);
     },
     {},
     false,
     {},
     4,
     {mm31_factor + "\n",
      "ERROR: cannot write to results file \"results.txt\" (Is a directory): " + mm31_factor, queue_stopped},
     {{"worktodo.txt", mm31_line}},
     {},
     {}},
    {"ResultsFileReadOnly",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}, {"results.txt", earlier_results}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(chmod(dir.file("results.txt").c_str(), 0444), 0);
       ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
       ASSERT_EQ(chmod(dir.file("worktodo.txt").c_str(), 0666), 0);
     },
     {},
     true,
     {},
     4,
     {"ERROR: cannot write to results file \"results.txt\" (Permission denied): " + mm31_factor,
      queue_stopped},
     {{"worktodo.txt", mm31_line}, {"results.txt", earlier_results}},
     {},
     {}},
    {"ResultsFileOnAFullDisk",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}, {"results.txt", earlier_results}},
     {},
     {},
     false,
     {{RLIMIT_FSIZE, earlier_results.size() + 40}},
     4,
     {"ERROR: cannot write to results file \"results.txt\" (File too large): " + mm31_factor, queue_stopped},
     {{"worktodo.txt", mm31_line}, {"results.txt", earlier_results}},
     {},
     // No checkpoint moved past the lost factor line: with room on the disk
     // the next start finds the factor again, writes it and retires the level.
     [](const scratch_dir &dir, const std::string &) {
       run_result rest = run_ruzo(dir.path(), {}, workload_options());
       EXPECT_EQ(rest.status, 0) << rest.out;
       EXPECT_EQ(dir.read("results.txt"), earlier_results + mm31_results);
       EXPECT_EQ(dir.read("worktodo.txt"), "");
       EXPECT_EQ(leftovers_in(dir), "");
     }},

    // 2: the copy of the worktodo file is made beside it.
    {"WorkFileOnAnotherMount",
     {{"worktodo.txt", "## not the WorkFile\n"}},
     [](const scratch_dir &dir, const std::string &elsewhere) {
       dir.write("ruzo.ini", quick_ini + "WorkFile=" + elsewhere + "/worktodo.txt\n");
       write_file(elsewhere + "/worktodo.txt", "## shared\n" + mm31_line + "## end\n");
       // Where a copy made in the working directory would go.
       ASSERT_EQ(mkdir(dir.file("__worktodo__.tmp").c_str(), 0755), 0);
     },
     {},
     false,
     {},
     0,
     {mm31_factor + "\n"},
     {{"worktodo.txt", "## not the WorkFile\n"}},
     {mm31_results},
     [](const scratch_dir &, const std::string &elsewhere) {
       EXPECT_EQ(read_file(elsewhere + "/worktodo.txt"), "## shared\n## end\n");
       EXPECT_FALSE(std::filesystem::exists(elsewhere + "/__worktodo__.tmp"));
     }},
    // A level that could not be retired is not begun.
    {"WorkFileThatCannotBeRewritten",
     {{"ruzo.ini", quick_ini + "WorkFile=queue/worktodo.txt\n"}, {"queue/worktodo.txt", mm31_line}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(chmod(dir.file("queue").c_str(), 0555), 0);
       ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
     },
     {},
     true,
     {},
     4,
     {"__worktodo__.tmp\" to rewrite the worktodo file \"queue/worktodo.txt\" (Permission denied); no work "
      "is "
      "started, as none could be retired\n"},
     {{"queue/worktodo.txt", mm31_line}},
     {},
     [](const scratch_dir &dir, const std::string &) {
       EXPECT_FALSE(dir.exists("results.txt"));
       EXPECT_EQ(leftovers_in(dir), "");
     }},
    {"WorkFileNamedLikeTheCopy",
     {{"ruzo.ini", quick_ini + "WorkFile=__worktodo__.tmp\n"}, {"__worktodo__.tmp", mm31_line + "## end\n"}},
     {},
     {},
     false,
     {},
     0,
     {mm31_factor + "\n"},
     {{"__worktodo__.tmp", "## end\n"}},
     {mm31_results},
     [](const scratch_dir &dir, const std::string &) { EXPECT_FALSE(dir.exists("__worktodo__.tmp.tmp")); }},

    // 3: a script tops the queue up while the copy is made.
    {"LineAppendedDuringTheRewrite",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}},
     {},
     {"RUZO_FAULT_AT=fsync:__worktodo__.tmp", "RUZO_FAULT_APPEND_FILE=worktodo.txt",
      "RUZO_FAULT_APPEND_TEXT=FermatFactor=54,33553000,33554431 # added\n"},
     false,
     {},
     0,
     {"fault shim: appending before fsync"},
     {{"worktodo.txt", ""}},
     {mm31_results, "no factor for k*2^54+1 in k range: 33553000 to 33554431 (79-bit factors)"},
     {}},

    // 4: a worktodo file shared through a link.
    {"SymlinkedWorktodoKeepsLinkModeAndGroup",
     {{"ruzo.ini", quick_ini}, {"queue/shared.txt", "## shared\n" + mm31_line}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(symlink("queue/shared.txt", dir.file("worktodo.txt").c_str()), 0);
       ASSERT_EQ(chmod(dir.file("queue/shared.txt").c_str(), 0640), 0);
       if (geteuid() == 0) {
         ASSERT_EQ(chown(dir.file("queue/shared.txt").c_str(), 0, 12345), 0);
       }
     },
     {},
     false,
     {},
     0,
     {mm31_factor + "\n"},
     {{"queue/shared.txt", "## shared\n"}},
     {mm31_results},
     [](const scratch_dir &dir, const std::string &) {
       struct stat link, file;
       ASSERT_EQ(lstat(dir.file("worktodo.txt").c_str(), &link), 0);
       EXPECT_TRUE(S_ISLNK(link.st_mode));
       ASSERT_EQ(stat(dir.file("queue/shared.txt").c_str(), &file), 0);
       EXPECT_EQ(file.st_mode & 07777, 0640u);
       if (geteuid() == 0) {
         EXPECT_EQ(file.st_gid, 12345u);
       }
       EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
       EXPECT_FALSE(dir.exists("queue/__worktodo__.tmp"));
     }},

    // 5: ruzo.ini as other systems and editors write it.
    {"IniWithWindowsLineEnds",
     {{"ruzo.ini",
       "GPUSievePrimes=54\r\nGPUSieveSize=4\r\nStopAfterFactor=0\r\nV5UserID=me\r\nComputerID=box\r\n"
       "WorkFile=work.txt\r\n"},
      {"work.txt", mm31_line}},
     {},
     {},
     false,
     {},
     0,
     {"  WorkFile                  work.txt\n", "  ComputerID                box\n"},
     {{"work.txt", ""},
      {"results.txt", "UID: me/box, " + mm31_factor + " [TF:67:68:ruzo 0.28 virlan_barrett89_M31gs]\n" +
                          "UID: me/box, found 1 factor for MM31 in k range: 56474844800 to "
                          "56474846800 (68-bit factors)" +
                          mm31_tag + "\n"}},
     {},
     {}},
    {"IniLastLineWithoutLineEnd",
     {{"ruzo.ini", quick_ini + "WorkFile=work.txt"}, {"work.txt", mm31_line}},
     {},
     {},
     false,
     {},
     0,
     {"  WorkFile                  work.txt\n"},
     {{"work.txt", ""}, {"results.txt", mm31_results}},
     {},
     {}},

    // 7: objects planted where files go, and files that never end.
    {"LinksPlantedWhereTemporaryFilesGo",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}, {"victim", "precious\n"}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(symlink("victim", dir.file("__worktodo__.tmp").c_str()), 0);
       ASSERT_EQ(symlink("victim", dir.file("M31.ckp.tmp").c_str()), 0);
     },
     {},
     false,
     {},
     0,
     {mm31_factor + "\n"},
     {{"worktodo.txt", ""}, {"victim", "precious\n"}, {"results.txt", mm31_results}},
     {},
     [](const scratch_dir &dir, const std::string &) { EXPECT_EQ(leftovers_in(dir), ""); }},
    {"IniIsAFifo",
     {},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(mkfifo(dir.file("ruzo.ini").c_str(), 0644), 0);
     },
     {},
     false,
     {},
     3,
     {"WARNING: can't read ruzo.ini (not a regular file), using the defaults\n",
      "ERROR: get_next_assignment(): can't open \"worktodo.txt\"\n"},
     {},
     {},
     {}},
    {"IniTooLarge",
     {{"ruzo.ini", quick_ini + "# " + std::string(1 << 20, 'x') + "\n"}},
     {},
     {},
     false,
     {},
     3,
     {"WARNING: can't read ruzo.ini (larger than 1048576 bytes), using the defaults\n",
      "WARNING: Cannot read GPUSieveSize from ruzo.ini, using default value (128)\n"},
     {},
     {},
     {}},
    {"WorktodoIsADevice",
     {{"ruzo.ini", quick_ini + "WorkFile=zero\n"}},
     [](const scratch_dir &dir, const std::string &) {
       ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
     },
     {},
     false,
     {},
     3,
     {"Can't read workfile zero (not a regular file)\n"},
     {},
     {},
     {}},

    // 8: a line that could never be moved to its next level.
    {"LineTooLongForItsNextLevel",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", longest_line}},
     {},
     {},
     false,
     {},
     3,
     {"WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: line is too long for its next bit level\n"},
     {{"worktodo.txt", longest_line}},
     {},
     [](const scratch_dir &dir, const std::string &) {
       EXPECT_FALSE(dir.exists("results.txt"));
       EXPECT_EQ(leftovers_in(dir), "");
     }},

    // 9: a checkpoint whose count no run can reach.
    {"ForgedCheckpointFactorCount",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", mm31_line}, {"M31.ckp", forged_checkpoint()}},
     {},
     {},
     false,
     {},
     0,
     {mm31_factor + "\n"},
     {{"worktodo.txt", ""}, {"results.txt", mm31_results}},
     {},
     [](const scratch_dir &dir, const std::string &) { EXPECT_FALSE(dir.exists("M31.ckp")); }},

    // 10: a k lower bound just above a power of two leaves the next level
    // without any k.
    {"LevelWithoutAnyK",
     {{"ruzo.ini", quick_ini}, {"worktodo.txt", "MMFactor=31,8589934590,8589934593\n"}},
     {},
     {},
     false,
     {},
     0,
     {},
     {{"worktodo.txt", ""},
      {"results.txt",
       "no factor for MM31 in k range: 8589934590 to 8589934593 (65-bit factors)" + mm31_tag + "\n"}},
     {},
     {}},
};

class FilesInUse : public testing::TestWithParam<file_case> {};

TEST_P(FilesInUse, NothingRetiredThatWasNotDone)
{
  const file_case &c = GetParam();
  scratch_dir dir;
  elsewhere_dir elsewhere;
  for (const auto &file : c.before) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(file.first)).parent_path());
    dir.write(file.first, file.second);
  }
  if (c.prepare) c.prepare(dir, elsewhere.path());
  if (testing::Test::HasFatalFailure()) return;

  run_options options = workload_options(c.env.empty() ? c.env : fault_shim_env(c.env));
  options.unprivileged = c.unprivileged;
  options.limits = c.limits;
  run_result r = run_ruzo(dir.path(), {}, options);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  for (const std::string &text : c.screen)
    EXPECT_NE((r.out + r.err).find(text), std::string::npos) << text << "\n" << r.out << r.err;
  for (const auto &file : c.after) EXPECT_EQ(dir.read(file.first), file.second) << file.first;
  for (const std::string &text : c.results_hold)
    EXPECT_NE(dir.read("results.txt").find(text), std::string::npos) << text << "\n"
                                                                     << dir.read("results.txt");
  if (c.check) c.check(dir, elsewhere.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilesInUse, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<file_case> &info) { return info.param.name; });

}  // namespace
