// One ruzo per working directory, end to end: while another process holds
// the lock file, the binary ends at once; the command line still answers
// first, and a lock file left behind by a dead process blocks nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const held_message =
    "ERROR: another ruzo holds the lock file \"ruzo.lock\" of this directory; use one working "
    "directory per device\n";

// The lock as a second ruzo would hold it, taken by this process.
class held_lock {
 public:
  explicit held_lock(const scratch_dir &dir)
      : fd_(open(dir.file("ruzo.lock").c_str(), O_RDONLY | O_CREAT, 0644))
  {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~held_lock() { close(fd_); }
  held_lock(const held_lock &) = delete;
  held_lock &operator=(const held_lock &) = delete;

 private:
  int fd_;
};

TEST(InstanceLock, WhileHeldTheBinaryEndsAtOnceAfterItsCommandLine)
{
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSieveSize=3\n");
  held_lock lock(dir);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;
  } cases[] = {
      {{}, 1, held_message},
      {{"-v", "2", "-nocheck"}, 1, held_message},
      {{"-h"}, 0, "ruzo v0.28 - "},
      {{"-x"}, 1, "ERROR: argument \"-x\" is unrecognized.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    run_result r = run_ruzo(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    // Nothing else happens: no banner, no ini file read.
    if (c.out_start == held_message) {
      EXPECT_EQ(r.out, held_message);
    }
  }
}

TEST(InstanceLock, LockFileLeftBehindBlocksNobody)
{
  scratch_dir dir;
  dir.write("ruzo.lock", "");
  run_result r = run_ruzo(dir.path(), {"-v", "0"});
  EXPECT_EQ(r.status, EXIT_STATUS_NO_WORK) << r.out;
  EXPECT_EQ(r.out.find("lock"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: get_next_assignment(): can't open \"worktodo.txt\""), std::string::npos) << r.out;
  // Nor does the one this run leaves.
  EXPECT_EQ(run_ruzo(dir.path(), {"-v", "0"}).status, EXIT_STATUS_NO_WORK);
  EXPECT_TRUE(dir.exists("ruzo.lock"));
}

// Deleting the lock file while ruzo runs (or replacing it) must not let a
// second ruzo into the directory: it finds the directory itself locked.
TEST(InstanceLock, DeletedLockFileStillKeepsASecondRunOut)
{
  scratch_dir dir;
  dir.write("ruzo.ini", "GPUSievePrimes=54\nGPUSieveSize=4\n");
  dir.write("worktodo.txt", "MMFactor=31,56000000000,56600000000\n");
  running_ruzo first(dir.path(), {}, run_options{{"RUZO_CPU_THREADS=1"}});
  ASSERT_TRUE(first.wait_for("/4620 |")) << first.output();
  ASSERT_EQ(unlink(dir.file("ruzo.lock").c_str()), 0);
  run_result second = run_ruzo(dir.path(), {});
  EXPECT_EQ(second.status, EXIT_STATUS_FATAL) << second.out;
  EXPECT_EQ(second.out, held_message);
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish().status, EXIT_STATUS_STOPPED);
  EXPECT_EQ(dir.read("worktodo.txt"), "MMFactor=31,56000000000,56600000000\n");
}

}  // namespace
