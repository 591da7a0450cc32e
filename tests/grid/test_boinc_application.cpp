// The BOINC build against the built binary, in the slot directory of a
// work unit: standalone (no client, the files under their own names), with
// a client's init data, and with a stand-in client that sends its requests
// through the shared memory the API reads.
#include <error_numbers.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "grid/fake_client.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/running_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const ini = "GPUSieveSize=4\nCheckpointDelay=900\n";
const char *const mm31_line = "MMFactor=31,56465605800,56484085800\n";
const char *const mm31_factor = "MM31 has a factor: 242557615644693265201";
// The same factor in a level long enough (seconds) to be stopped in.
const char *const long_line = "MMFactor=31,55474845800,57474845800\n";
const run_options two_workers{{"RUZO_CPU_THREADS=2"}};

void prepare(const scratch_dir &slot, const char *settings, const char *work)
{
  slot.write("ruzo.ini", settings);
  slot.write("worktodo.txt", work);
}

// Runs in the background until `classes` classes are shown.
bool shows_classes(running_ruzo &run, size_t classes)
{
  while (classes_in(run.output()).size() < classes)
    if (!run.run_for(0.01)) return false;
  return true;
}

TEST(BoincApplication, StandaloneWorkUnitFindsTheFactorAndFinishes)
{
  scratch_dir slot;
  prepare(slot, ini, mm31_line);
  const run_result run = run_ruzo(slot.path(), {}, two_workers);
  EXPECT_EQ(run.status, EXIT_STATUS_DONE) << run.out;
  EXPECT_NE(run.out.find("client                    none (standalone)"), std::string::npos) << run.out;
  EXPECT_NE(slot.read("results.txt").find(mm31_factor), std::string::npos);
  const std::string json = slot.read("results.json.txt");
  EXPECT_NE(json.find("\"q\":\"242557615644693265201\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"complete\":true"), std::string::npos) << json;
  EXPECT_EQ(slot.read("worktodo.txt"), "");
  // Through boinc_finish: the file the client looks for, and the API's word in the slot's stderr.
  EXPECT_EQ(slot.read("boinc_finish_called"), "0\n");
  EXPECT_NE(slot.read("stderr.txt").find("called boinc_finish(0)"), std::string::npos);

  // Started again (a quit or a crash came between the last line's end and
  // boinc_finish): no work left, and the work unit is done all the same.
  std::remove(slot.file("boinc_finish_called").c_str());
  const run_result again = run_ruzo(slot.path(), {}, two_workers);
  EXPECT_EQ(again.status, EXIT_STATUS_DONE) << again.out;
  EXPECT_NE(again.out.find("every line of the work unit was done before this start"), std::string::npos);
  EXPECT_EQ(slot.read("boinc_finish_called"), "0\n");
  EXPECT_EQ(slot.read("results.txt").find(mm31_factor), slot.read("results.txt").rfind(mm31_factor));
}

// A project may have a host run the self-test first: its status reaches
// the client through boinc_finish.
TEST(BoincApplication, SelfTestEndsThroughBoincFinish)
{
  scratch_dir slot;
  const run_result run = run_ruzo(slot.path(), {"-st", "-v", "0"}, two_workers);
  EXPECT_EQ(run.status, EXIT_STATUS_DONE) << run.out;
  EXPECT_NE(run.out.find("Self-test passed"), std::string::npos) << run.out;
  EXPECT_EQ(slot.read("boinc_finish_called"), "0\n");
}

// A client gives a work unit's files to the slot as links: files that name
// the file in the project's directory. ruzo reads, rewrites and appends to
// those.
TEST(BoincApplication, FilesResolveThroughTheWorkUnitsLinks)
{
  scratch_dir slot;
  const std::string project = slot.file("project");
  ASSERT_EQ(mkdir(project.c_str(), 0755), 0);
  const char *const links[][2] = {{"worktodo.txt", "wu_7_worktodo"},
                                  {"ruzo.ini", "wu_7_ini"},
                                  {"results.txt", "wu_7_0_r0"},
                                  {"results.json.txt", "wu_7_0_r1"}};
  for (const auto &link : links)
    slot.write(link[0], std::string("<soft_link>project/") + link[1] + "</soft_link>\n");
  slot.write("project/wu_7_worktodo", mm31_line);
  slot.write("project/wu_7_ini", "GPUSieveSize=4\nWorkFile=worktodo.txt\nPrintMode=1\n");
  const run_result run = run_ruzo(slot.path(), {}, two_workers);
  EXPECT_EQ(run.status, EXIT_STATUS_DONE) << run.out;
  // The project's ini was read (compact progress lines).
  EXPECT_NE(run.out.find("PrintMode                 compact"), std::string::npos);
  EXPECT_NE(slot.read("project/wu_7_0_r0").find(mm31_factor), std::string::npos);
  EXPECT_NE(slot.read("project/wu_7_0_r1").find("\"complete\":true"), std::string::npos);
  EXPECT_EQ(slot.read("project/wu_7_worktodo"), "");
  for (const auto &link : links)
    EXPECT_EQ(slot.read(link[0]), std::string("<soft_link>project/") + link[1] + "</soft_link>\n");
}

