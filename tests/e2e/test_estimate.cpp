// ruzo -e against the built binary: the form of its estimate, line by line
// and bit level by bit level with the total, a level resumed from a
// checkpoint counted from there, and no file of the directory changed or
// added; it runs beside a ruzo that holds the directory's lock.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "run/checkpoint.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// Every file of the directory with its size, time of change and content.
std::map<std::string, std::string> files_of(const scratch_dir &dir)
{
  std::map<std::string, std::string> files;
  DIR *listing = opendir(dir.path().c_str());
  for (dirent *entry; (entry = readdir(listing)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    stat(dir.file(name).c_str(), &status);
    files[name] = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                  std::to_string(status.st_mtim.tv_nsec) + " " + dir.read(name);
  }
  closedir(listing);
  return files;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A checkpoint of MM31 from 2^69 to 2^70 whose last finished class is
// `last_class`, written where the run would find it.
void write_checkpoint(const scratch_dir &dir, int last_class)
{
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(checkpoint_write(0, 31, 69, 70, 0, 0, last_class, 0, 0), 0);
  ASSERT_EQ(chdir(before), 0);
}

int tested_classes_after(int last_class)
{
  const k_range_t k = effective_k_range(0, 31, 69, 70, 0, 0);
  int classes = 0;
  for (int i = last_class + 1; i < NUM_CLASSES; ++i) classes += class_needed(0, 31, k.lo, i);
  return classes;
}

TEST(Estimate, EveryLineAndLevelWithTheTotalAndNoFileChanged)
{
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSieveSize=4\n");
  dir.write("worktodo.txt",
            "FermatFactor=52,21000000,40000000\n"
            "// a comment\n"
            "MMFactor=31,12,13\n"
            "MMFactor=31,69,70\n");
  write_checkpoint(dir, 2000);
  // Held as a running search would hold it.
  const int lock = open(dir.file("ruzo.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, std::string> before = files_of(dir);

  const run_result r = run_ruzo(dir.path(), {"-e"}, {{"RUZO_CPU_THREADS=4"}});
  close(lock);
  EXPECT_EQ(r.status, EXIT_STATUS_DONE) << r.out;
  EXPECT_EQ(files_of(dir), before);

  // The skipped line is reported as a run reports it; the others follow in
  // file order, each level with its kernel, classes, raw and expected
  // tested candidates and time.
  EXPECT_NE(r.out.find("WARNING: ignoring line 3 in \"worktodo.txt\"!"), std::string::npos) << r.out;
  const std::string heading =
      "  bit level  kernel                          classes   raw cand.  expected tested  time";
  const std::string count = R"( +[0-9.]+[MGTP]?)";
  const std::string time = R"(  (\d+d )?(\d+h )?(\d+m )?\d+\.\d{3}s)";
  auto level = [&](const char *bits, const char *kernel, int classes) {
    return std::regex(std::string("     ") + bits + "   " + kernel + " +" + std::to_string(classes) + count +
                      count + time);
  };
  const std::vector<std::string> out = lines_of(r.out);
  size_t at = 0;
  while (at < out.size() && out[at].rfind("Estimate of the work in \"worktodo.txt\" on this device", 0) != 0)
    ++at;
  ASSERT_LT(at + 11, out.size()) << r.out;
  EXPECT_EQ(out[at + 2], "line 1: k*2^52+1, 76 to 78 bit factors, k from 21000000 to 40000000");
  EXPECT_EQ(out[at + 3], heading);
  EXPECT_TRUE(std::regex_match(out[at + 4], level("76-77", "virlan_barrett89_F32_63gs", 960))) << out[at + 4];
  EXPECT_TRUE(std::regex_match(out[at + 5], level("77-78", "virlan_barrett89_F32_63gs", 960))) << out[at + 5];
  EXPECT_EQ(out[at + 6], "line 4: MM31, 69 to 70 bit factors");
  EXPECT_EQ(out[at + 7], heading);
  EXPECT_TRUE(
      std::regex_match(out[at + 8], level("69-70", "virlan_barrett89_M31gs", tested_classes_after(2000))))
      << out[at + 8];
  EXPECT_EQ(out[at + 9],
            "             resumed from the checkpoint \"M31.ckp\": only the classes left are counted");
  EXPECT_EQ(out[at + 10], "");
  EXPECT_TRUE(
      std::regex_match(out[at + 11], std::regex("total: 2 lines, 3 bit levels," + count + " raw candidates," +
                                                count + " expected to be tested," + time.substr(1))))
      << out[at + 11];
}

TEST(Estimate, NoRunnableLineIsNoWork)
{
  scratch_dir dir;
  dir.write("worktodo.txt", "MMFactor=31,12,13\n");
  const run_result r = run_ruzo(dir.path(), {"--estimate"});
  EXPECT_EQ(r.status, EXIT_STATUS_NO_WORK) << r.out;
  EXPECT_FALSE(dir.exists("ruzo.lock"));
}

}  // namespace
