// Retiring and moving assignment lines in a real worktodo file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "queue_fixture.h"
#include "workqueue/workqueue.h"

namespace {

int remove_line(int fermat, unsigned exponent, int bit_min, int bit_max,
                unsigned long long k_min = 0, unsigned long long k_max = 0)
{
  return clear_assignment("worktodo.txt", fermat, exponent, bit_min, bit_max, k_min, k_max, 0);
}

struct removal_case {
  const char *name;
  std::string before;
  unsigned exponent;
  int bit_min, bit_max;
  std::string after;
};

// The non-assignment lines between the previous assignment line and the
// removed one go with it; with no assignment line before it, those after the
// first blank line do; lines behind it all stay.
const removal_case REMOVALS[] = {
    {"blank and comment before the second line go with it",
     "MMFactor=61,96,99\n\n// about the next\nMMFactor=61,100,103\n# after\n", 61, 100, 103,
     "MMFactor=61,96,99\n# after\n"},
    {"comments before the first blank line stay",
     "## a\n## b\n\n## c\nMMFactor=61,96,99\nMMFactor=61,100,103\n", 61, 96, 99,
     "## a\n## b\n\nMMFactor=61,100,103\n"},
    {"comments without a blank line all stay", "## a\n## b\nMMFactor=61,96,99\n## c\n", 61, 96,
     99, "## a\n## b\n## c\n"},
    {"rejected lines count as non-assignment lines",
     "MMFactor=61,96,99\nFactor=1,70,71\njunk\nMMFactor=61,100,103\n", 61, 100, 103,
     "MMFactor=61,96,99\n"},
    {"a line refused for its k bound is an assignment line",
     "MMFactor=61,96,99\nFermatFactor=40,100,1e20\n## c\nMMFactor=61,100,103\n", 61, 100, 103,
     "MMFactor=61,96,99\nFermatFactor=40,100,1e20\n"},
    {"a line the range check refuses is an assignment line",
     "MMFactor=37,100,110\n## c\nMMFactor=61,96,99\n", 61, 96, 99, "MMFactor=37,100,110\n"},
    {"only the first of two identical lines", "MMFactor=61,96,99\n## c\nMMFactor=61,96,99\n", 61,
     96, 99, "## c\nMMFactor=61,96,99\n"},
    {"kept lines are copied byte for byte",
     std::string("## a\r\n## with \0 and \t inside\n") + "## " + std::string(150, 'l') +
         "\r long\n\nMMFactor=61,96,99\r\nMMFactor=61,100,103\r\n\n  \t\n## last, no line end",
     61, 96, 99,
     std::string("## a\r\n## with \0 and \t inside\n") + "## " + std::string(150, 'l') +
         "\r long\n\nMMFactor=61,100,103\r\n\n  \t\n## last, no line end"},
};

TEST_F(QueueTest, RemovalTakesTheLinesThatBelongToIt)
{
  for (const removal_case &c : REMOVALS) {
    SCOPED_TRACE(c.name);
    write(c.before);
    EXPECT_EQ(remove_line(0, c.exponent, c.bit_min, c.bit_max), ASSIGNMENT_CLEARED);
    EXPECT_EQ(worktodo(), c.after);
    EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
  }
}

// The line must agree in type and k bounds; a line with another k lower
// bound is other work, while one without any stands for the line as moved to
// a higher level, which drops its k lower bound.
TEST_F(QueueTest, RemovalMatchesTypeAndKBounds)
{
  const std::string file = "MMFactor=40,50,5e5\n"
                           "FermatFactor=40,50,1e6\n"
                           "FermatFactor=40,1100000,2e6\n"
                           "## c\n"
                           "FermatFactor=40,1500000,2e6\n"
                           "FermatFactor=40,60,2e6\n";
  write(file);
  EXPECT_EQ(remove_line(1, 40, 60, 61, 0, 1999000), CLEAR_NOT_FOUND);
  EXPECT_EQ(worktodo(), file);
  EXPECT_EQ(remove_line(1, 40, 50, 60), ASSIGNMENT_CLEARED);
  EXPECT_EQ(worktodo(), "MMFactor=40,50,5e5\n"
                        "FermatFactor=40,1100000,2e6\n"
                        "## c\n"
                        "FermatFactor=40,1500000,2e6\n"
                        "FermatFactor=40,60,2e6\n");
  EXPECT_EQ(remove_line(1, 40, 60, 61, 1500000, 2000000), ASSIGNMENT_CLEARED);
  EXPECT_EQ(worktodo(), "MMFactor=40,50,5e5\n"
                        "FermatFactor=40,1100000,2e6\n"
                        "FermatFactor=40,60,2e6\n");
  EXPECT_EQ(remove_line(1, 40, 60, 61, 1500000, 2000000), ASSIGNMENT_CLEARED);
  EXPECT_EQ(worktodo(), "MMFactor=40,50,5e5\nFermatFactor=40,1100000,2e6\n");
  EXPECT_EQ(remove_line(1, 40, 60, 61, 1500000, 2000000), CLEAR_NOT_FOUND);
}

struct modify_case {
  std::string before;
  int bit_min, bit_max;
  unsigned long long k_min, k_max;
  int bit_min_new;
  std::string after;
  int rc = ASSIGNMENT_CLEARED;
};

// Keys that bring a line to its limit of 99 characters.
const std::string KEY_68(68, 'k'), KEY_71(71, 'k'), KEY_76(76, 'k');

// The moved line starts at a bit level, in the keyword's standard case, with
// its key, its upper bound as parsed and the rest of the line; the lines
// around it stay. It must read back as the same work: where the parsed bound
// would not, the bound stays as written, and then the trailing text goes.
const modify_case MODIFIES[] = {
    {"## c\n\nMMFactor=key,61,96,101 # note\n", 96, 101, 0, 0, 97, "## c\n\nMMFactor=key,61,97,101 # note\n"},
    {"mmfactor=61,96,1e12 // k bound\r\n", 96, 102, 0, 1000000000000ull, 100,
     "MMFactor=61,100,1000000000000 // k bound\r\n"},
    {"FermatFactor=40,576460752303423000,101\n", 98, 101, 576460752303423000ull, 0, 99,
     "FermatFactor=40,99,101\n"},
    {"MMFactor=61,96,99\nMMFactor=61,96,99", 96, 99, 0, 0, 98, "MMFactor=61,98,99\nMMFactor=61,96,99"},
    // A k bound above 10^15 goes back exactly, a fraction rounded up.
    {"FermatFactor=40,64,1000000000000500\n", 64, 90, 0, 1000000000000500ull, 65,
     "FermatFactor=40,65,1000000000000500\n"},
    {"FermatFactor=40,64,1.0000000000005005e15 # c\n", 64, 90, 0, 1000000000000501ull, 65,
     "FermatFactor=40,65,1000000000000501 # c\n"},
    // 1e12 written out would take the line to 108 characters.
    {"FermatFactor=" + KEY_68 + ",40,64,1e12 # note\n", 64, 80, 0, 1000000000000ull, 65,
     "FermatFactor=" + KEY_68 + ",40,65,1e12 # note\n"},
    // Written out, 1e12 would run into the "e5" behind it: 10^17.
    {"MMFactor=61,96,1e12e5\n", 96, 102, 0, 1000000000000ull, 97, "MMFactor=61,97,1e12e5\n"},
    // The level 100 has one digit more than 99.
    {"FermatFactor=" + KEY_71 + ",40,99,104 # c\r\n", 99, 104, 0, 0, 100,
     "FermatFactor=" + KEY_71 + ",40,100,104\r\n"},
    {"FermatFactor=" + KEY_76 + ",40,99,104\n", 99, 104, 0, 0, 100, "FermatFactor=" + KEY_76 + ",40,99,104\n",
     CLEAR_LINE_TOO_LONG},
};

TEST_F(QueueTest, ModifyMovesTheLineToItsNextLevel)
{
  for (const modify_case &c : MODIFIES) {
    SCOPED_TRACE(c.before);
    write(c.before);
    int fermat = c.before.find("Fermat") != std::string::npos;
    EXPECT_EQ(clear_assignment("worktodo.txt", fermat, fermat ? 40 : 61, c.bit_min, c.bit_max,
                               c.k_min, c.k_max, c.bit_min_new),
              c.rc);
    EXPECT_EQ(worktodo(), c.after);
    EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
  }
}

// What the driver does with a multi-level line: take it, move it after each
// level, remove it after the last. The moved line, which has lost its k lower
// bound, must be found again, also when the user has meanwhile put a line
// with the same levels but other k bounds before it.
TEST_F(QueueTest, LineWithKBoundsRunsThroughAllItsLevels)
{
  write("## mine\nMMFactor=N1,61,1.2e11,2.5e12 # n\nMMFactor=31,64,65\n");
  int fermat, bit_min, bit_max;
  unsigned exponent;
  unsigned long long k_min, k_max;
  ASSERT_EQ(get_next_assignment("worktodo.txt", &fermat, &exponent, &bit_min, &bit_max, &k_min,
                                &k_max, nullptr, 0),
            ASSIGNMENT_FOUND);
  ASSERT_EQ(bit_min, 98);
  ASSERT_EQ(bit_max, 104);
  ASSERT_EQ(k_min, 120000000000ull);
  const std::string inserted = "MMFactor=61,1.5e11,2.5e12\n";
  for (int level = bit_min + 1; level < bit_max; ++level) {
    ASSERT_EQ(clear_assignment("worktodo.txt", fermat, exponent, level - 1, bit_max, k_min, k_max,
                               level),
              ASSIGNMENT_CLEARED);
    std::string moved = "## mine\nMMFactor=N1,61," + std::to_string(level) +
                        ",2500000000000 # n\nMMFactor=31,64,65\n";
    EXPECT_EQ(worktodo(), level == 99 ? moved : inserted + moved);
    if (level == 99) write(inserted + moved);
  }
  ASSERT_EQ(clear_assignment("worktodo.txt", fermat, exponent, bit_max - 1, bit_max, k_min, k_max,
                             0),
            ASSIGNMENT_CLEARED);
  EXPECT_EQ(worktodo(), inserted + "MMFactor=31,64,65\n");
}

TEST_F(QueueTest, LineNoLongerPresentChangesNothing)
{
  const std::string file = "## c\nMMFactor=61,96,99\n";
  write(file);
  EXPECT_EQ(remove_line(0, 61, 97, 99), CLEAR_NOT_FOUND);
  EXPECT_EQ(worktodo(), file);
  EXPECT_TRUE(dir_.exists(WORKTODO_TMP_NAME));
}

TEST_F(QueueTest, MissingWorkfileGivesCodeThree)
{
  EXPECT_EQ(remove_line(0, 61, 96, 99), CLEAR_CANT_OPEN_WORKFILE);
  EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
}

TEST_F(QueueTest, TemporaryFileThatCannotBeCreatedLeavesTheFile)
{
  const std::string file = "MMFactor=61,96,99\n";
  write(file);
  ASSERT_EQ(mkdir(WORKTODO_TMP_NAME, 0755), 0);
  EXPECT_EQ(remove_line(0, 61, 96, 99), CLEAR_CANT_WRITE_TMP);
  EXPECT_EQ(worktodo(), file);
}

// The copy takes another name beside a worktodo file named like it, and
// beside the file a link of that name points to.
TEST_F(QueueTest, WorkfileNamedLikeTheTemporaryFileIsRewritten)
{
  const std::string file = "MMFactor=61,96,99\nMMFactor=61,100,103\n";
  dir_.write(WORKTODO_TMP_NAME, file);
  EXPECT_EQ(clear_assignment(WORKTODO_TMP_NAME, 0, 61, 96, 99, 0, 0, 0), ASSIGNMENT_CLEARED);
  EXPECT_EQ(dir_.read(WORKTODO_TMP_NAME), "MMFactor=61,100,103\n");
  EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME ".tmp"));

  write(file);
  std::remove(WORKTODO_TMP_NAME);
  ASSERT_EQ(symlink("worktodo.txt", WORKTODO_TMP_NAME), 0);
  EXPECT_EQ(clear_assignment(WORKTODO_TMP_NAME, 0, 61, 96, 99, 0, 0, 0), ASSIGNMENT_CLEARED);
  EXPECT_EQ(worktodo(), "MMFactor=61,100,103\n");
  EXPECT_EQ(dir_.read(WORKTODO_TMP_NAME), "MMFactor=61,100,103\n");
  EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME ".tmp"));
}