struct init_data_case {
  std::string init_data;
  std::vector<std::string> arguments;
  std::vector<std::string> shown;
  std::vector<std::string> absent;
};

TEST(BoincApplication, InitDataDecidesWorkerThreadsAndCheckpointPeriod)
{
  const init_data_case cases[] = {
      // Without a period of the client's the API's default holds.
      {"", {}, {"  checkpoint period         300s\n"}, {"worker threads"}},
      {"<ncpus>2.000000</ncpus>\n", {}, {"  worker threads            2\n", "CPU executor (2 threads)"}, {}},
      // The client's count over the command line's.
      {"<ncpus>2.000000</ncpus>\n", {"-t", "3"}, {"CPU executor (2 threads)"}, {"(3 threads)"}},
      {"<ncpus>0.500000</ncpus>\n", {}, {"  worker threads            1\n", "CPU executor (1 thread)"}, {}},
      {"<checkpoint_period>7.000000</checkpoint_period>\n", {}, {"  checkpoint period         7s\n"}, {}},
      // The cpu build has one device, whatever GPU the client names.
      {"<gpu_device_num>1</gpu_device_num>\n", {}, {"CPU executor ("}, {"  device   "}},
  };
  for (const init_data_case &c : cases) {
    SCOPED_TRACE(c.init_data);
    scratch_dir slot;
    prepare(slot, ini, "");
    slot.write("init_data.xml", "<app_init_data>\n" + c.init_data + "</app_init_data>\n");
    const run_result run = run_ruzo(slot.path(), c.arguments);
    // A work unit without work is a failed one, reported as such.
    EXPECT_EQ(run.status, EXIT_STATUS_NO_WORK);
    EXPECT_EQ(slot.read("boinc_finish_called"), "3\n");
    for (const std::string &text : c.shown)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << run.out;
    for (const std::string &text : c.absent)
      EXPECT_EQ(run.out.find(text), std::string::npos) << text << run.out;
  }
}

// CheckpointDelay=0 would write a checkpoint after every class: the
// client's period replaces it.
TEST(BoincApplication, CheckpointsFollowTheClientsPeriod)
{
  for (const char *period : {"1", "100000"}) {
    SCOPED_TRACE(period);
    scratch_dir slot;
    // No factor, whose class would write a checkpoint of its own.
    prepare(slot, "GPUSieveSize=4\nCheckpointDelay=0\n", "MMFactor=31,57474845800,59474845800\n");
    slot.write("init_data.xml", std::string("<app_init_data>\n<checkpoint_period>") + period +
                                    "</checkpoint_period>\n</app_init_data>\n");
    running_ruzo run(slot.path(), {}, two_workers);
    ASSERT_TRUE(shows_classes(run, 20)) << run.output();
    // Past the period of one second, and classes after it.
    ASSERT_TRUE(run.run_for(2.0)) << run.output();
    run.signal(SIGKILL);
    run.finish();
    EXPECT_EQ(slot.exists("M31.ckp"), std::string(period) == "1");
  }
}

struct request_case {
  const char *message;  // nullptr: a stop signal instead
  const char *named;    // in the application's message
  int status;
  bool temporary_exit;  // the client may start it again after a delay
};

// Each request stops the run after the class under way, with its
// checkpoint, and leaves the work unit unfinished for the client to start
// again; the progress bar has moved before it.
TEST(BoincApplication, ClientRequestsStopAtTheNextClassWithACheckpoint)
{
  const request_case cases[] = {
      {"<quit/>", "quit", 0, false},
      {"<suspend/>", "suspend", 0, true},
      {"<abort/>", "abort", EXIT_ABORTED_BY_CLIENT, false},
      // A stop signal leaves the work unit unfinished as well.
      {nullptr, "ruzo will exit once the current class is finished", EXIT_STATUS_STOPPED, false},
  };
  for (const request_case &c : cases) {
    SCOPED_TRACE(c.named);
    scratch_dir slot;
    prepare(slot, ini, long_line);
    fake_client client(slot.path());
    running_ruzo run(slot.path(), {}, two_workers);
    ASSERT_TRUE(shows_classes(run, 20)) << run.output();
    double fraction = -1.0;
    for (int i = 0; i < 300 && fraction <= 0.0 && run.run_for(0.01); ++i) fraction = client.fraction_done();
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    if (c.message != nullptr)
      client.request(c.message);
    else
      run.signal(SIGINT);
    const run_result stopped = run.finish();
    EXPECT_EQ(stopped.status, c.status) << stopped.out;
    const std::string said =
        c.message != nullptr ? std::string("the BOINC client asked ruzo to ") + c.named : c.named;
    EXPECT_NE(stopped.out.find(said), std::string::npos) << stopped.out;
    EXPECT_FALSE(slot.exists("boinc_finish_called"));
    EXPECT_EQ(slot.exists("boinc_temporary_exit"), c.temporary_exit);
    EXPECT_TRUE(slot.exists("M31.ckp"));
    EXPECT_EQ(slot.read("worktodo.txt"), long_line);
  }
}

// The project's validator on two results: status 0 when valid or equivalent.
int validate(const std::string &arguments)
{
  const std::string command = RUZO_SOURCE_DIR "/boinc/validate " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string result_files(const scratch_dir &slot)
{
  return "'" + slot.file("results.txt") + "' '" + slot.file("results.json.txt") + "'";
}

// A work unit the client made quit goes on from its checkpoint and ends as
// one that ran without a stop: the same results and checksum, which the
// project's validator finds equivalent.
TEST(BoincApplication, QuitAndResumeGiveTheResultsOfAnUninterruptedRun)
{
  scratch_dir whole;
  prepare(whole, ini, long_line);
  ASSERT_EQ(run_ruzo(whole.path(), {}, two_workers).status, EXIT_STATUS_DONE);

  scratch_dir slot;
  prepare(slot, ini, long_line);
  fake_client client(slot.path());
  {
    running_ruzo run(slot.path(), {}, two_workers);
    ASSERT_TRUE(shows_classes(run, 20)) << run.output();
    client.request("<quit/>");
    ASSERT_EQ(run.finish().status, 0);
  }
  ASSERT_TRUE(slot.exists("M31.ckp"));
  const run_result resumed = run_ruzo(slot.path(), {}, two_workers);
  EXPECT_EQ(resumed.status, EXIT_STATUS_DONE) << resumed.out;
  EXPECT_NE(resumed.out.find("found a valid checkpoint file!"), std::string::npos);
  EXPECT_EQ(slot.read("boinc_finish_called"), "0\n");
  EXPECT_NE(whole.read("results.txt").find(mm31_factor), std::string::npos);
  EXPECT_EQ(slot.read("results.txt"), whole.read("results.txt"));
  const std::string checksum = "\"checksum\":\"";
  const std::string json = slot.read("results.json.txt"), whole_json = whole.read("results.json.txt");
  ASSERT_NE(json.find(checksum), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.find(checksum), checksum.size() + 16),
            whole_json.substr(whole_json.find(checksum), checksum.size() + 16));

  EXPECT_EQ(validate("check " + result_files(slot)), 0);
  EXPECT_EQ(validate("compare " + result_files(whole) + " " + result_files(slot)), 0);
  // A result of another range is no second result of this work unit.
  scratch_dir other;
  prepare(other, ini, mm31_line);
  ASSERT_EQ(run_ruzo(other.path(), {}, two_workers).status, EXIT_STATUS_DONE);
  EXPECT_EQ(validate("compare " + result_files(whole) + " " + result_files(other)), 1);
  // A result without its JSON lines is invalid.
  slot.write("results.json.txt", "");
  EXPECT_EQ(validate("check " + result_files(slot)), 1);
}

}  // namespace