// Runs code in a child process without the privileges that would let it
// write where permissions forbid it; returns its result.
int run_unprivileged(const std::function<int()> &code)
{
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    const uid_t nobody = 65534;
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(100);
    _exit(code());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(QueueTest, UnwritableDirectoryLeavesTheFile)
{
  const std::string file = "MMFactor=61,96,99\n";
  write(file);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  EXPECT_EQ(run_unprivileged([] { return remove_line(0, 61, 96, 99); }), CLEAR_CANT_WRITE_TMP);
  EXPECT_EQ(worktodo(), file);
}

// A full disk while the new copy is written: the copy is cut short after
// some bytes (a file size limit, set in a child process). The worktodo file
// stays as it was.
TEST_F(QueueTest, FullDiskLeavesTheFile)
{
  const std::string file = "## the queue\nMMFactor=61,96,99\nMMFactor=61,100,103 # next\n";
  for (int bit_min_new : {0, 97}) {
    SCOPED_TRACE(bit_min_new);
    write(file);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {20, 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(clear_assignment("worktodo.txt", 0, 61, 96, 99, 0, 0, bit_min_new));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CLEAR_CANT_WRITE_TMP);
    EXPECT_EQ(worktodo(), file);
    EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
  }
}

// A link planted where the copy goes (to /dev/full, or to a file of
// someone else's) is removed, not followed: what it points to is untouched.
TEST_F(QueueTest, LinkPlantedInPlaceOfTheCopyIsNotFollowed)
{
  for (const char *planted : {"/dev/full", "victim"}) {
    SCOPED_TRACE(planted);
    write("MMFactor=61,96,99\nMMFactor=61,100,103\n");
    dir_.write("victim", "precious\n");
    ASSERT_EQ(symlink(planted, WORKTODO_TMP_NAME), 0);
    EXPECT_EQ(clear_assignment("worktodo.txt", 0, 61, 96, 99, 0, 0, 0), ASSIGNMENT_CLEARED);
    EXPECT_EQ(worktodo(), "MMFactor=61,100,103\n");
    EXPECT_EQ(dir_.read("victim"), "precious\n");
    EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
  }
}

// The copy is made beside the worktodo file, in its own directory: where
// that directory cannot be written, nothing is left anywhere.
TEST_F(QueueTest, WorkfileElsewhereIsCopiedInItsOwnDirectory)
{
  ASSERT_EQ(mkdir(dir_.file("other").c_str(), 0755), 0);
  const std::string file = "MMFactor=61,96,99\nMMFactor=61,100,103\n";
  dir_.write("other/worktodo.txt", file);
  ASSERT_EQ(chmod(dir_.file("other").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  EXPECT_EQ(run_unprivileged([] {
              return clear_assignment("other/worktodo.txt", 0, 61, 96, 99, 0, 0, 0);
            }),
            CLEAR_CANT_WRITE_TMP);
  EXPECT_EQ(dir_.read("other/worktodo.txt"), file);
  EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));

  ASSERT_EQ(chmod(dir_.file("other").c_str(), 0755), 0);
  EXPECT_EQ(clear_assignment("other/worktodo.txt", 0, 61, 96, 99, 0, 0, 97), ASSIGNMENT_CLEARED);
  EXPECT_EQ(dir_.read("other/worktodo.txt"), "MMFactor=61,97,99\nMMFactor=61,100,103\n");
  EXPECT_FALSE(dir_.exists(WORKTODO_TMP_NAME));
  EXPECT_FALSE(dir_.exists("other/" WORKTODO_TMP_NAME));
}

}  // namespace
